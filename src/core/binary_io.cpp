/*
 * Turns numbers, strings and counts into a flat run of little-endian bytes and back. The writer
 * appends to one growing vector. The reader walks a borrowed span with a single position, and its
 * reads check the bytes left through need() before they touch the data. A failed read leaves the
 * position where it was, so a caller may try another read at the same place. The layout carries no
 * type tags, so reads must follow the order of the writes.
 */
#include "src/core/binary_io.h"

#include <fmt/format.h>

#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "src/core/text.h"

namespace vv {

namespace {

// Lowest byte first, by shifts, so the host's own byte order does not matter: uint16_t 0x1234 is
// appended as 34 12. Signed and floating values are turned into the unsigned type of their width
// by the callers, which keeps their bits: i32(-2) gives FE FF FF FF.
template <class T>
void put_le(std::vector<std::byte>& buf, T v) {
  static_assert(std::is_unsigned_v<T>);
  for (size_t i = 0; i < sizeof(T); ++i) buf.push_back(static_cast<std::byte>((v >> (8 * i)) & 0xFF));
}

template <class T>
T get_le(const std::byte* p) {
  T v = 0;
  // The cast to T comes before the shift: a uint8_t would be promoted to int, too narrow for the
  // shifts of 32 and more that a uint64_t needs.
  for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(std::to_integer<uint8_t>(p[i])) << (8 * i);
  return v;
}

// Throws instead of returning an error, unlike the reader. text() and count() call it before they
// append, so a length that is refused leaves the buffer as it was.
uint32_t checked_u32(size_t n, const char* what) {
  if (n > std::numeric_limits<uint32_t>::max())
    throw std::length_error(fmt::format("{} {} does not fit in 32 bits", what, n));
  return static_cast<uint32_t>(n);
}

// Printable ASCII as is, anything else as \xNN, in double quotes.
std::string quoted_bytes(std::span<const std::byte> bytes) {
  std::string out = "\"";
  for (std::byte b : bytes) {
    const auto c = std::to_integer<unsigned char>(b);
    // Quotes and backslashes are escaped so that a literal backslash can't be taken for the start
    // of a \xNN: the bytes 41 22 00 come out as "A\"\x00".
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("\\x{:02x}", c);
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace

void BinaryWriter::u8(uint8_t v) { buf_.push_back(static_cast<std::byte>(v)); }
void BinaryWriter::u16(uint16_t v) { put_le(buf_, v); }
void BinaryWriter::u32(uint32_t v) { put_le(buf_, v); }
void BinaryWriter::u64(uint64_t v) { put_le(buf_, v); }
void BinaryWriter::i32(int32_t v) { put_le(buf_, static_cast<uint32_t>(v)); }
void BinaryWriter::i64(int64_t v) { put_le(buf_, static_cast<uint64_t>(v)); }
void BinaryWriter::f32(float v) { put_le(buf_, std::bit_cast<uint32_t>(v)); }
void BinaryWriter::f64(double v) { put_le(buf_, std::bit_cast<uint64_t>(v)); }
void BinaryWriter::boolean(bool v) { u8(v ? 1 : 0); }
void BinaryWriter::bytes(std::span<const std::byte> data) { buf_.insert(buf_.end(), data.begin(), data.end()); }
void BinaryWriter::raw(std::string_view data) {
  const auto* p = reinterpret_cast<const std::byte*>(data.data());
  buf_.insert(buf_.end(), p, p + data.size());
}
void BinaryWriter::magic(std::string_view eight_bytes) {
  // Always eight bytes: shorter magics are padded with zeros, longer ones cut.
  for (size_t i = 0; i < 8; ++i) u8(i < eight_bytes.size() ? static_cast<uint8_t>(eight_bytes[i]) : 0);
}
void BinaryWriter::text(std::string_view utf8) {
  u32(checked_u32(utf8.size(), "text length"));
  raw(utf8);
}
void BinaryWriter::count(size_t n) { u32(checked_u32(n, "count")); }

// Compares with what is left instead of adding n to the position, a sum that a huge n could wrap
// past the check.
Status BinaryReader::need(size_t n) {
  if (n > remaining()) return fail(fmt::format("unexpected end of data: needed {} bytes, have {}", n, remaining()));
  return {};
}

// Returns from the enclosing method when bytes are short, otherwise leaves the value in a local v.
// The position moves only after the check has passed.
#define VV_READ_LE(T)                                  \
  if (auto st = need(sizeof(T)); !st) return fail(std::move(st.error())); \
  const T v = get_le<T>(data_.data() + pos_);          \
  pos_ += sizeof(T);

Result<uint8_t> BinaryReader::u8() {
  VV_READ_LE(uint8_t)
  return v;
}
Result<uint16_t> BinaryReader::u16() {
  VV_READ_LE(uint16_t)
  return v;
}
Result<uint32_t> BinaryReader::u32() {
  VV_READ_LE(uint32_t)
  return v;
}
Result<uint64_t> BinaryReader::u64() {
  VV_READ_LE(uint64_t)
  return v;
}
Result<int32_t> BinaryReader::i32() {
  VV_READ_LE(uint32_t)
  return static_cast<int32_t>(v);
}
Result<int64_t> BinaryReader::i64() {
  VV_READ_LE(uint64_t)
  return static_cast<int64_t>(v);
}
Result<float> BinaryReader::f32() {
  VV_READ_LE(uint32_t)
  return std::bit_cast<float>(v);
}
Result<double> BinaryReader::f64() {
  VV_READ_LE(uint64_t)
  return std::bit_cast<double>(v);
}

#undef VV_READ_LE

Result<bool> BinaryReader::boolean() {
  if (auto st = need(1); !st) return fail(std::move(st.error()));
  const auto v = std::to_integer<uint8_t>(data_[pos_]);
  // Checked before the position moves, so a refused byte is still the next one to read.
  if (v > 1) return fail(fmt::format("invalid bool value {}", v));
  ++pos_;
  return v == 1;
}

// The result is a view into the reader's data, not a copy, and is valid only as long as those
// bytes are.
Result<std::span<const std::byte>> BinaryReader::bytes(size_t n) {
  if (auto st = need(n); !st) return fail(std::move(st.error()));
  auto out = data_.subspan(pos_, n);
  pos_ += n;
  return out;
}

Status BinaryReader::magic(std::string_view expected) {
  if (auto st = need(expected.size()); !st) return st;
  const auto got = data_.subspan(pos_, expected.size());
  if (std::memcmp(got.data(), expected.data(), expected.size()) != 0) {
    const auto* e = reinterpret_cast<const std::byte*>(expected.data());
    return fail(fmt::format("bad magic: expected {}, got {}", quoted_bytes({e, expected.size()}), quoted_bytes(got)));
  }
  pos_ += expected.size();
  return {};
}

Result<std::string> BinaryReader::text(uint32_t cap) {
  const size_t start = pos_;
  auto n = u32();
  if (!n) return fail(std::move(n.error()));
  // The length has already been consumed here, so this failure and the next one put the position
  // back in front of it.
  if (*n > cap) {
    pos_ = start;
    return fail(fmt::format("text length {} exceeds limit {}", *n, cap));
  }
  if (auto st = need(*n); !st) {
    pos_ = start;
    return fail(std::move(st.error()));
  }
  const std::string_view raw(reinterpret_cast<const char*>(data_.data() + pos_), *n);
  pos_ += *n;
  if (is_valid_utf8(raw)) return std::string(raw);
  return utf8_lossy(raw);
}

Result<uint32_t> BinaryReader::count(uint32_t cap, size_t min_element_size) {
  const size_t start = pos_;
  auto n = u32();
  if (!n) return fail(std::move(n.error()));
  if (*n > cap) {
    pos_ = start;
    return fail(fmt::format("count {} exceeds limit {}", *n, cap));
  }
  // Dividing avoids an overflowing product. With 79 bytes left and elements of at least 8, 79 / 8
  // = 9, so a count of 10 is refused before a caller reserves room for it. A minimum of 0 skips
  // this check.
  if (min_element_size != 0 && *n > remaining() / min_element_size) {
    // Taken before the position goes back, or the message would count the four bytes of the count
    // itself as available.
    const size_t left = remaining();
    pos_ = start;
    uint64_t needed;
    if (__builtin_mul_overflow(static_cast<uint64_t>(*n), static_cast<uint64_t>(min_element_size), &needed))
      needed = std::numeric_limits<uint64_t>::max();
    return fail(fmt::format("count {} requires at least {} bytes, have {}", *n, needed, left));
  }
  return *n;
}

}  // namespace vv
