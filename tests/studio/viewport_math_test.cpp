// The studio frame's GL-free figures: background size, blur strength, blend order and the
// conversion of a paint's rectangles to framebuffer pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "src/studio/showcase.h"

namespace vv {

TEST(ViewportMath, TargetSizeBlurAndBlendOrder) {
  using Size = std::array<uint32_t, 2>;
  // Each side is scaled by 0.9 and then clamped alone: 3000 x 2000 meets the upper limits, 100 x
  // 50 would be 90 x 45 and is raised to the lower ones.
  EXPECT_EQ(studio_target_size(3000, 2000), (Size{1280, 720}));
  EXPECT_EQ(studio_target_size(100, 50), (Size{128, 72}));
  EXPECT_EQ(studio_target_size(1000, 500), (Size{900, 450}));
  EXPECT_EQ(studio_target_size(std::nanf(""), 1e30f), (Size{128, 720}));

  EXPECT_FALSE(studio_blur_strength(1.5f) > kStudioBlurThreshold);
  EXPECT_TRUE(studio_blur_strength(1.6f) > kStudioBlurThreshold);
  EXPECT_EQ(studio_blur_strength(-20.0f), 0.0f);
  EXPECT_EQ(studio_blur_strength(400.0f), 1.0f);

  // Distances from the eye are 1, 5, 5 and 3; the farthest is drawn first.
  const std::vector<std::array<float, 3>> centers{{0, 0, 1}, {0, 0, 5}, {0, 0, -5}, {0, 0, 3}};
  EXPECT_EQ(studio_blend_order(centers, {0, 0, 0}), (std::vector<size_t>{1, 2, 3, 0})) << "ties keep list order";
}

TEST(ViewportMath, PaintRectanglesInPixelsFromTheBottom) {
  const PaintInfo info{{10, 20, 110, 70}, {0, 0, 60, 50}, 2.0f, 400, 300};
  const StudioPixelRects px = studio_pixel_rects(info);
  // The bottom edge is flipped against the framebuffer height: 300 - 70 x 2 = 160. Width is (110 -
  // 10) x 2 = 200.
  EXPECT_EQ(px.widget, (GlPixelRect{20, 160, 200, 100}));
  EXPECT_EQ(px.clip, (GlPixelRect{0, 200, 120, 100}));
}

}  // namespace vv
