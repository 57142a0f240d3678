#pragma once
// The network class table of a playback.
#include <bit>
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

// Width of a class id in entity creates: the bit length of (highest id + 1), 1 without
// classes. For dense ids 0..n-1 this is the engine's floor(log2(n)) + 1, a count that is a
// power of two included.
inline uint32_t class_id_bit_count(int32_t highest_class_id) {
  if (highest_class_id < 0) return 1;
  return static_cast<uint32_t>(std::bit_width(static_cast<uint32_t>(highest_class_id) + 1u));
}

}  // namespace vv::demo
