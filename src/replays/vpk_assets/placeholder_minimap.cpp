/*
 * Paints the picture straight into an RGBA buffer, testing each pixel against shapes given as
 * fractions of the side. Tests that depend only on the row are done once per row, and the first
 * shape that matches decides the colour.
 */
#include "src/replays/vpk_assets/placeholder_minimap.h"

#include <cmath>
#include <numbers>

namespace vv {
namespace {

struct Rgb {
  uint8_t r, g, b;
};

constexpr Rgb kUpperDisc{42, 76, 112};
constexpr Rgb kLowerDisc{108, 78, 36};
constexpr Rgb kRoad{56, 62, 74};
constexpr Rgb kCentreBand{34, 42, 54};
constexpr Rgb kGridLine{26, 31, 40};
constexpr Rgb kOddCell{18, 22, 29};
constexpr Rgb kEvenCell{20, 25, 33};

}  // namespace

DecodedImage draw_placeholder_minimap(std::string key) {
  constexpr uint32_t n = kPlaceholderMinimapSide;
  DecodedImage image{std::move(key), n, n, std::vector<uint8_t>(size_t{n} * n * 4)};
  uint8_t* out = image.rgba.data();
  for (uint32_t y = 0; y < n; ++y) {
    // 511 is the side less one, so the last row gives exactly 1; it must change with the side.
    const float v = static_cast<float>(y) / 511.0f;
    // Bends the outer strips inward: at mid-height c is 0.08, which puts their centres at 0.30 and
    // 0.70.
    const float c = 0.08f * std::cos(std::numbers::pi_v<float> * (v - 0.5f));
    const bool bar_row = std::fabs(v - 0.14f) < 0.022f || std::fabs(v - 0.86f) < 0.022f;
    const bool strip_row = v >= 0.1f && v <= 0.9f;
    const bool band_row = std::fabs(v - 0.5f) < 0.018f;
    const float dv_up = (v - 0.1f) * (v - 0.1f);
    const float dv_down = (v - 0.9f) * (v - 0.9f);
    for (uint32_t x = 0; x < n; ++x) {
      const float u = static_cast<float>(x) / 511.0f;
      const float du = (u - 0.5f) * (u - 0.5f);
      const bool road = (bar_row && u >= 0.2f && u <= 0.8f) ||
                        (strip_row && (std::fabs(u - 0.5f) < 0.018f || std::fabs(u - (0.22f + c)) < 0.016f ||
                                       std::fabs(u - (0.78f - c)) < 0.016f));
      Rgb colour;
      // Squared distances are compared: 0.0045 is a radius of about 0.067, some 34 pixels. The
      // discs come first so that they cover the strips.
      if (du + dv_up < 0.0045f) {
        colour = kUpperDisc;
      } else if (du + dv_down < 0.0045f) {
        colour = kLowerDisc;
      } else if (road) {
        colour = kRoad;
      } else if (band_row) {
        colour = kCentreBand;
      } else if (x % 32 == 0 || y % 32 == 0) {
        colour = kGridLine;
      } else {
        // Pixel (40, 5) gives 1 + 0, an odd cell.
        colour = ((x / 32 + y / 32) % 2 == 1) ? kOddCell : kEvenCell;
      }
      *out++ = colour.r;
      *out++ = colour.g;
      *out++ = colour.b;
      *out++ = 255;
    }
  }
  return image;
}

}  // namespace vv
