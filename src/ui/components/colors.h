#pragma once
// The shared palette and colour helpers. Colours are straight (not premultiplied) RGBA bytes.
#include <cstdint>
#include <optional>
#include <string_view>

namespace vv::ui {

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};

// A colour given as stored premultiplied bytes, turned back into straight alpha
// (channel · 255 / a, rounded, capped at 255). Alpha 0 gives transparent black.
Rgba premul(uint8_t r, uint8_t g, uint8_t b, uint8_t a);

// Six hex digits after any leading "#"s, white space around ignored; else the fallback.
Rgba parse_hex_color(std::string_view text, Rgba fallback);

inline constexpr Rgba kWhite{255, 255, 255};
inline constexpr Rgba kBackground{28, 5, 8};
inline constexpr Rgba kDarkRedBorder{106, 32, 43};
inline constexpr Rgba kSecondaryFill{68, 16, 24};
inline constexpr Rgba kSecondaryBorder{153, 51, 66};
inline constexpr Rgba kPopupFill{51, 11, 17};
inline constexpr Rgba kGold{255, 209, 71};
inline constexpr Rgba kLightGold{255, 228, 128};
inline constexpr Rgba kDarkText{35, 7, 11};
inline constexpr Rgba kMutedText{199, 153, 161};
inline constexpr Rgba kPaleText{244, 214, 218};
inline constexpr Rgba kRedText{255, 107, 122};
inline constexpr Rgba kGreen{52, 217, 123};

}  // namespace vv::ui
