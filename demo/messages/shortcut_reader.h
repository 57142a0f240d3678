#pragma once
// The common shape of a hot message body read straight from its bytes: varint keys and values
// of at most nine bytes and length-delimited bytes inside the body. A decoder's shortcut uses
// it and, at anything it does not take, leaves the body to its schema, which reads the same
// record from these bytes (or gives the error).
#include <cstddef>
#include <cstdint>
#include <span>

namespace vv::demo {

class ShortcutReader {
 public:
  explicit ShortcutReader(std::span<const uint8_t> body) : b_(body) {}

  bool at_end() const { return pos_ >= b_.size(); }

  // False when the varint is longer than nine bytes or cut short.
  bool varint(uint64_t& v) {
    v = 0;
    for (int i = 0; i < 9 && pos_ < b_.size(); ++i) {
      const uint8_t byte = b_[pos_++];
      v |= uint64_t(byte & 0x7F) << (7 * i);
      if (byte < 0x80) return true;
    }
    return false;
  }

  // False when the length does not fit in what is left.
  bool bytes(std::span<const uint8_t>& out) {
    uint64_t n = 0;
    if (!varint(n) || n > b_.size() - pos_) return false;
    out = b_.subspan(pos_, static_cast<size_t>(n));
    pos_ += static_cast<size_t>(n);
    return true;
  }

 private:
  std::span<const uint8_t> b_;
  size_t pos_ = 0;
};

// The low 32 bits of a varint as a signed value (protobuf int32).
inline int32_t low_int32(uint64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

}  // namespace vv::demo
