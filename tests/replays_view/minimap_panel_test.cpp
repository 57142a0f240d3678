// The minimap panel's toggle outlines, stroke widths and camera marker.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "src/ui/replays_view/minimap/minimap_panel.h"

namespace vv {
namespace {

TEST(MinimapPanel, ToggleOutlines) {
  EXPECT_EQ(toggle_outline_bytes({232, 170, 56, 255}), (ui::Rgba{0xC5, 0x91, 0x30, 0xD9}));
  EXPECT_EQ(toggle_outline_bytes({91, 134, 242, 255}), (ui::Rgba{0x4D, 0x72, 0xCE, 0xD9}));
}

TEST(MinimapPanel, StrokeWidth) {
  EXPECT_FLOAT_EQ(minimap_stroke_width(5.0f, 1.0f), 2.75f);
  EXPECT_FLOAT_EQ(minimap_stroke_width(5.0f, 4.0f), 4.5f);   // k capped at 0.9
  EXPECT_FLOAT_EQ(minimap_stroke_width(1.0f, 0.5f), 1.6f);   // at least 1.6
  EXPECT_FLOAT_EQ(minimap_stroke_width(20.0f, 2.0f), 6.0f);  // at most 6
}

TEST(MinimapPanel, CameraMarker) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Looking along −x: straight up the map.
  CameraMarker m = camera_marker({0, 10, 0}, {-10, 0, 0}, 68.0f, 800, 600);
  EXPECT_FLOAT_EQ(m.uv[0], 0.5f);
  EXPECT_FLOAT_EQ(m.direction[0], 0.0f);
  EXPECT_FLOAT_EQ(m.direction[1], 1.0f);
  EXPECT_NEAR(m.half_angle, std::atan(std::tan(34.0f * 3.14159265f / 180.0f) * (800.0f / 600.0f)), 1e-5);
  // Far outside the map: clamped; straight down: heading up, narrow fov: at least 0.32.
  m = camera_marker({1000, 10, -1000}, {1000, 0, -1000}, 10.0f, 100, 1000);
  EXPECT_EQ(m.uv, (std::array<float, 2>{0.0f, 0.0f}));
  EXPECT_EQ(m.direction, (std::array<float, 2>{0.0f, -1.0f}));
  EXPECT_FLOAT_EQ(m.half_angle, 0.32f);
  m = camera_marker({nan, 0, 0}, {1, 0, 0}, nan, 2000, 100);
  EXPECT_EQ(m.uv, (std::array<float, 2>{0.5f, 0.5f}));
  EXPECT_FLOAT_EQ(m.half_angle, 1.05f);
}

}  // namespace
}  // namespace vv
