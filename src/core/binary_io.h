#pragma once
// Little-endian binary primitives for the program's own caches and for decoders of outside bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"

namespace vv {

inline constexpr uint32_t kMaxCacheTextBytes = 1048576;

class BinaryWriter {
 public:
  void u8(uint8_t v);
  void u16(uint16_t v);
  void u32(uint32_t v);
  void u64(uint64_t v);
  void i32(int32_t v);
  void i64(int64_t v);
  void f32(float v);
  void f64(double v);
  void boolean(bool v);
  void bytes(std::span<const std::byte> data);
  void raw(std::string_view data);
  void magic(std::string_view eight_bytes);
  // u32 byte count, then the UTF-8 bytes.
  void text(std::string_view utf8);
  // u32 element count.
  void count(size_t n);
  const std::vector<std::byte>& data() const { return buf_; }
  std::vector<std::byte> take() { return std::move(buf_); }
  size_t size() const { return buf_.size(); }

 private:
  std::vector<std::byte> buf_;
};

// Bounds-checked reader over a span. Every read fails with a text once the bytes run out.
class BinaryReader {
 public:
  explicit BinaryReader(std::span<const std::byte> data) : data_(data) {}
  explicit BinaryReader(std::string_view data)
      : data_(reinterpret_cast<const std::byte*>(data.data()), data.size()) {}

  Result<uint8_t> u8();
  Result<uint16_t> u16();
  Result<uint32_t> u32();
  Result<uint64_t> u64();
  Result<int32_t> i32();
  Result<int64_t> i64();
  Result<float> f32();
  Result<double> f64();
  Result<bool> boolean();  // 0 or 1, anything else is an error
  Result<std::span<const std::byte>> bytes(size_t n);
  // Checks the next eight bytes against `expected`.
  Status magic(std::string_view expected);
  // u32 byte count (at most `cap`), bytes decoded lossily: bad UTF-8 becomes U+FFFD.
  Result<std::string> text(uint32_t cap = kMaxCacheTextBytes);
  // u32 count, checked against `cap` and against count * min_element_size <= remaining().
  Result<uint32_t> count(uint32_t cap, size_t min_element_size);

  size_t remaining() const { return data_.size() - pos_; }
  size_t position() const { return pos_; }
  bool at_end() const { return pos_ == data_.size(); }

 private:
  Status need(size_t n);
  std::span<const std::byte> data_;
  size_t pos_ = 0;
};

}  // namespace vv
