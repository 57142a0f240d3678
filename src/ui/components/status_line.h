#pragma once
// A status line: ok (1 success, 0 error), its text and, for an error put in a player's words,
// the program's own text shown in a tooltip; set as a whole.
#include <cstdint>
#include <string>
#include <utility>

namespace vv {

struct StatusLine {
  StatusLine() = default;
  StatusLine(uint8_t ok_, std::string text_, std::string detail_ = {})
      : ok(ok_), text(std::move(text_)), detail(std::move(detail_)) {}
  uint8_t ok = 1;
  std::string text;
  std::string detail;
  bool operator==(const StatusLine&) const = default;
};

}  // namespace vv
