#pragma once
// A status line: ok (1 success, 0 error) and its text; set as a whole.
#include <cstdint>
#include <string>

namespace vv {

struct StatusLine {
  uint8_t ok = 1;
  std::string text;
  bool operator==(const StatusLine&) const = default;
};

}  // namespace vv
