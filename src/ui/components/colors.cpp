/*
 * Converts colours from premultiplied bytes or six-digit hex text into straight-alpha Rgba values,
 * without shared state.
 */
#include "src/ui/components/colors.h"

#include <algorithm>

#include "src/core/text.h"

namespace vv::ui {

Rgba premul(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  if (a == 0) return Rgba{0, 0, 0, 0};
  auto un = [a](uint8_t c) {
    // Adding half of alpha rounds to nearest: 100 at alpha 128 gives 199. A channel above its
    // alpha overshoots, as 200 at alpha 100 gives 510, and is capped.
    const unsigned v = (unsigned(c) * 255u + a / 2u) / a;
    return static_cast<uint8_t>(std::min(v, 255u));
  };
  return Rgba{un(r), un(g), un(b), a};
}

Rgba parse_hex_color(std::string_view text, Rgba fallback) {
  text = trim_white_space(text);
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return fallback;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return fallback;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  uint8_t out[3];
  for (int i = 0; i < 3; ++i) {
    const char a = text[2 * i], b = text[2 * i + 1];
    const int lo = hex(b);
    // A "+" may lead a pair and counts as 0, so "+A" gives 10; in second place it yields the
    // fallback.
    const int hi = a == '+' ? 0 : hex(a);
    if (hi < 0 || lo < 0) return fallback;
    out[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return Rgba{out[0], out[1], out[2], 255};
}

}  // namespace vv::ui
