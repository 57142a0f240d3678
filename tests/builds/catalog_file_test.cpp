/*
 * Checks that a catalog survives the trip to its JSON file and back. One small catalog is built
 * from raw API texts and compared with an exact golden text, and a fuller one is made by hand with
 * values that are hard to write or read. The indexes are not part of the file, so a reader has to
 * rebuild them before lookups work. The last test feeds whole texts to the parser to fix which
 * departures from the written form are accepted.
 */
#include "src/builds/catalog/catalog_file.h"

#include <gtest/gtest.h>

#include <cmath>

#include "src/builds/catalog/catalog_builder.h"
#include "tests/support/records_test_util.h"

namespace vv {
namespace {

using testkit::write_file;
using testkit::read_file;
using testkit::TempDir;

const AssetUrlBases kBases{"https://api-assets.test/", "https://bucket.test/"};

// The second record is an ability, so it appears in the golden text under the hero whose
// signature1 names it, not among the shop items.
constexpr std::string_view kItems =
    R"([{"id":101,"class_name":"upgrade_alpha","name":"Alpha","type":"upgrade","shopable":true,"cost":800,)"
    R"("item_slot_type":"weapon","tooltip_sections":[{"section_type":"innate","section_attributes":[{"properties":)"
    R"(["BonusHealth"],"elevated_properties":[],"important_properties":[]}]}],"properties":{"BonusHealth":{"value":50}}},)"
    R"({"id":201,"class_name":"ability_zap","name":"Zap","type":"ability"}])";
constexpr std::string_view kHeroes =
    R"([{"id":7,"class_name":"hero_test","name":"Tester","player_selectable":true,"items":{"signature1":"ability_zap"}}])";
constexpr std::string_view kTags = R"([{"id":3,"class_name":"tag_fast","label":"Fast","icon":""}])";

// This fixes key order, the absence of blanks and the number forms: floats keep a decimal point,
// as in 50.0, integers have none, and 0.15 is written in short form although a float can't hold it
// exactly. The raw hero gives no stats, so these are the defaults.
constexpr std::string_view kGolden =
    R"({"items":[{"id":101,"class_name":"upgrade_alpha","name":"Alpha","slot":"Weapon","tier":1,"cost":800,)"
    R"("is_active":false,"imbue":null,"image_url":"","description":"","stats":[{"key":"BonusHealth","label":)"
    R"("Bonus Health","value":50.0,"postfix":"","innate":true,"important":true,"scale":null}],"component_items":[]}],)"
    R"("heroes":[{"id":7,"name":"Tester","class_name":"hero_test","icon_url":"","card_url":"","base_max_health":550.0,)"
    R"("base_move_speed":6.5,"base_sprint_speed":1.0,"base_health_regen":2.0,"base_stamina":3.0,)"
    R"("base_bullet_resist":0.0,"base_spirit_resist":0.0,"weapon_bullet_damage":10.0,"weapon_bullets":1,)"
    R"("weapon_clip_size":20,"weapon_cycle_time":0.15,"boon_health":0.0,"boon_bullet_damage":0.0,)"
    R"("boon_tech_power":0.0,"boon_bullet_resist":0.0,"boon_spirit_resist":0.0,"spirit_to_bullet_armor_scale":0.0,)"
    R"("spirit_to_spirit_armor_scale":0.0,"level_required_gold":[],"abilities":[{"id":201,"class_name":"ability_zap",)"
    R"("name":"Zap","image_url":"","description":"","stats":[],"tier_upgrades":[]}]}],)"
    R"("tags":[{"id":3,"class_name":"tag_fast","label":"Fast","icon_url":""}]})";

BuildsCatalog small_catalog() {
  return build_builds_catalog(read_raw_api_items(kItems).value(), read_raw_api_heroes(kHeroes).value(),
                              read_raw_api_build_tags(kTags).value(), kBases);
}

// The indexes are left empty on purpose, so the result of a read can be compared with it directly.
// It mixes quotes, line breaks, a non-ASCII letter, very small and large floats, the largest
// 32-bit number and entries left at their defaults.
BuildsCatalog full_catalog() {
  BuildsCatalog c;
  ItemStatEntry stat{"BonusHealth", "Bonus \"Health\"\n", 0.1f, "%", true, false,
                     StatScaleSpec{"scale_function_tech_damage", "ETechPower", 1.5f, {"ETechPower", "x"}}};
  c.items.push_back({101, "upgrade_alpha", "Alpha \u00E9", ItemSlot::Vitality, 4, 6400, true, "imbue text",
                     "https://bucket.test/assets-api-res/a.png", "line 1\nline 2", {stat, ItemStatEntry{}},
                     {"upgrade_beta", "upgrade_gamma"}});
  c.items.push_back(ShopItem{});
  HeroCatalogEntry h;
  h.id = 7;
  h.name = "Tester";
  h.class_name = "hero_test";
  h.icon_url = "i";
  h.card_url = "c";
  h.base_max_health = 620.5f;
  h.base_move_speed = 7.1f;
  h.weapon_bullets = 3;
  h.weapon_clip_size = 30;
  h.weapon_cycle_time = 1e-7f;
  h.boon_health = 3.4e12f;
  h.spirit_to_spirit_armor_scale = -0.25f;
  h.level_required_gold = {{1, 0}, {2, 500}, {4294967295u, 4294967295u}};
  HeroAbility a;
  a.id = 201;
  a.class_name = "ability_zap";
  a.name = "Zap";
  a.stats = {stat};
  a.tier_upgrades = {{1, 1, {"+1 Damage"}}, {3, 5, {"-2.5s Cooldown", "x"}}};
  h.abilities = {a, HeroAbility{}};
  c.heroes = {h};
  c.tags = {{3, "tag_fast", "Fast", "u"}, {4, "", "\x01\t", ""}};
  return c;
}

TEST(CatalogFile, GoldenFile) {
  TempDir dir;
  // The folder "sub" does not exist yet, so writing must create it.
  const auto path = dir.path() / "sub" / std::string(kBuildsCatalogFileName);
  const BuildsCatalog catalog = small_catalog();
  ASSERT_TRUE(write_builds_catalog(path, catalog));
  const std::string text = read_file(path);
  EXPECT_EQ(text, kGolden);
  // The text equals kGolden by now, so this fixes the length of the golden text itself and catches
  // an edit made to both sides.
  EXPECT_EQ(text.size(), 1065u);

  auto back = read_builds_catalog(path);
  ASSERT_TRUE(back) << back.error();
  EXPECT_TRUE(back->items_by_id.empty());
  rebuild_catalog_indexes(*back);
  EXPECT_EQ(*back, catalog);  // lists and the rebuilt indexes
}

TEST(CatalogFile, EveryFieldReadsBack) {
  TempDir dir;
  const auto path = dir.path() / std::string(kBuildsCatalogFileName);
  BuildsCatalog catalog = full_catalog();
  ASSERT_TRUE(write_builds_catalog(path, catalog));
  auto back = read_builds_catalog(path);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, catalog);
  // Writing the read catalog again must give the same bytes, which shows that the float texts are
  // stable.
  EXPECT_EQ(format_builds_catalog(*back), read_file(path));
  EXPECT_NE(read_file(path).find(R"("label":"Bonus \"Health\"\n")"), std::string::npos);
  EXPECT_NE(read_file(path).find(R"("label":"\u0001\t")"), std::string::npos);

  // A non-finite float is written 0.0, so the file still reads.
  catalog.heroes[0].base_stamina = std::nanf("");
  // JSON has no form for infinity or NaN. The fields are checked one by one, because the read
  // catalog no longer equals the one written.
  catalog.items[0].stats[0].value = INFINITY;
  ASSERT_TRUE(write_builds_catalog(path, catalog));
  back = read_builds_catalog(path);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->heroes[0].base_stamina, 0.0f);
  EXPECT_EQ(back->items[0].stats[0].value, 0.0f);
}

TEST(CatalogFile, WholeFileRules) {
  const std::string golden(kGolden);
  // Without its braces the golden text can follow another member. An unknown member before it is
  // skipped, while an empty items list before it makes items occur twice, which is an error.
  const std::string body = golden.substr(1, golden.size() - 2);  // members without the braces
  const struct {
    const char* name;
    std::string text;
    std::string error_part;  // empty: reads
  } cases[] = {
      {"extra top-level key", R"({"version":[1,{"a":null}],)" + body + "}", ""},
      {"trailing whitespace", golden + " \n\t\r\n", ""},
      {"keys in another order", R"({"tags":[],"heroes":[],"items":[]})", ""},
      {"array form", "[[],[],[]]", ""},
      {"empty", "", "EOF while parsing a value"},
      {"invalid UTF-8", R"({"items":[],"heroes":[],"tags":[{"id":1,"class_name":")" "\xFF" R"(","label":"","icon_url":""}]})", "invalid unicode code point"},
      {"items twice", R"({"items":[],)" + body + "}", "duplicate field `items`"},
      {"no tags", R"({"items":[],"heroes":[]})", "missing field `tags`"},
      {"text after the object", golden + " x", "trailing characters"},
      {"null list", R"({"items":null,"heroes":[],"tags":[]})", "invalid type: null, expected a sequence"},
      {"tag without icon_url", R"({"items":[],"heroes":[],"tags":[{"id":1,"class_name":"","label":"a"}]})",
       "missing field `icon_url`"},
  };
  // An array in field order is as good as an object, and key order is free, but each of the three
  // lists must be there and must not be null.
  for (const auto& c : cases) {
    auto r = parse_builds_catalog(c.text);
    if (c.error_part.empty()) {
      // The streamed part is evaluated only when the check fails, so error() is not called on a
      // successful read.
      EXPECT_TRUE(r) << c.name << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.name << ": " << r.error();
    }
  }

  TempDir dir;
  const auto path = dir.path() / "bad.json";
  write_file(path, "\xFF");
  auto r = read_builds_catalog(path);
  ASSERT_FALSE(r);
  // rfind with position 0 can match just at the start, so this asks for a prefix: the file error
  // must name the path before the parser's message.
  EXPECT_EQ(r.error().rfind("Failed reading cache " + path.string() + ": ", 0), 0u) << r.error();
}

}  // namespace
}  // namespace vv
