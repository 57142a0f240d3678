/*
 * Pins how hero, item and rank lists pass between JSON text, structs and cache files, and which
 * picture source a struct yields. Parsing is tested first on literal text, against either the
 * exact structs or the error message. The cache tests then write structs into a temporary folder
 * and read them back by path, where a parse error also carries the file path and position. The
 * last test does no parsing or file work: it builds structs directly and checks texture keys and
 * the fallback order among image fields. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <functional>

#include "src/records/asset_records.h"
#include "tests/support/records_test_util.h"

// Cases name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vv {
namespace {

using records_test::fails_with;
using testkit::TempDir;

TEST(AssetRecords, ReadTable) {
  // Only id and name are set, so comparing with it also proves that the other fields keep their
  // defaults. The rows capture it by reference, so it must outlive the loop at the end of the
  // test.
  HeroAsset bare_hero;
  bare_hero.id = 1;
  bare_hero.name = "A";
  struct Row {
    const char* doc;
    std::function<void(const std::string&)> check;
  };
  // Builds the check for one row. With a callback the read must succeed and the prefix is ignored,
  // which is why those rows pass ""; without one the read must fail with the given message. The
  // prefix is captured as a view, so it has to be a string literal or something else that outlives
  // the rows.
  auto heroes = [](std::string_view prefix, std::function<void(const std::vector<HeroAsset>&)> ok = {}) {
    return [=](const std::string& doc) {
      auto r = read_hero_assets(doc);
      if (ok) {
        // A failed ASSERT returns from this lambda only: the callback never touches a missing
        // value, and the remaining rows still run.
        ASSERT_TRUE(r) << r.error();
        ok(*r);
      } else {
        EXPECT_TRUE(fails_with(r, prefix));
      }
    };
  };
  auto items = [](std::string_view prefix, std::function<void(const std::vector<ItemAsset>&)> ok = {}) {
    return [=](const std::string& doc) {
      auto r = read_item_assets(doc);
      if (ok) {
        ASSERT_TRUE(r) << r.error();
        ok(*r);
      } else {
        EXPECT_TRUE(fails_with(r, prefix));
      }
    };
  };
  auto ranks = [](std::string_view prefix, std::function<void(const std::vector<RankAsset>&)> ok = {}) {
    return [=](const std::string& doc) {
      auto r = read_rank_assets(doc);
      if (ok) {
        ASSERT_TRUE(r) << r.error();
        ok(*r);
      } else {
        EXPECT_TRUE(fails_with(r, prefix));
      }
    };
  };
  // The rules the rows fix: a record may be an object or an array of values in field order; a
  // repeated key keeps its last value; numbers are not converted from strings, fractions or
  // negatives. Null is accepted where the field is optional, such as an item's cost, but refused
  // for plain strings and for the images object as a whole.
  const Row rows[] = {
      {R"([{"id":1,"name":"A"}])", heroes("", [&](auto& v) { EXPECT_EQ(v, std::vector{bare_hero}); })},
      {R"([{"id":1,"name":"A","images":{}}])", heroes("", [&](auto& v) { EXPECT_EQ(v, std::vector{bare_hero}); })},
      {R"([[1,"A"]])", heroes("", [&](auto& v) { EXPECT_EQ(v, std::vector{bare_hero}); })},
      {R"([{"id":1}])", heroes("missing field `name`")},
      {R"([{"id":1,"name":"A","images":null}])", heroes("invalid type: null, expected struct HeroImages")},
      {R"([{"id":1,"name":"A","images":["s","c"]}])",
       heroes("invalid length 2, expected struct HeroImages with 3 elements")},
      {R"([{"id":1,"name":"A","class_name":null}])", heroes("invalid type: null, expected a string")},
      {R"([{"id":1,"name":"A","models":{"hero_select":null}}])", heroes("invalid type: null, expected a string")},
      {R"([{"id":1,"name":"A","models":{"hero_select":"a","hero_select":"b"}}])",
       heroes("", [](auto& v) { EXPECT_EQ(v.at(0).models.at("hero_select"), "b"); })},
      {R"([{"id":1,"name":"A","images":{"icon_image_small":"s","minimap_image":null}}])", heroes("", [](auto& v) {
         // One image key is absent and another is null; both read as no value.
         EXPECT_EQ(v.at(0).images, (HeroImages{"s", std::nullopt, std::nullopt}));
       })},
      {R"([{"id":-1,"name":"A"}])", heroes("invalid value: integer `-1`, expected u32")},
      {"[]", heroes("", [](auto& v) { EXPECT_TRUE(v.empty()); })},
      {R"({"id":1,"name":"A"})", heroes("invalid type: map, expected a sequence")},
      {R"([{"id":1},{"id":2,"cost":null}])", items("", [](auto& v) {
         ASSERT_EQ(v.size(), 2u);
         EXPECT_EQ(v[0], ItemAsset{.id = 1});
         EXPECT_EQ(v[1], ItemAsset{.id = 2});
       })},
      {"[[1]]", items("", [](auto& v) { EXPECT_EQ(v, std::vector{ItemAsset{.id = 1}}); })},
      {R"([{"id":1,"cost":-5}])", items("invalid value: integer `-5`, expected u32")},
      {R"([{"id":1,"cost":12.5}])", items("invalid type: floating point `12.5`, expected u32")},
      {R"([{"id":1,"item_tier":"2"}])", items("invalid type: string \"2\", expected u32")},
      {R"([{"id":1,"type":null}])", items("invalid type: null, expected a string")},
      {R"([{"tier":3,"name":"Ritualist"}])",
       ranks("", [](auto& v) { EXPECT_EQ(v, (std::vector{RankAsset{.tier = 3, .name = "Ritualist"}})); })},
      {R"([{"color":"#fff"}])", ranks("missing field `tier`")},
      {R"([{"tier":0,"name":"U","images":{"small":5}}])", ranks("invalid type: integer `5`, expected a string")},
      {R"([{"tier":0,"name":"U","color":null}])", ranks("invalid type: null, expected a string")},
  };
  for (const auto& row : rows) {
    // The document text is the only label a row has, so it is traced to show which one failed.
    SCOPED_TRACE(row.doc);
    row.check(row.doc);
  }
}

TEST(AssetRecords, ItemWritesEveryKey) {
  auto items = read_item_assets(R"([{"id":1}])");
  ASSERT_TRUE(items) << items.error();
  // Unset strings are written as "" and unset optionals as null, so no key is left out. The reader
  // refuses null for type, so writing null there would make the output unreadable.
  EXPECT_EQ(serialize_item_assets(*items),
            R"([{"id":1,"name":"","type":"","item_slot_type":null,"item_tier":null,"cost":null,)"
            R"("shop_image":null,"shop_image_webp":null,"image":null}])");
  EXPECT_EQ(serialize_hero_assets({}), "[]");
}

TEST(AssetRecords, CacheFilesRoundTrip) {
  TempDir tmp;
  // The quotes in the name exercise escaping, and the gap between two set images shows that a
  // missing middle value does not shift its neighbours.
  HeroAsset hero{.id = 7,
                 .name = "Ann \"A\"",
                 .class_name = "hero_ann",
                 .player_selectable = true,
                 .images = {"s", std::nullopt, "m"},
                 .models = {{"hero_select", "https://assets.example/a.vmdl"}, {"b", "x"}}};
  ItemAsset item{.id = 9, .name = "Boots", .type = "upgrade", .item_slot_type = "vitality", .item_tier = 2,
                 .cost = 1600, .image = "i.png"};
  RankAsset rank{.tier = 0, .name = "Obscurus", .color = "#333333", .images = {{"small", "s.png"}}};
  const auto heroes_path = tmp.path() / kHeroAssetsCacheFile;
  const auto items_path = tmp.path() / kItemAssetsCacheFile;
  const auto ranks_path = tmp.path() / kRankAssetsCacheFile;
  // The second hero has only defaults, and its lower id comes last, so the comparison also catches
  // any sorting by id.
  const std::vector<HeroAsset> heroes{hero, HeroAsset{.id = 1, .name = "B"}};
  ASSERT_TRUE(write_hero_assets_cache(heroes_path, heroes));
  ASSERT_TRUE(write_item_assets_cache(items_path, std::vector{item}));
  ASSERT_TRUE(write_rank_assets_cache(ranks_path, std::vector{rank}));
  EXPECT_EQ(deserialize_hero_asset(heroes_path), heroes);
  EXPECT_EQ(deserialize_item_asset(items_path), std::vector{item});
  EXPECT_EQ(deserialize_rank_asset(ranks_path), std::vector{rank});
  // Compares the exact text, since a round trip alone would not notice a change of key order or
  // spacing.
  EXPECT_EQ(testkit::read_file(ranks_path),
            R"([{"tier":0,"name":"Obscurus","color":"#333333","images":{"small":"s.png"}}])");
}

TEST(AssetRecords, CacheFileFailures) {
  TempDir tmp;
  const auto path = tmp.path() / "heroes_v2.json";
  testkit::write_file(path, R"([{"id":1,"name":"A","images":null}])");
  auto r = deserialize_hero_asset(path);
  ASSERT_FALSE(r);
  // Column 33 is the last letter of null: the value fills columns 30 to 33, and the position is
  // where it ends. For the map below, the position is the opening brace, column 1.
  EXPECT_EQ(r.error(), "Failed parsing cache " + path.string() +
                           ": invalid type: null, expected struct HeroImages at line 1 column 33");
  testkit::write_file(path, "{}");
  r = deserialize_hero_asset(path);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed parsing cache " + path.string() + ": invalid type: map, expected a sequence at line 1 column 1");
  testkit::write_file(path, "[]");
  EXPECT_EQ(deserialize_rank_asset(path), std::vector<RankAsset>{});
  // The expected text stops after the colon, leaving the reason for the failed read unspecified.
  EXPECT_TRUE(fails_with(deserialize_item_asset(tmp.path() / "missing.json"),
                         "Failed reading cache " + (tmp.path() / "missing.json").string() + ": "));
}

TEST(AssetRecords, TextureSources) {
  EXPECT_EQ(hero_texture_key(7), "hero_7");
  EXPECT_EQ(hero_vertical_texture_key(7), "hero_vert_7");
  EXPECT_EQ(hero_minimap_texture_key(7), "hero_mm_7");
  EXPECT_EQ(item_texture_key(12), "item_12");
  EXPECT_EQ(rank_texture_key(5, 3), "rank_5_3");

  struct HeroRow {
    HeroImages images;
    std::optional<std::string> icon, vertical, minimap;
  };
  const std::optional<std::string> none;
  // Icon and vertical fall back to each other, while the minimap falls back to the first image but
  // not to the second: with only "c" set, the icon is "c" and the minimap has no source.
  const HeroRow hero_rows[] = {
      {{"s", "c", "m"}, "s", "c", "m"},
      {{none, "c", none}, "c", "c", none},
      {{"s", none, none}, "s", "s", "s"},
      {{"", "c", none}, "", "c", ""},  // a present empty first choice is the choice
      {{none, none, none}, none, none, none},
  };
  for (const auto& row : hero_rows) {
    EXPECT_EQ(hero_icon_source(row.images), row.icon);
    EXPECT_EQ(hero_vertical_source(row.images), row.vertical);
    EXPECT_EQ(hero_minimap_source(row.images), row.minimap);
  }

  struct ItemRow {
    ItemAsset item;
    std::optional<std::string> source;
  };
  // The order is shop_image, image, then shop_image_webp. Unlike the hero images, an empty string
  // counts as absent here: in the second row "" is skipped and "b" wins over "c".
  const ItemRow item_rows[] = {
      {{.shop_image = "a", .shop_image_webp = "c", .image = "b"}, "a"},
      {{.shop_image = "", .shop_image_webp = "c", .image = "b"}, "b"},
      {{.shop_image_webp = "c", .image = ""}, "c"},
      {{.shop_image = "", .shop_image_webp = ""}, none},
  };
  for (const auto& row : item_rows) EXPECT_EQ(item_icon_source(row.item), row.source);

  EXPECT_EQ(tier0_badge_source(RankAsset{.images = {{"small", "s"}, {"large", "l"}}}), "s");
  EXPECT_EQ(tier0_badge_source(RankAsset{.images = {{"large", "l"}}}), "l");
  EXPECT_EQ(tier0_badge_source(RankAsset{}), none);

  // Badges above tier 0: the rank's own subrank picture, small first; subrank 0 reads as 1 and
  // anything above 6 as 6.
  const RankAsset archon{.tier = 7,
                         .images = {{"small", "s"},
                                    {"small_subrank1", "s1"},
                                    {"small_subrank5", "s5"},
                                    {"large_subrank5", "l5"},
                                    {"large_subrank6", "l6"}}};
  // Subrank 5 has both sizes and takes the small one; 6 has only a large one. 9 is lowered to 6
  // and gives "l6" too. 3 has no picture of its own, so it falls back to the plain "small".
  const std::pair<uint32_t, std::optional<std::string>> badge_rows[] = {
      {0, "s1"}, {1, "s1"}, {5, "s5"}, {6, "l6"}, {9, "l6"}, {3, "s"}};
  for (const auto& [sub, want] : badge_rows) EXPECT_EQ(rank_badge_source(archon, sub), want) << sub;
  EXPECT_EQ(rank_badge_source(RankAsset{.tier = 7}, 2), none);
  // Tier 0 ignores the subrank: "small_subrank1" is present and matches, yet the plain "small" is
  // chosen.
  EXPECT_EQ(rank_badge_source(RankAsset{.tier = 0, .images = {{"small", "s"}, {"small_subrank1", "x"}}}, 1), "s");
}

}  // namespace
}  // namespace vv
