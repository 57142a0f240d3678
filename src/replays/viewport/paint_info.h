#pragma once
// What the GUI hands the renderer's paint: the viewport and clip rectangles in points (from the
// top-left of the display), pixels per point and the framebuffer size; and the GL rectangles made
// from them (physical pixels, rows counted from the bottom).
#include <array>
#include <cstdint>

#include "src/replays/viewport/projection.h"

namespace vv {

struct PaintInfo {
  ScreenRect viewport;
  ScreenRect clip;
  float pixels_per_point = 1.0f;
  int32_t framebuffer_width = 0;
  int32_t framebuffer_height = 0;
};

struct GlPixelRect {
  int32_t left = 0, bottom = 0, width = 0, height = 0;
  bool operator==(const GlPixelRect&) const = default;
};

// The paint information of a viewport drawn by the GUI: the rectangles in the GUI's coordinates
// made relative to its display origin, the framebuffer size display size x pixels per point.
PaintInfo make_paint_info(const ScreenRect& viewport, const ScreenRect& clip, std::array<float, 2> display_pos,
                          std::array<float, 2> display_size, float pixels_per_point);

// Corners rounded to whole pixels; a width or height below 0 reads as 0.
GlPixelRect to_pixel_rect(const ScreenRect& points, float pixels_per_point, int32_t framebuffer_height);

}  // namespace vv
