// Damage source names and colours, and the source rows of the breakdown list.
#include <gtest/gtest.h>

#include "src/ui/replays_view/hud/breakdown_list.h"
#include "src/ui/replays_view/hud/damage_pillars.h"

namespace vv::ui::hud {
namespace {

// Checks how a damage source gets its name, icon key, colour and glyph, and how a row of the
// breakdown list is laid out and painted. source_row_layout turns a rectangle, a row and the total
// damage into texts, bar and icon keys; paint_source_row then draws that layout with the textures
// at hand, here into a RecordingPainter. The catalog gives both heroes an ability 100 under
// different names, so a label shows whose list was searched first.
BuildsCatalog small_catalog() {
  BuildsCatalog c;
  HeroCatalogEntry a{.id = 1, .name = "Birch"};
  a.abilities = {HeroAbility{.id = 100, .name = "Bark Shot"}};
  HeroCatalogEntry b{.id = 2, .name = "Ash"};
  b.abilities = {HeroAbility{.id = 200, .name = "Cinder"}, HeroAbility{.id = 100, .name = "Ash's copy"}};
  c.heroes = {a, b};
  c.heroes_by_id = {{1, 0}, {2, 1}};
  c.items = {ShopItem{.id = 300, .name = "Headshot Booster"}};
  c.items_by_id = {{300, 0}, {301, 4}};  // 301 points outside the list
  return c;
}

// Source id 0 is named by its kind alone, without an icon key. An id that no list knows falls back
// by kind: 999 with kind 2 keeps its number and a key, with kinds 1, 3 and 11 it gets the plain
// kind name.
TEST(DamagePillars, SourceLabels) {
  const BuildsCatalog catalog = small_catalog();
  // Id 300 has different names in the catalog and the assets, so the label tells which one won.
  // The catalog index of 301 is 4 in a list of one item and must be rejected before the list is
  // read.
  const std::map<uint32_t, ItemAsset> items{{301, ItemAsset{.id = 301, .name = "Extra Regen"}},
                                            {300, ItemAsset{.id = 300, .name = "asset name"}}};
  const struct {
    uint32_t sid;
    uint8_t kind;
    uint32_t hero;
    DamageSourceLabel want;
  } cases[] = {
      {0, 11, 1, {"Gun Headshots", std::nullopt}},
      {0, 1, 1, {"Gun Damage", std::nullopt}},
      {0, 7, 1, {"Spirit Damage", std::nullopt}},
      {0, 3, 1, {"Melee", std::nullopt}},
      {0, 9, 1, {"Other Damage", std::nullopt}},
      {100, 2, 2, {"Ash's copy", "ability_100"}},       // the slot's own hero first
      {100, 2, 1, {"Bark Shot", "ability_100"}},
      {200, 2, 1, {"Cinder", "ability_200"}},           // another hero's ability
      {300, 1, 1, {"Headshot Booster", "item_300"}},    // catalog item before the assets
      {301, 1, 1, {"Extra Regen", "item_301"}},         // index outside the list: the asset
      {999, 1, 1, {"Gun Damage", std::nullopt}},
      {999, 3, 1, {"Melee", std::nullopt}},
      {999, 11, 1, {"Gun Headshots", std::nullopt}},
      {999, 2, 1, {"Ability #999", "ability_999"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(damage_source_label(c.sid, c.kind, c.hero, items, &catalog), c.want) << c.sid << "/" << int(c.kind);
  EXPECT_EQ(damage_source_label(100, 2, 1, {}, nullptr), (DamageSourceLabel{"Ability #100", "ability_100"}));
}

// For id 0 the kind alone picks the colour, and kinds 0 and 200 share one grey. For other ids both
// count: id 1 with kind 1 differs from id 0 with kind 1.
TEST(DamagePillars, SourceColours) {
  const struct {
    uint32_t sid;
    uint8_t kind;
    Rgba want;
  } cases[] = {
      {0, 11, {0xE0, 0x5C, 0x3E}}, {0, 1, {0xC4, 0x83, 0x1D}}, {0, 2, {0x7B, 0x46, 0xB8}},
      {0, 3, {0x4B, 0x9A, 0x6E}},  {0, 0, {0x70, 0x78, 0x86}}, {0, 200, {0x70, 0x78, 0x86}},
      {1, 1, {0xA9, 0x47, 0xB8}},
  };
  for (const auto& c : cases) EXPECT_EQ(damage_source_color(c.sid, c.kind), c.want) << c.sid << "/" << int(c.kind);
  EXPECT_EQ(damage_kind_glyph(11), "\u2022");
  EXPECT_EQ(damage_kind_glyph(7), "S");
  // Different kinds of one source get different colours.
  EXPECT_NE(damage_source_color(5, 1), damage_source_color(5, 2));
}

TEST(BreakdownList, SourceRow) {
  const ScreenRect r{100, 50, 400, 72};
  const DamageSourceRow melee{.ability_id = 0, .damage = 1234, .hits = 3, .damage_type = 3};
  SourceRowLayout l = source_row_layout(r, melee, 2468, 1, {}, nullptr);
  EXPECT_EQ(l.meta.text, "x3 \u00b7 50%");
  EXPECT_EQ(l.damage.text, "1,234");
  EXPECT_EQ(l.name.text, "Melee");
  EXPECT_EQ(l.glyph.text, "M");
  EXPECT_TRUE(l.icon_keys.empty());
  ASSERT_TRUE(l.bar);
  // The bar may run from the left edge at 100 to U = 352, so a full one is 252 points long. 1,234
  // of 2,468 is half, which puts its end at 226.
  const float U = 400 - 48;
  EXPECT_FLOAT_EQ(l.bar->max_x, 100 + (U - 100) * 0.5f);
  EXPECT_FLOAT_EQ(l.meta.at[0], U - 4);
  // The middle dot counts as one character although it is two bytes in UTF-8: 8 times 6.2 is 49.6,
  // so the clip ends at 302.4.
  EXPECT_FLOAT_EQ(l.name_clip.max_x, U - 49.6f);  // "x3 · 50%" is 8 characters: 49.6 points

  // The whole total reaches U; a tiny share is 3 points wide; a share above the total is capped.
  EXPECT_FLOAT_EQ(source_row_layout(r, {.damage = 10, .hits = 1, .damage_type = 1}, 10, 0, {}, nullptr).bar->max_x, U);
  EXPECT_FLOAT_EQ(source_row_layout(r, {.damage = 1, .hits = 1, .damage_type = 1}, 1000, 0, {}, nullptr).bar->max_x, 103);
  EXPECT_FLOAT_EQ(source_row_layout(r, {.damage = 20, .hits = 1, .damage_type = 1}, 10, 0, {}, nullptr).bar->max_x, U);
  // A total of zero must not be divided by: the bar is left out and the share reads 0%, while the
  // hit count stays.
  const SourceRowLayout none = source_row_layout(r, {.damage = 5, .hits = 1, .damage_type = 1}, 0, 0, {}, nullptr);
  EXPECT_FALSE(none.bar);
  EXPECT_EQ(none.meta.text, "x1 \u00b7 0%");

  // Names are clipped by the room left of the meta text; an unknown ability tries both keys.
  const SourceRowLayout narrow = source_row_layout({0, 0, 120, 22}, {.ability_id = 77, .damage = 1, .hits = 1, .damage_type = 2},
                                                   1, 0, {}, nullptr);
  EXPECT_EQ(narrow.name.text, "Abi\u2026");
  // The label's own key comes first, then the item and ability keys made from the id, so
  // ability_77 stands twice.
  EXPECT_EQ(narrow.icon_keys, (std::vector<std::string>{"ability_77", "item_77", "ability_77"}));
}

TEST(BreakdownList, SourceRowPaintsTextureOrGlyph) {
  const SourceRowLayout l = source_row_layout({0, 0, 300, 22}, {.ability_id = 9, .damage = 5, .hits = 1, .damage_type = 2},
                                              10, 0, {}, nullptr);
  RecordingPainter without;
  paint_source_row(without, l, {});
  bool glyph = false;
  for (const PaintCall& c : without.calls) glyph |= c.kind == PaintCall::Kind::Text && c.text == "S";
  EXPECT_TRUE(glyph);
  RecordingPainter with;
  // Only item_9 has a texture here, so the painter has to go on past ability_9, the first key, to
  // find it.
  paint_source_row(with, l, {{"item_9", platform::TextureHandle{42, 8, 8}}});
  bool image = false;
  for (const PaintCall& c : with.calls) image |= c.kind == PaintCall::Kind::Image && c.texture == 42;
  EXPECT_TRUE(image);
}

}  // namespace
}  // namespace vv::ui::hud
