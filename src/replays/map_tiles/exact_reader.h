#pragma once
// BinaryReader for the atlas files, sticky: the first shortfall (an early end, or a count that
// needs more bytes than are left) stops every later read, which then answers zero or empty, and
// status() gives the one short-read text, kShortRead. A count that does not fit is 0, so nothing
// is ever reserved beyond the bytes that are there.
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "src/core/binary_io.h"
#include "src/core/io_error.h"

namespace vv::map_files {

class ExactReader {
 public:
  explicit ExactReader(std::span<const std::byte> data) : r_(data) {}
  explicit ExactReader(std::string_view data) : r_(data) {}

  uint8_t u8() { return take(r_.u8()); }
  uint16_t u16() { return take(r_.u16()); }
  uint32_t u32() { return take(r_.u32()); }
  int32_t i32() { return take(r_.i32()); }
  float f32() { return take(r_.f32()); }
  std::span<const std::byte> bytes(size_t n) { return take(r_.bytes(n)); }
  // A u32 count of elements of at least `min_element_size` bytes each, all of which must fit.
  uint32_t count(size_t min_element_size) {
    return take(r_.count(std::numeric_limits<uint32_t>::max(), min_element_size));
  }
  // Whether the next bytes are `magic` (false after a short read).
  bool magic_is(std::string_view magic) {
    const auto got = bytes(magic.size());
    return ok() && std::memcmp(got.data(), magic.data(), magic.size()) == 0;
  }

  bool ok() const { return ok_; }
  Status status() const {
    if (ok_) return {};
    return fail(std::string(kShortRead));
  }
  size_t remaining() const { return r_.remaining(); }

 private:
  template <class T>
  T take(Result<T> r) {
    if (ok_ && r) return *r;
    ok_ = false;
    return T{};
  }
  BinaryReader r_;
  bool ok_ = true;
};

inline std::span<const std::byte> as_byte_span(std::string_view s) {
  return {reinterpret_cast<const std::byte*>(s.data()), s.size()};
}

}  // namespace vv::map_files
