/*
 * Converts GUI rectangles in points into whole framebuffer pixels in two steps: first relative to
 * the display origin, then scaled, rounded and flipped to GL's bottom-up rows.
 */
#include "src/replays/viewport/paint_info.h"

#include <algorithm>
#include <cmath>

namespace vv {
namespace {

int32_t px(float v) {
  if (!std::isfinite(v)) return 0;
  // The limit keeps the differences of two edges within 2,000,000, far from int32 overflow.
  return static_cast<int32_t>(std::clamp(std::lround(v), -1'000'000L, 1'000'000L));
}

}  // namespace

PaintInfo make_paint_info(const ScreenRect& viewport, const ScreenRect& clip, std::array<float, 2> display_pos,
                          std::array<float, 2> display_size, float pixels_per_point) {
  const auto local = [&](const ScreenRect& r) {
    return ScreenRect{r.min_x - display_pos[0], r.min_y - display_pos[1], r.max_x - display_pos[0],
                      r.max_y - display_pos[1]};
  };
  return {local(viewport), local(clip), pixels_per_point, px(display_size[0] * pixels_per_point),
          px(display_size[1] * pixels_per_point)};
}

GlPixelRect to_pixel_rect(const ScreenRect& points, float pixels_per_point, int32_t framebuffer_height) {
  const int32_t left = px(points.min_x * pixels_per_point), right = px(points.max_x * pixels_per_point);
  const int32_t top = px(points.min_y * pixels_per_point), bottom = px(points.max_y * pixels_per_point);
  // Edges are rounded before subtracting, so rectangles sharing an edge meet without a gap: 10.4
  // to 20.6 gives 10 to 21, width 11. With a height of 1080, a bottom edge at 300 becomes row 780.
  return {left, framebuffer_height - bottom, std::max(right - left, 0), std::max(bottom - top, 0)};
}

}  // namespace vv
