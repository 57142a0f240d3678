#pragma once
// UTF-8 checks used by the JSON reader and writer.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vv::json {

// Outcome of checking one sequence that starts with a byte >= 0x80.
struct Utf8Check {
  size_t length = 0;  // bytes of the valid sequence, 0 when invalid
  size_t fault = 0;   // when invalid: offset of the byte at fault
  bool truncated = false;  // when invalid: the text ended inside the sequence
};

inline Utf8Check check_utf8_sequence(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return {0, i, false};
  }
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return {0, s.size(), true};
    unsigned char d = b(i + k);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (d < l || d > h) return {0, i + k, false};
  }
  return {need + 1, 0, false};
}

// Length of the valid sequence at `i` (lead byte >= 0x80), or 0.
inline size_t utf8_sequence_length(std::string_view s, size_t i) {
  return check_utf8_sequence(s, i).length;
}

inline bool is_utf8(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    // Fast path over ASCII, eight bytes at a time.
    while (i + 8 <= n) {
      uint64_t w;
      __builtin_memcpy(&w, s.data() + i, 8);
      if (w & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t len = utf8_sequence_length(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

}  // namespace vv::json
