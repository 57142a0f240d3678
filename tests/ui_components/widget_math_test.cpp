#include <gtest/gtest.h>

#include "src/ui/components/widget_math.h"

namespace vv::ui {
namespace {

TEST(Widgets, HeroPickerLayout) {
  struct Case {
    size_t heroes;
    float max_height;
    size_t rows;
    float grid_height;
    float clamped;
    bool scroll;
    float width;
  };
  const Case cases[] = {
      {0, 300, 0, 0, 300, false, 330},     {1, 300, 1, 50, 300, false, 330},
      {6, 300, 1, 50, 300, false, 330},    {7, 300, 2, 106, 300, false, 330},
      {13, 180, 3, 162, 180, false, 330},  {24, 200, 4, 218, 200, true, 344},
      {24, 50, 4, 218, 180, true, 344},    {24, 1000, 4, 218, 440, false, 330},
      {60, 1000, 10, 554, 440, true, 344},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.heroes << " heroes, max " << c.max_height);
    const auto l = hero_picker_layout(c.heroes, c.max_height);
    EXPECT_EQ(l.rows, c.rows);
    EXPECT_FLOAT_EQ(l.grid_height, c.grid_height);
    EXPECT_FLOAT_EQ(l.max_height, c.clamped);
    EXPECT_EQ(l.scroll, c.scroll);
    EXPECT_FLOAT_EQ(l.width, c.width);
  }
}

TEST(Widgets, HeroTileFace) {
  EXPECT_EQ(hero_tile_face("Abrams", true), (HeroTileFace{"", "Abrams"})) << "the portrait, named";
  EXPECT_EQ(hero_tile_face("lady Geist", false), (HeroTileFace{"LA", "lady Geist"}));
  EXPECT_EQ(hero_tile_face("\u00e9clair", false).initials, "\u00e9C") << "whole code points, ASCII upper-cased";
  EXPECT_EQ(hero_tile_face("", false), (HeroTileFace{"", ""}));
}

TEST(Widgets, HeroTileOutline) {
  EXPECT_EQ(hero_tile_outline(true, true, true), (TileOutline{kGold, 2.5f}));
  EXPECT_EQ(hero_tile_outline(true, false, false), (TileOutline{kGold, 2.0f}));
  EXPECT_EQ(hero_tile_outline(false, true, true), (TileOutline{{255, 255, 255}, 2.0f}));
  EXPECT_EQ(hero_tile_outline(false, false, true), (TileOutline{{255, 255, 255}, 1.5f}));
  EXPECT_EQ(hero_tile_outline(false, false, false), (TileOutline{kDarkRedBorder, 1.0f}));
}

TEST(Widgets, ItemInitials) {
  const std::pair<const char*, const char*> cases[] = {
      {"alpha beta gamma", "AB"}, {"   ", "?"}, {"", "?"}, {"solo", "S"},
      {"\u00a0 x\u2003y", "XY"},  {"\u00e9clat vif", "\u00e9V"}, {"  lead  trail ", "LT"},
  };
  for (const auto& [name, initials] : cases) EXPECT_EQ(item_initials(name), initials) << name;
}

TEST(Widgets, ItemSlotsAndHoverText) {
  EXPECT_EQ(item_slot_color("WEAPON"), (Rgba{255, 182, 66}));
  EXPECT_EQ(item_slot_color("Spirit"), (Rgba{206, 147, 255}));
  EXPECT_EQ(item_slot_color("vitality"), (Rgba{52, 217, 123}));
  EXPECT_EQ(item_slot_color(""), kSecondaryBorder);
  EXPECT_EQ(item_slot_color("other"), kSecondaryBorder);
  EXPECT_EQ(item_hover_text("Quick Blade", "weapon", 2, 1250), "Quick Blade\nTier 2 Weapon  \u2022  1250 souls");
  EXPECT_EQ(item_hover_text("Ward", "WEAPON", 1, 0), "Ward\nTier 1 WEAPON");
  EXPECT_EQ(item_hover_text("Odd", "relic", 0, 0), "Odd\nTier 0 relic");
}

TEST(Widgets, SegmentClickChangesOnlyForAnotherOption) {
  uint8_t current = 1;
  bool changed = false;
  apply_segment_click(1, current, changed);
  EXPECT_EQ(current, 1);
  EXPECT_FALSE(changed);
  apply_segment_click(3, current, changed);
  EXPECT_EQ(current, 3);
  EXPECT_TRUE(changed);
}

}  // namespace
}  // namespace vv::ui
