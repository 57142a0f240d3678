#pragma once
// The network class table of a playback.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vv::demo {

// A network class name: shared, immutable, compared by address first, then by bytes.
using ClassName = std::shared_ptr<const std::string>;

inline bool same_class_name(const ClassName& a, const ClassName& b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return *a == *b;
}

// Identity of one installed class table; compared by address only.
struct ClassTableToken {};

struct NetworkClass {
  std::string table_name;
  ClassName network_name;
  int32_t class_id = 0;
};

}  // namespace vv::demo
