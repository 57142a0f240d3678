#pragma once
// LSB-first bit writer: the mirror of every bit reader primitive.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vv::demo::testkit {

class BitWriter {
 public:
  BitWriter& bit(bool b);
  BitWriter& bits(uint64_t value, uint32_t n);  // low n bits, least significant first
  BitWriter& ubit_var(uint32_t v);              // shortest form
  BitWriter& ubit_var_form(uint32_t v, uint32_t prefix);  // prefix 0..3 picks the form
  BitWriter& field_path_ubit_var(uint32_t v);  // shortest form
  BitWriter& varint_u32(uint32_t v);
  BitWriter& varint_u64(uint64_t v);
  BitWriter& raw_bytes(std::span<const uint8_t> b);  // 8 bits each, at the current bit
  BitWriter& cstring(std::string_view s);             // bytes then a zero byte
  // Coordinate pieces as stored: integer part 1..16384, fraction 0..31.
  BitWriter& bit_coord(bool has_int, bool has_frac, bool negative, uint32_t int_part, uint32_t frac);
  BitWriter& bit_normal(bool negative, uint32_t magnitude);

  uint64_t bit_count() const { return nbits_; }
  // The bytes, the last one zero-padded.
  const std::vector<uint8_t>& bytes() const { return out_; }

 private:
  std::vector<uint8_t> out_;
  uint64_t nbits_ = 0;
};

}  // namespace vv::demo::testkit
