// Damage source names and colours, and the source rows of the breakdown list.
#include <gtest/gtest.h>

#include "src/ui/replays/hud/breakdown_list.h"
#include "src/ui/replays/hud/damage_pillars.h"
#include "tests/ui_replays/view_fixtures.h"

namespace vv::ui::hud {
namespace {

// Checks how one damage source becomes text, colour and geometry, from its label up to list rows,
// stacked pillars and actor rows. The layout functions return plain data that can be compared
// directly; only the source row is also painted, into a RecordingPainter. The catalog built here
// feeds the label cases and is made for clashes: both heroes own an ability 100, and item id 301
// maps to an index past the end of the item list. The by-id maps hold positions in the lists, so
// they must follow the order in which the lists are filled.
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

TEST(DamagePillars, SourceLabels) {
  const BuildsCatalog catalog = small_catalog();
  // 301 can be named only from here, while 300 is also in the catalog and shows which of the two
  // names wins.
  const std::map<uint32_t, ItemAsset> items{{301, ItemAsset{.id = 301, .name = "Extra Regen"}},
                                            {300, ItemAsset{.id = 300, .name = "asset name"}}};
  // A label is a name and an optional icon key. Source id 0 has no entry to look up and takes the
  // name of its damage kind. An id found nowhere does the same, except for kind 2, which keeps its
  // number as "Ability #999" and still gets a key.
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
  // With neither assets nor a catalog, the number is all that is left to show.
  EXPECT_EQ(damage_source_label(100, 2, 1, {}, nullptr), (DamageSourceLabel{"Ability #100", "ability_100"}));
}

TEST(DamagePillars, SourceColours) {
  // Id 0 takes a fixed colour per kind, and kinds without one, such as 0 and 200, share a grey.
  // Other ids get a colour that depends on both id and kind.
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
  // 1234 of 2468 is the 50% in the meta text.
  SourceRowLayout l = source_row_layout(r, melee, 2468, 1, {}, nullptr);
  EXPECT_EQ(l.meta.text, "x3 \u00b7 50%");
  EXPECT_EQ(l.damage.text, "1,234");
  EXPECT_EQ(l.name.text, "Melee");
  EXPECT_EQ(l.glyph.text, "M");
  // Source id 0 stands for no item or ability, so there is no icon to look for and the glyph is
  // drawn.
  EXPECT_TRUE(l.icon_keys.empty());
  ASSERT_TRUE(l.bar);
  // The right 48 points of the row are kept free of the bar; U is 352.
  const float U = 400 - 48;
  // Half of the 252 points between 100 and U, so the bar ends at 226.
  EXPECT_FLOAT_EQ(l.bar->max_x, 100 + (U - 100) * 0.5f);
  EXPECT_FLOAT_EQ(l.meta.at[0], U - 4);
  EXPECT_FLOAT_EQ(l.name_clip.max_x, U - 49.6f);  // "x3 · 50%" is 8 characters: 49.6 points

  // The whole total reaches U; a tiny share is 3 points wide; a share above the total is capped.
  EXPECT_FLOAT_EQ(source_row_layout(r, {.damage = 10, .hits = 1, .damage_type = 1}, 10, 0, {}, nullptr).bar->max_x, U);
  EXPECT_FLOAT_EQ(source_row_layout(r, {.damage = 1, .hits = 1, .damage_type = 1}, 1000, 0, {}, nullptr).bar->max_x, 103);
  EXPECT_FLOAT_EQ(source_row_layout(r, {.damage = 20, .hits = 1, .damage_type = 1}, 10, 0, {}, nullptr).bar->max_x, U);
  // A total of 0 must not be divided by: the bar is left out and the share reads 0%.
  const SourceRowLayout none = source_row_layout(r, {.damage = 5, .hits = 1, .damage_type = 1}, 0, 0, {}, nullptr);
  EXPECT_FALSE(none.bar);
  EXPECT_EQ(none.meta.text, "x1 \u00b7 0%");

  // Names are clipped by the room left of the meta text; an unknown ability tries both keys.
  const SourceRowLayout narrow = source_row_layout({0, 0, 120, 22}, {.ability_id = 77, .damage = 1, .hits = 1, .damage_type = 2},
                                                   1, 0, {}, nullptr);
  EXPECT_EQ(narrow.name.text, "Abi\u2026");
  // Keys are tried in order, so the repeated one only looks up the same texture again.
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
  // There is no texture for ability_9, so the painter has to go on to the next key, item_9.
  paint_source_row(with, l, {{"item_9", platform::TextureHandle{42, 8, 8}}});
  bool image = false;
  for (const PaintCall& c : with.calls) image |= c.kind == PaintCall::Kind::Image && c.texture == 42;
  EXPECT_TRUE(image);
}

// Makes a source row with one hit of kind 1 unless told otherwise; fields not set here keep their
// defaults.
DamageSourceRow src(uint32_t id, uint32_t damage, uint8_t type = 1, uint32_t hits = 1) {
  DamageSourceRow r;
  r.ability_id = id;
  r.damage = damage;
  r.damage_type = type;
  r.hits = hits;
  return r;
}

std::vector<float> heights(const PillarLayout& l) {
  std::vector<float> out;
  for (const PillarBlock& b : l.blocks) out.push_back(b.rect.max_y - b.rect.min_y);
  return out;
}

TEST(DamagePillars, BlockHeights) {
  const ScreenRect r{0, 0, 100, 150};
  const std::vector<DamageSourceRow> three{src(1, 70), src(2, 20), src(3, 10)};
  // The first 100 is the column's own total and the second the chart's scale. Equal, they let the
  // column fill all 150 points, and the shares of 70, 20 and 10 give 105, 30 and 15.
  EXPECT_EQ(heights(pillar_layout(r, three, 100, 100, 0, {}, nullptr, {})), (std::vector<float>{105, 30, 15}));
  // Against a ten times larger scale the column is 15 points; a tiny share is still 4.
  EXPECT_FLOAT_EQ(pillar_layout(r, {src(1, 100)}, 100, 1000, 0, {}, nullptr, {}).blocks.back().rect.max_y, 15);
  EXPECT_FLOAT_EQ(pillar_layout(r, {src(1, 1)}, 1, 1000000, 0, {}, nullptr, {}).blocks.back().rect.max_y, 4);
  // Many 1-damage sources: each at least 2 points, none past 0.8 points before the end.
  std::vector<DamageSourceRow> many;
  // An even share would be 150 / 500 = 0.3 points. Raised to 2 each, only about 75 blocks fit and
  // the remaining sources are dropped.
  for (uint32_t i = 0; i < 500; ++i) many.push_back(src(i + 1, 1));
  const PillarLayout m = pillar_layout(r, many, 500, 500, 0, {}, nullptr, {});
  for (float h : heights(m)) EXPECT_GE(h, 2.0f);
  EXPECT_LE(m.blocks.back().rect.max_y, 150);
  EXPECT_LT(m.blocks.size(), 80u);
  // A small last source takes what remains of the column, at least 2 points, never past the bottom.
  const PillarLayout last = pillar_layout(r, {src(1, 98), src(2, 2)}, 100, 200, 0, {}, nullptr, {});
  // The column is 100 / 200 of 150, so 75 points, and the first block takes 98% of it: 73.5. The
  // 1.5 points left are raised to 2, which ends at 75.5, past the column but inside the rectangle.
  EXPECT_FLOAT_EQ(last.blocks.back().rect.min_y, 73.5f);
  EXPECT_FLOAT_EQ(last.blocks.back().rect.max_y, 75.5f);
  const PillarLayout full = pillar_layout({0, 0, 100, 74.5f}, {src(1, 98), src(2, 2)}, 100, 100, 0, {}, nullptr, {});
  // Here the column fills the rectangle. The first block ends at 73.01, and a minimum of 2 would
  // reach 75.01, so the bottom edge wins.
  EXPECT_FLOAT_EQ(full.blocks.back().rect.max_y, 74.5f);
  // Nothing for an empty list, a zero own total or a flat chart.
  EXPECT_TRUE(pillar_layout(r, {}, 100, 100, 0, {}, nullptr, {}).blocks.empty());
  EXPECT_TRUE(pillar_layout(r, three, 0, 100, 0, {}, nullptr, {}).blocks.empty());
  // A chart 3 points high is too flat for blocks.
  EXPECT_TRUE(pillar_layout({0, 0, 100, 3}, three, 100, 100, 0, {}, nullptr, {}).blocks.empty());
}

TEST(DamagePillars, HoverAndTexts) {
  const PillarLayout l = pillar_layout({0, 0, 100, 150}, {src(0, 1234, 3, 3), src(0, 1234, 1, 2)}, 2468, 2468, 0, {}, nullptr, {});
  // The hover text gives the share with one decimal, while the text in a block rounds to whole
  // percent.
  EXPECT_EQ(l.blocks[0].hover, "Melee\n1,234 damage (50.0% \u00b7 3 hits)");
  // 40 points wide: no texts, hover texts still there.
  const PillarLayout thin = pillar_layout({0, 0, 40, 150}, {src(0, 10, 3)}, 10, 10, 0, {}, nullptr, {});
  EXPECT_TRUE(thin.blocks[0].texts.empty());
  EXPECT_FALSE(thin.blocks[0].hover.empty());
  // 100 wide: a 40-point block has icon, damage and name; 50 points add the share.
  const auto block = [](float h) {
    return pillar_layout({0, 0, 100, 100}, {src(0, static_cast<uint32_t>(h), 3), src(0, 100 - static_cast<uint32_t>(h), 1)}, 100,
                         100, 0, {}, nullptr, {})
        .blocks[0];
  };
  const PillarBlock b40 = block(40);
  EXPECT_TRUE(b40.icon_placeholder);
  ASSERT_EQ(b40.texts.size(), 2u);
  EXPECT_EQ(b40.texts[0].text, "40");
  EXPECT_EQ(b40.texts[1].text, "MELEE");
  const PillarBlock b50 = block(50);
  ASSERT_EQ(b50.texts.size(), 3u);
  EXPECT_EQ(b50.texts[2].text, "50%");
}

TEST(DamagePillars, PlayerColumn) {
  const PlayerColumnLayout c = player_column_layout({10, 20}, 70, 300, 50, {5, 17, "kenji"}, 1234567, {0xE5, 0xA3, 0x2E}, {}, nullptr);
  EXPECT_EQ(c.portrait_hover, "kenji (Hero 17)\nHero Damage: 1,234,567");
  EXPECT_EQ(c.name.text, "KENJI");
  EXPECT_EQ(c.total_text.text, "1,234,567");
  EXPECT_FLOAT_EQ(c.total_text.size, 13);
  // The 50 given for the portrait and a further 44 points come off the height of 300, leaving 206
  // for the pillars.
  EXPECT_FLOAT_EQ(c.pillars.height(), 300 - (50 + 44));
  EXPECT_FLOAT_EQ(c.name_plate.min_y, 20 + 50 + 2);
}

TEST(BreakdownList, PlanAndTexts) {
  DamageWindow empty;
  // true asks for damage dealt and false, further down, for damage taken; only the first has the
  // hero block.
  const BreakdownListPlan out = breakdown_list_plan(true, empty);
  EXPECT_TRUE(out.hero_block);
  EXPECT_FALSE(out.hero_pillars);
  EXPECT_EQ(out.to_heroes, "0 to heroes");
  EXPECT_EQ(out.source_rows, 0u);
  EXPECT_TRUE(out.actor_heading.empty());
  EXPECT_EQ(out.footer, "Total Damage: 0");
  EXPECT_STREQ(kNoHeroDamage, "No hero damage recorded in selected window.");
  EXPECT_STREQ(kNoDamage, "No damage recorded in selected window.");
  // The Weapon entry stays even at 0, so the legend is never empty; the other kinds appear only
  // with damage.
  const std::vector<HudText> legend = type_legend(0, 0, 0, 0, 0);
  ASSERT_EQ(legend.size(), 1u);
  EXPECT_EQ(legend[0].text, "\u25a0 Weapon 0");
  EXPECT_TRUE(type_bar_segments({0, 0, 100, 7}, 0, 0, 0, 0, 0).empty());

  DamageWindow t;
  // Twelve sources go in and eight rows come out, the most that the plan lists.
  for (uint32_t i = 0; i < 12; ++i) t.incoming_by_source.push_back(src(i + 1, 100 - i));
  t.attackers = {DamagePartyRow{50, 1, 0, 5}};
  // The sources add up to 1134, so the footer's 1,000 shows that it prints this field and not a
  // sum of the rows.
  t.incoming_total = 1000;
  const BreakdownListPlan in = breakdown_list_plan(false, t);
  EXPECT_FALSE(in.hero_block);
  EXPECT_EQ(in.source_rows, 8u);
  EXPECT_EQ(in.actor_heading, "ATTACKERS");
  EXPECT_EQ(in.footer, "Total Damage: 1,000");
}

TEST(BreakdownList, TypeBar) {
  // 70/20/10 of a 100-point bar; the direction total widens the sum.
  const auto s = type_bar_segments({0, 0, 100, 7}, 70, 20, 0, 10, 0);
  // The third amount is 0 and gets no segment, so the fourth becomes s[2].
  ASSERT_EQ(s.size(), 3u);
  EXPECT_FLOAT_EQ(s[0].rect.max_x, 70);
  EXPECT_FLOAT_EQ(s[1].rect.max_x, 90);
  EXPECT_EQ(s[2].color, (Rgba{0x70, 0x78, 0x86}));
  // The sum is only 50, but the direction total of 200 is larger and is used instead: 50 / 200 of
  // 100 points is 25.
  EXPECT_FLOAT_EQ(type_bar_segments({0, 0, 100, 7}, 50, 0, 0, 0, 200)[0].rect.max_x, 25);
  const auto legend = type_legend(1234, 0, 5, 9, 0);
  // The fourth amount, 9, has a segment in the bar but no entry in the legend.
  ASSERT_EQ(legend.size(), 2u);
  EXPECT_EQ(legend[0].text, "\u25a0 Weapon 1,234");
  EXPECT_EQ(legend[1].text, "\u25a0 Melee 5");
}

TEST(BreakdownList, ActorRows) {
  testkit::TimelineBuilder b = test::six_player_match(1);
  const ReplayTimeline t = b.build();
  const ScreenRect r{0, 0, 300, 18};
  // A party row is damage, hits, party kind and slot. Slot 11 is beyond the six players, so the
  // label falls back to the number, with a fallback colour and no icon.
  const ActorRowLayout missing = actor_row_layout(r, DamagePartyRow{10, 1, 0, 5 + 6}, 40, t, {}, nullptr);
  EXPECT_EQ(missing.label.text, "Player #11");
  EXPECT_EQ(missing.color, (Rgba{0xF4, 0xD6, 0xDA}));
  EXPECT_FALSE(missing.icon_key);
  const ActorRowLayout hero = actor_row_layout(r, DamagePartyRow{10, 1, 0, 3}, 40, t, {}, nullptr);
  EXPECT_EQ(hero.label.text, "Dune (Hero 13)");
  EXPECT_EQ(hero.color, (Rgba{0x4B, 0x7B, 0xC2}));
  EXPECT_EQ(hero.icon_key, "hero_13");
  // 10 of the 40 passed as total; with a total of 0, as for the troopers below, the share reads
  // 0%.
  EXPECT_EQ(hero.amount.text, "10 (25%)");
  const ActorRowLayout troopers = actor_row_layout(r, DamagePartyRow{10, 1, 1, 0}, 0, t, {}, nullptr);
  EXPECT_EQ(troopers.label.text, "Troopers");
  EXPECT_EQ(troopers.amount.text, "10 (0%)");
  EXPECT_EQ(actor_row_layout(r, DamagePartyRow{1, 1, 4, 0}, 1, t, {}, nullptr).label.text, "Mid Boss");
}

}  // namespace
}  // namespace vv::ui::hud
