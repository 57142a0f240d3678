#pragma once
// LSB-first bit reader over packet bit streams, and varints over plain byte cursors.
// Every multi-bit read is one 64-bit window load and one bounds check per piece.

// Sections:
//   Wide copies
//   The bit reader
//   Byte cursors and varints

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "demo/errors/demo_error.h"

namespace vv::demo {

// ---- Wide copies ----

// Byte j of dst = (src[j] | src[j + 1] << 8) >> shift (shift 1 to 7) for j from 0 in blocks
// of 32 while the block and the 8 bytes after it are within n and src_avail; returns the
// first j left. Wide registers where the processor has them, else 0 (nothing copied).
size_t copy_shifted_wide(uint8_t* dst, const uint8_t* src, size_t n, size_t src_avail, uint32_t shift);
inline constexpr size_t kWideCopyBytes = 64;

// ---- The bit reader ----

struct BitReader {
  const uint8_t* data = nullptr;
  size_t len = 0;    // bytes
  uint64_t pos = 0;  // next bit
  uint64_t end = 0;  // one past the last readable bit; end <= 8 * len

  BitReader() = default;
  BitReader(const uint8_t* d, size_t n) : data(d), len(n), pos(0), end(uint64_t(n) * 8) {}
  explicit BitReader(std::span<const uint8_t> s) : BitReader(s.data(), s.size()) {}

  [[gnu::always_inline]] uint64_t remaining() const { return pos <= end ? end - pos : 0; }
  // remaining() >= n for n > 0, with one compare.
  [[gnu::always_inline]] bool has(uint64_t n) const { return pos + n <= end; }

  // The 64 bits from byte pos/8 (zeros past the data), shifted by pos%8; `n` is the width wanted.
  uint64_t peek(uint32_t n) const {
    const size_t byte = static_cast<size_t>(pos >> 3);
    const uint32_t shift = static_cast<uint32_t>(pos & 7);
    uint64_t w = 0;
    if (byte + 8 <= len) {
      std::memcpy(&w, data + byte, 8);
    } else if (byte < len) {
      std::memcpy(&w, data + byte, len - byte);
    }
    w >>= shift;
    if (n + shift > 64 && byte + 8 < len) w |= uint64_t(data[byte + 8]) << (64 - shift);
    return w;
  }

  static uint64_t mask(uint32_t n) { return n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1; }

  // Unchecked reads for decoders that have checked the bits they need beforehand: valid while
  // at least 64 bits remain. The window holds at least 57 stream bits.
  [[gnu::always_inline]] uint64_t window_unchecked() const {
    uint64_t w;
    std::memcpy(&w, data + (pos >> 3), 8);
    return w >> (pos & 7);
  }
  // n <= 57.
  [[gnu::always_inline]] uint64_t take_unchecked(uint32_t n) {
    const uint64_t v = window_unchecked() & ((uint64_t(1) << n) - 1);
    pos += n;
    return v;
  }

  // 2^n for n < 64, exactly, as the divisor of the angle reads.
  static float pow2_f32(uint64_t n) { return std::bit_cast<float>(static_cast<uint32_t>(127 + n % 64) << 23); }
  // 360 / 2^n for n < 64, exactly. x * angle_scale(n) rounds as (x * 360) / 2^n does: scaling
  // by a power of two (far from the float range's ends) is exact either way.
  [[gnu::always_inline]] static float angle_scale(uint64_t n) {
    return 360.0f * std::bit_cast<float>(static_cast<uint32_t>(127 - n % 64) << 23);
  }

  // The checked reads below take these when enough bits remain; the field decoders call them
  // after one check for a whole value. Each needs the bits noted to remain at its start.

  // 64 bits: six bits, then 0, 4, 8 or 28 more chosen by the top two of them.
  [[gnu::always_inline]] uint32_t ubit_var_unchecked() {
    uint32_t used;
    const uint32_t v = ubit_var_of(window_unchecked(), used);
    pos += used;
    return v;
  }
  // The same from a window's low bits; `used` gets its width (6 to 34 bits).
  // Without extra bits the value is below 16 and the extra part is 0, so one form serves all.
  [[gnu::always_inline]] static uint32_t ubit_var_of(uint64_t w, uint32_t& used) {
    static constexpr uint8_t kUsed[4] = {6, 10, 14, 34};
    static constexpr uint32_t kExtraMask[4] = {0, 0xF, 0xFF, 0xFFFFFFF};
    const uint32_t v = static_cast<uint32_t>(w & 63);
    used = kUsed[v >> 4];
    const uint32_t x = static_cast<uint32_t>(w >> 6) & kExtraMask[v >> 4];
    return (v & 15) | (x << 4);
  }

  // The 7-bit groups of a varint of at most four bytes (the bytes after its last one zero).
  [[gnu::always_inline]] static uint32_t fold_varint4(uint32_t x) {
    const uint32_t pairs = (x & 0x007F007Fu) | ((x & 0x7F007F00u) >> 1);  // two 14-bit halves
    return (pairs & 0x3FFFu) | ((pairs & 0x3FFF0000u) >> 2);
  }

  // 64 bits: up to five bytes, the first one below 0x80 ending the value.
  [[gnu::always_inline]] uint32_t varint_u32_unchecked() {
    const uint64_t w = window_unchecked();
    if (!(w & 0x80)) {  // one byte, the common case
      pos += 8;
      return static_cast<uint32_t>(w & 0x7F);
    }
    if (const uint64_t stop4 = ~w & 0x80808080ull) {  // two to four bytes, as in varint_u64_unchecked
      const uint32_t x = static_cast<uint32_t>(w & (stop4 ^ (stop4 - 1)));
      pos += static_cast<uint32_t>(std::countr_zero(stop4)) + 1;
      return fold_varint4(x);
    }
    pos += 40;  // the fifth byte gives the top four bits and ends the value
    return fold_varint4(static_cast<uint32_t>(w)) | (static_cast<uint32_t>(w >> 32) << 28);
  }

  // 144 bits: values of up to eight bytes from one 64-bit window, longer ones byte by byte.
  [[gnu::always_inline]] uint64_t varint_u64_unchecked() {
    const uint32_t shift = static_cast<uint32_t>(pos & 7);
    uint64_t w;
    std::memcpy(&w, data + (pos >> 3), 8);
    w >>= shift;
    if (!(w & 0x80)) {  // one byte, the common case
      pos += 8;
      return w & 0x7F;
    }
    if (const uint64_t stop4 = ~w & 0x80808080ull) {  // two to four bytes
      // The last byte's clear top bit is the lowest bit of stop4: the value's bits are the
      // ones up to it, and it is bit 8n - 1 for n bytes.
      const uint32_t x = static_cast<uint32_t>(w & (stop4 ^ (stop4 - 1)));
      pos += static_cast<uint32_t>(std::countr_zero(stop4)) + 1;
      return fold_varint4(x);
    }
    if (shift) w |= uint64_t(data[(pos >> 3) + 8]) << (64 - shift);
    const uint64_t stop = ~w & 0x8080808080808080ull;
    if (stop) {
      const uint32_t n = (static_cast<uint32_t>(std::countr_zero(stop)) >> 3) + 1;
      const uint64_t x = n < 8 ? w & ((uint64_t(1) << (8 * n)) - 1) : w;
      pos += 8 * n;
      return (x & 0x7F) | ((x >> 1) & (0x7Full << 7)) | ((x >> 2) & (0x7Full << 14)) | ((x >> 3) & (0x7Full << 21)) |
             ((x >> 4) & (0x7Full << 28)) | ((x >> 5) & (0x7Full << 35)) | ((x >> 6) & (0x7Full << 42)) |
             ((x >> 7) & (0x7Full << 49));
    }
    uint64_t v = 0;
    for (uint32_t i = 0; i < 10; ++i) {
      const uint64_t b = take_unchecked(8);
      if (i == 9) return v | ((b & 1) << 63);
      v |= (b & 0x7F) << (7 * i);
      if (b < 0x80) return v;
    }
    return v;
  }

  // 64 bits.
  [[gnu::always_inline]] float bit_coord_unchecked() {
    const uint64_t w = window_unchecked();
    const uint32_t has_int = static_cast<uint32_t>(w & 1), has_frac = static_cast<uint32_t>((w >> 1) & 1);
    const uint32_t any = has_int | has_frac;
    const uint32_t frac_at = 3 + 14 * has_int;
    // Absent parts count 0; with neither flag the value is +0.0 after two bits.
    const float int_part = static_cast<float>((static_cast<uint32_t>((w >> 3) & 0x3FFF) + 1) * has_int);
    const float frac_part = static_cast<float>(static_cast<uint32_t>((w >> frac_at) & 31) * has_frac);
    pos += any ? frac_at + 5 * has_frac : 2;
    const float v = int_part + frac_part * 0.03125f;
    const uint32_t sign = static_cast<uint32_t>((w >> 2) & any & 1);
    return std::bit_cast<float>(std::bit_cast<uint32_t>(v) ^ (sign << 31));
  }

  // 64 bits.
  [[gnu::always_inline]] float bit_normal_unchecked() {
    const uint64_t w = take_unchecked(12);
    const float v = static_cast<float>((w >> 1) & 0x7FF) * 0.00048851978f;
    return w & 1 ? -v : v;
  }

  // 64 bits; n <= 57.
  [[gnu::always_inline]] float bit_angle_unchecked(uint32_t n) {
    return static_cast<float>(static_cast<int64_t>(take_unchecked(n))) * angle_scale(n);
  }

  // A run of one-bit flags cut short: the flags that exist are consumed, the missing one fails.
  DemoError flags_cut() {
    pos = end > pos ? end : pos;
    return DemoError::unexpected_end(1, 0);
  }

  DemoExpected<bool> read_bit() {
    if (pos >= end) return demo_fail(DemoError::unexpected_end(1, 0));
    bool b = (data[pos >> 3] >> (pos & 7)) & 1;
    ++pos;
    return b;
  }

  DemoExpected<uint64_t> read_bits(uint64_t n) {
    if (n == 0) return uint64_t(0);
    if (n > 64 || remaining() < n) return demo_fail(DemoError::unexpected_end(n, remaining()));
    uint64_t v = peek(static_cast<uint32_t>(n)) & mask(static_cast<uint32_t>(n));
    pos += n;
    return v;
  }

  DemoExpected<uint32_t> read_ubit_var() {
    if (has(64)) return ubit_var_unchecked();
    if (remaining() < 6) return demo_fail(DemoError::unexpected_end(6, remaining()));
    uint32_t v = static_cast<uint32_t>(peek(6) & 63);
    pos += 6;
    uint32_t w;
    switch (v >> 4) {
      case 0: return v;
      case 1: w = 4; break;
      case 2: w = 8; break;
      default: w = 28; break;
    }
    if (remaining() < w) return demo_fail(DemoError::unexpected_end(w, remaining()));
    uint32_t x = static_cast<uint32_t>(peek(w) & mask(w));
    pos += w;
    return (v & 15) | (x << 4);
  }

  DemoExpected<uint32_t> read_field_path_ubit_var() {
    static constexpr uint32_t kWidth[5] = {2, 4, 10, 17, 31};
    if (has(35)) {
      uint64_t w = peek(35);
      uint32_t z = static_cast<uint32_t>(std::countr_zero(w | 16));
      uint32_t flags = (z < 4 ? z : 3) + 1;
      if (z >= 4) flags = 4;
      uint32_t width = kWidth[z];
      uint32_t v = static_cast<uint32_t>((w >> flags) & mask(width));
      pos += flags + width;
      return v;
    }
    uint32_t z = 0;
    while (z < 4) {
      auto b = read_bit();
      if (!b) return demo_fail(std::move(b.error()));
      if (*b) break;
      ++z;
    }
    auto v = read_bits(kWidth[z]);
    if (!v) return demo_fail(std::move(v.error()));
    return static_cast<uint32_t>(*v);
  }

  DemoExpected<uint32_t> read_varint_u32_bits() {
    if (has(64)) return varint_u32_unchecked();
    uint32_t v = 0;
    for (uint32_t i = 0; i < 5; ++i) {
      if (remaining() < 8) return demo_fail(DemoError::unexpected_end(8, remaining()));
      uint32_t b = static_cast<uint32_t>(peek(8) & 0xFF);
      pos += 8;
      if (i == 4) return v | (b << 28);
      v |= (b & 0x7F) << (7 * i);
      if (b < 0x80) return v;
    }
    return v;
  }

  DemoExpected<uint64_t> read_varint_u64_bits() {
    if (has(144)) return varint_u64_unchecked();
    uint64_t v = 0;
    for (uint32_t i = 0; i < 10; ++i) {
      if (remaining() < 8) return demo_fail(DemoError::unexpected_end(8, remaining()));
      uint64_t b = peek(8) & 0xFF;
      pos += 8;
      if (i == 9) return v | ((b & 1) << 63);
      v |= (b & 0x7F) << (7 * i);
      if (b < 0x80) return v;
    }
    return v;
  }

  DemoExpected<float> read_bit_coord() {
    if (has(64)) return bit_coord_unchecked();
    if (remaining() < 2) return demo_fail(flags_cut());
    uint32_t flags = static_cast<uint32_t>(peek(2) & 3);
    pos += 2;
    const bool has_int = flags & 1, has_frac = flags & 2;
    if (!has_int && !has_frac) return 0.0f;
    auto sign = read_bit();
    if (!sign) return demo_fail(std::move(sign.error()));
    float int_part = 0.0f, frac_part = 0.0f;
    if (has_int) {
      if (remaining() < 14) return demo_fail(DemoError::unexpected_end(14, remaining()));
      int_part = static_cast<float>((peek(14) & 0x3FFF) + 1);
      pos += 14;
    }
    if (has_frac) {
      if (remaining() < 5) return demo_fail(DemoError::unexpected_end(5, remaining()));
      frac_part = static_cast<float>(peek(5) & 31);
      pos += 5;
    }
    float v = int_part + frac_part * 0.03125f;
    return *sign ? -v : v;
  }

  DemoResult skip_bit_coord() {
    if (remaining() < 2) return demo_fail(flags_cut());
    uint32_t flags = static_cast<uint32_t>(peek(2) & 3);
    pos += 2;
    if (flags == 0) return {};
    if (remaining() < 1) return demo_fail(DemoError::unexpected_end(1, 0));
    pos += 1;
    if (flags & 1) {
      if (remaining() < 14) return demo_fail(DemoError::unexpected_end(14, remaining()));
      pos += 14;
    }
    if (flags & 2) {
      if (remaining() < 5) return demo_fail(DemoError::unexpected_end(5, remaining()));
      pos += 5;
    }
    return {};
  }

  DemoExpected<float> read_bit_normal() {
    auto sign = read_bit();
    if (!sign) return demo_fail(std::move(sign.error()));
    if (remaining() < 11) return demo_fail(DemoError::unexpected_end(11, remaining()));
    float v = static_cast<float>(peek(11) & 0x7FF) * 0.00048851978f;
    pos += 11;
    return *sign ? -v : v;
  }

  DemoExpected<float> read_bit_angle(uint64_t n) {
    auto v = read_bits(n);
    if (!v) return demo_fail(std::move(v.error()));
    return (static_cast<float>(*v) * 360.0f) / pow2_f32(n);
  }

  struct Vec3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
  };

  DemoExpected<Vec3> read_vector_coord() {
    if (remaining() < 3) return demo_fail(flags_cut());
    uint32_t present = static_cast<uint32_t>(peek(3) & 7);
    pos += 3;
    Vec3 out;
    float* c[3] = {&out.x, &out.y, &out.z};
    for (int i = 0; i < 3; ++i) {
      if (!(present >> i & 1)) continue;
      auto v = read_bit_coord();
      if (!v) return demo_fail(std::move(v.error()));
      *c[i] = *v;
    }
    return out;
  }

  DemoResult skip_vector_coord() {
    if (remaining() < 3) return demo_fail(flags_cut());
    uint32_t present = static_cast<uint32_t>(peek(3) & 7);
    pos += 3;
    for (int i = 0; i < 3; ++i)
      if (present >> i & 1)
        if (auto s = skip_bit_coord(); !s) return s;
    return {};
  }

  DemoExpected<Vec3> read_vector_normal() {
    if (remaining() < 2) return demo_fail(flags_cut());
    uint32_t present = static_cast<uint32_t>(peek(2) & 3);
    pos += 2;
    Vec3 out;
    if (present & 1) {
      auto v = read_bit_normal();
      if (!v) return demo_fail(std::move(v.error()));
      out.x = *v;
    }
    if (present & 2) {
      auto v = read_bit_normal();
      if (!v) return demo_fail(std::move(v.error()));
      out.y = *v;
    }
    auto sign = read_bit();
    if (!sign) return demo_fail(std::move(sign.error()));
    float xx = out.x * out.x;
    float t = 1.0f - xx;
    float yy = out.y * out.y;
    t = t - yy;
    out.z = t > 0.0f ? std::sqrt(t) : 0.0f;
    if (*sign) out.z = -out.z;
    return out;
  }

  DemoResult skip_vector_normal() {
    if (remaining() < 2) return demo_fail(flags_cut());
    uint32_t present = static_cast<uint32_t>(peek(2) & 3);
    pos += 2;
    for (int i = 0; i < 2; ++i) {
      if (!(present >> i & 1)) continue;
      if (remaining() < 12) return demo_fail(DemoError::unexpected_end(12, remaining()));
      pos += 12;
    }
    if (remaining() < 1) return demo_fail(DemoError::unexpected_end(1, 0));
    pos += 1;
    return {};
  }

  // Copies n bytes starting at the current bit into dst.
  DemoResult read_byte_run(uint8_t* dst, uint64_t n) {
    if (remaining() / 8 < n) {
      uint64_t needed = n >= (uint64_t(1) << 61) ? ~uint64_t(0) : n * 8;
      return demo_fail(DemoError::unexpected_end(needed, remaining()));
    }
    copy_bytes_unchecked(dst, static_cast<size_t>(n));
    return {};
  }

  DemoResult read_bits_into(uint8_t* dst, uint64_t nbits) {
    const uint64_t whole = nbits / 8;
    if (nbits % 8 == 0) return read_byte_run(dst, whole);
    if (remaining() / 8 < whole) return demo_fail(DemoError::unexpected_end(whole * 8, remaining()));
    copy_bytes_unchecked(dst, static_cast<size_t>(whole));
    auto tail = read_bits(nbits % 8);
    if (!tail) return demo_fail(std::move(tail.error()));
    dst[whole] = static_cast<uint8_t>(*tail);
    return {};
  }

  // Reads up to and including a zero byte; keeps the first dst.size() bytes. Returns the count kept.
  DemoExpected<size_t> read_cstring_into(std::span<uint8_t> dst) {
    size_t kept = 0;
    for (;;) {
      if (remaining() < 8) return demo_fail(DemoError::unexpected_end(8, remaining()));
      uint8_t b = static_cast<uint8_t>(peek(8));
      pos += 8;
      if (b == 0) return kept;
      if (kept < dst.size()) dst[kept++] = b;
    }
  }

  // Appends the text up to a zero byte to `out`; a text longer than `limit` fails.
  DemoExpected<size_t> read_field_string(std::vector<uint8_t>& out, uint64_t limit) {
    size_t count = 0;
    for (;;) {
      if (remaining() < 8) return demo_fail(DemoError::unexpected_end(8, remaining()));
      uint8_t b = static_cast<uint8_t>(peek(8));
      pos += 8;
      if (b == 0) return count;
      if (count >= limit) return demo_fail(DemoError::limit_exceeded(limit, limit + 1, "decoded field string"));
      out.push_back(b);
      ++count;
    }
  }

  DemoResult skip_field_string(uint64_t limit) {
    for (uint64_t i = 0; i < limit; ++i) {
      if (remaining() < 8) return demo_fail(DemoError::unexpected_end(8, remaining()));
      uint8_t b = static_cast<uint8_t>(peek(8));
      pos += 8;
      if (b == 0) return {};
    }
    uint64_t actual = limit == ~uint64_t(0) ? limit : limit + 1;
    return demo_fail(DemoError::limit_exceeded(limit, actual, "decoded field string"));
  }

  DemoResult skip_zero_terminated() {
    for (;;) {
      if (remaining() < 8) return demo_fail(DemoError::unexpected_end(8, remaining()));
      uint8_t b = static_cast<uint8_t>(peek(8));
      pos += 8;
      if (b == 0) return {};
    }
  }

  // Byte j of dst = the 8 bits from pos + 8j; the caller checked that they exist.
  // Runs of kWideCopyBytes or more start with copy_shifted_wide.
  void copy_bytes_unchecked(uint8_t* dst, size_t n) {
    const uint32_t shift = static_cast<uint32_t>(pos & 7);
    const uint8_t* src = data + (pos >> 3);
    if (shift == 0) {
      if (n) std::memcpy(dst, src, n);
    } else {
      // Output byte j needs source bytes j and j + 1 (the latter exists while bits remain).
      // Whole words first, each source word loaded once: output word k is source word k
      // shifted down with the low bits of word k + 1 above it.
      size_t j = 0;
      const size_t src_avail = len - static_cast<size_t>(pos >> 3);
      if (n >= kWideCopyBytes && src_avail >= kWideCopyBytes + 8) j = copy_shifted_wide(dst, src, n, src_avail, shift);
      if (j + 8 <= n && j + 16 <= src_avail) {
        const size_t last = std::min(n - 8, src_avail - 16);  // the last j that may start a word
        auto load = [src](size_t at) {
          uint64_t w;
          std::memcpy(&w, src + at, 8);
          return w;
        };
        auto store = [dst](size_t at, uint64_t w) { std::memcpy(dst + at, &w, 8); };
        const uint32_t up = 64 - shift;
        uint64_t cur = load(j);
        for (; j + 24 <= last; j += 32) {
          const uint64_t a = load(j + 8), b = load(j + 16), c = load(j + 24), d = load(j + 32);
          store(j, (cur >> shift) | (a << up));
          store(j + 8, (a >> shift) | (b << up));
          store(j + 16, (b >> shift) | (c << up));
          store(j + 24, (c >> shift) | (d << up));
          cur = d;
        }
        for (; j <= last; j += 8) {
          const uint64_t next = load(j + 8);
          store(j, (cur >> shift) | (next << up));
          cur = next;
        }
      }
      for (; j < n; ++j) {
        uint32_t lo = src[j];
        uint32_t hi = j + 1 < src_avail ? src[j + 1] : 0;
        dst[j] = static_cast<uint8_t>((lo | (hi << 8)) >> shift);
      }
    }
    pos += uint64_t(n) * 8;
  }
};

// ---- Byte cursors and varints ----

struct ByteCursor {
  const uint8_t* data = nullptr;
  size_t len = 0;
  size_t pos = 0;

  ByteCursor() = default;
  ByteCursor(const uint8_t* d, size_t n, size_t p = 0) : data(d), len(n), pos(p) {}
  size_t remaining() const { return pos <= len ? len - pos : 0; }
};

// read_varint_u32 where the caller knows five bytes are there.
inline uint32_t varint_u32_in_room(const uint8_t* p, size_t& pos) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t b = p[pos++];
    v |= (b & 0x7F) << (7 * i);
    if (b < 0x80) return v;
  }
  return v | ((p[pos++] & 0x0Fu) << 28);
}

// At most five bytes; the fifth contributes its low four bits and always ends the value.
inline DemoExpected<uint32_t> read_varint_u32(ByteCursor& c) {
  if (c.pos <= c.len && c.len - c.pos >= 5) return varint_u32_in_room(c.data, c.pos);
  uint32_t v = 0;
  for (uint32_t i = 0; i < 5; ++i) {
    if (c.pos >= c.len) return demo_fail(DemoError::unexpected_end(8, 0));
    uint32_t b = c.data[c.pos++];
    if (i == 4) return v | ((b & 0x0F) << 28);
    v |= (b & 0x7F) << (7 * i);
    if (b < 0x80) return v;
  }
  return v;
}

// At most ten bytes; the tenth contributes bit 0 as bit 63.
inline DemoExpected<uint64_t> read_varint_u64(ByteCursor& c) {
  uint64_t v = 0;
  for (uint32_t i = 0; i < 10; ++i) {
    if (c.pos >= c.len) return demo_fail(DemoError::unexpected_end(8, 0));
    uint64_t b = c.data[c.pos++];
    if (i == 9) return v | ((b & 1) << 63);
    v |= (b & 0x7F) << (7 * i);
    if (b < 0x80) return v;
  }
  return v;
}

}  // namespace vv::demo
