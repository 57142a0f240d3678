/*
 * Samples single pixels of the drawn picture and compares them with exact colours, so that a moved
 * edge or a changed colour shows up.
 */
#include <gtest/gtest.h>

#include <array>

#include "src/replays/vpk_assets/placeholder_minimap.h"

namespace vv {
namespace {

TEST(PlaceholderMinimap, PixelsFromTheColourRules) {
  const DecodedImage img = draw_placeholder_minimap("minimap_dl_midtown");
  ASSERT_EQ(img.width, 512u);
  ASSERT_EQ(img.height, 512u);
  ASSERT_EQ(img.rgba.size(), 512u * 512u * 4u);
  EXPECT_EQ(img.texture_key, "minimap_dl_midtown");
  // Some points sit on either side of an edge: (125,51) still has the background colour, while
  // (125,52) one row below is already lighter.
  struct Case {
    uint32_t x, y;
    std::array<uint8_t, 4> rgba;
  } cases[] = {
      {0, 0, {26, 31, 40, 255}},     {33, 33, {20, 25, 33, 255}},   {33, 1, {18, 22, 29, 255}},
      {511, 511, {20, 25, 33, 255}}, {256, 51, {42, 76, 112, 255}}, {256, 460, {108, 78, 36, 255}},
      {257, 16, {20, 25, 33, 255}},  {256, 256, {56, 62, 74, 255}}, {384, 256, {34, 42, 54, 255}},
      {125, 51, {20, 25, 33, 255}},  {125, 52, {56, 62, 74, 255}},  {150, 72, {56, 62, 74, 255}},
      {50, 72, {18, 22, 29, 255}},   {146, 256, {56, 62, 74, 255}}, {365, 256, {56, 62, 74, 255}},
      {256, 17, {42, 76, 112, 255}}, {256, 85, {42, 76, 112, 255}},
  };
  for (const Case& c : cases) {
    // Rows follow each other from the top, four bytes to a pixel: (33,1) starts at byte (512 + 33)
    // * 4 = 2180.
    const size_t at = (size_t{c.y} * 512 + c.x) * 4;
    std::array<uint8_t, 4> got{img.rgba[at], img.rgba[at + 1], img.rgba[at + 2], img.rgba[at + 3]};
    EXPECT_EQ(got, c.rgba) << "(" << c.x << "," << c.y << ")";
  }
  // The name ends up in the texture key only and must not change a pixel.
  EXPECT_EQ(draw_placeholder_minimap("other").rgba, img.rgba);
}

}  // namespace
}  // namespace vv
