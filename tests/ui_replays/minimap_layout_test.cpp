// The minimap panel's geometry.
#include "src/ui/replays/viewport_overlay/minimap_layout.h"

#include <gtest/gtest.h>

namespace vv {
namespace {

// Runs minimap_layout on several screen rectangles and compares the resulting panel, map, buttons
// and marker scale with fixed numbers. Both tests pass the window size and the expanded flag, then
// read the side back through minimap_side. The toggles are optional, so they are asserted present
// before being dereferenced.
TEST(MinimapLayout, SizesAndPlaces) {
  struct Case {
    float w, h;
    bool expanded;
    float side;
    bool toggles;
  } cases[] = {{1920, 1080, false, 268, true}, {1920, 1080, true, 400, true}, {300, 250, false, 109, true},
               {300, 500, false, 120, true}};
  for (const Case& c : cases) {
    const MinimapLayout l = minimap_layout(ScreenRect{0, 0, c.w, c.h}, c.expanded);
    EXPECT_FLOAT_EQ(minimap_side(l), c.side) << c.w << "x" << c.h;
    EXPECT_EQ(l.obj_toggle.has_value(), c.toggles);
  }
  const MinimapLayout l = minimap_layout(ScreenRect{0, 0, 1920, 1080}, false);
  // 276 is the 268 side plus 8, and 301 is the 29 above the map plus 268 plus 4 below it.
  EXPECT_FLOAT_EQ(l.panel.width(), 276);
  EXPECT_FLOAT_EQ(l.panel.height(), 301);
  EXPECT_FLOAT_EQ(l.panel.max_x, 1910);
  EXPECT_FLOAT_EQ(l.panel.max_y, 1070);
  EXPECT_FLOAT_EQ(l.map.min_y, l.panel.min_y + 29);
  EXPECT_FLOAT_EQ(l.expand_button.width(), 20);
  ASSERT_TRUE(l.obj_toggle && l.min_toggle);
  EXPECT_FLOAT_EQ(l.obj_toggle->width(), 32);
  EXPECT_FLOAT_EQ(l.min_toggle->min_x, l.obj_toggle->max_x + 4);
  EXPECT_NEAR(l.marker_scale, 268.0f / 252.0f, 1e-5);
}

TEST(MinimapLayout, NarrowSideHasNoToggles) {
  // side 40: F = 40 − 20 − 4 = 16 < 44.
  const MinimapLayout l = minimap_layout(ScreenRect{0, 0, 68, 400}, false);
  EXPECT_FLOAT_EQ(minimap_side(l), 40);
  EXPECT_FALSE(l.obj_toggle || l.min_toggle);
  // 40 / 252 is about 0.16, so the 0.65 expected here is a lower bound on the scale.
  EXPECT_FLOAT_EQ(l.marker_scale, 0.65f);
}

}  // namespace
}  // namespace vv
