/*
 * Packs values into a byte vector from the lowest bit of each byte upwards. The variable-length
 * forms and coordinates are built from bit() and bits(), which open a new zero byte whenever the
 * bit count reaches a multiple of 8. Each writer returns the object, so calls chain in stream
 * order.
 */
#include "tests/support/demo_testkit/bit_writer.h"

#include <algorithm>

namespace vv::demo::testkit {

BitWriter& BitWriter::bit(bool b) {
  if (nbits_ % 8 == 0) out_.push_back(0);
  if (b) out_.back() |= uint8_t(1u << (nbits_ % 8));
  ++nbits_;
  return *this;
}

BitWriter& BitWriter::bits(uint64_t value, uint32_t n) {
  // Shifting a 64-bit value by 64 is undefined, so a full-width value skips the mask.
  if (n < 64) value &= (uint64_t(1) << n) - 1;
  // Fill the open byte, then whole bytes.
  while (n > 0) {
    const uint32_t used = static_cast<uint32_t>(nbits_ % 8);
    if (used == 0) out_.push_back(0);
    // With 6 bits used and n = 4, the first pass puts 2 bits at the top of the open byte and the
    // second puts 2 in a new one.
    const uint32_t take = std::min(8 - used, n);
    out_.back() |= static_cast<uint8_t>((value & ((1u << take) - 1)) << used);
    value >>= take;
    n -= take;
    nbits_ += take;
  }
  return *this;
}

BitWriter& BitWriter::ubit_var_form(uint32_t v, uint32_t prefix) {
  static constexpr uint32_t kWidth[4] = {0, 4, 8, 28};
  if (prefix == 0) return bits(v & 15, 4).bits(0, 2);
  // The prefix sits between the low four bits and the rest: 300 in form 2 is written as 12, then
  // 2, then 18 in 8 bits.
  bits(v & 15, 4).bits(prefix, 2);
  return bits(v >> 4, kWidth[prefix]);
}

BitWriter& BitWriter::ubit_var(uint32_t v) {
  if (v < 16) return ubit_var_form(v, 0);
  if (v < (1u << 8)) return ubit_var_form(v, 1);
  if (v < (1u << 12)) return ubit_var_form(v, 2);
  return ubit_var_form(v, 3);
}

BitWriter& BitWriter::field_path_ubit_var(uint32_t v) {
  if (v < 4) return bit(1).bits(v, 2);
  // Low bits go first, so 0b10 is a 0 followed by a 1: the count of leading zeros selects the
  // width. The last form holds 31 bits.
  if (v < 16) return bits(0b10, 2).bits(v, 4);
  if (v < 1024) return bits(0b100, 3).bits(v, 10);
  if (v < (1u << 17)) return bits(0b1000, 4).bits(v, 17);
  return bits(0, 4).bits(v, 31);
}

BitWriter& BitWriter::varint_u32(uint32_t v) {
  do {
    uint32_t b = v & 0x7F;
    v >>= 7;
    // The top bit says more bytes follow: 300 becomes 0xAC, 0x02.
    bits(b | (v ? 0x80 : 0), 8);
  } while (v);
  return *this;
}

BitWriter& BitWriter::varint_u64(uint64_t v) {
  do {
    uint64_t b = v & 0x7F;
    v >>= 7;
    bits(b | (v ? 0x80 : 0), 8);
  } while (v);
  return *this;
}

BitWriter& BitWriter::raw_bytes(std::span<const uint8_t> b) {
  if (nbits_ % 8 == 0) {
    out_.insert(out_.end(), b.begin(), b.end());
    nbits_ += uint64_t(b.size()) * 8;
    return *this;
  }
  for (uint8_t x : b) bits(x, 8);
  return *this;
}

BitWriter& BitWriter::cstring(std::string_view s) {
  raw_bytes({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
  return bits(0, 8);
}

BitWriter& BitWriter::bit_coord(bool has_int, bool has_frac, bool negative, uint32_t int_part, uint32_t frac) {
  bit(has_int).bit(has_frac);
  if (!has_int && !has_frac) return *this;
  bit(negative);
  // Stored less one so that 1 to 16384 fits in 14 bits; zero is expressed by leaving has_int
  // false.
  if (has_int) bits(int_part - 1, 14);
  if (has_frac) bits(frac, 5);
  return *this;
}

BitWriter& BitWriter::bit_normal(bool negative, uint32_t magnitude) { return bit(negative).bits(magnitude, 11); }

}  // namespace vv::demo::testkit
