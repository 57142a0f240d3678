/*
 * Checks how item names and image paths become lookup keys, and how roster rows use those keys to
 * find item ids. Text is normalized and image paths are cut to their stem, each item yields an
 * ordered list of keys, and the index maps a key to the first item that brought it. Roster names
 * are then resolved through that index into the row's item_ids.
 */
#include <gtest/gtest.h>

#include "src/backend/asset_name_index.h"

namespace vv {
namespace {

TEST(AssetNames, TextFunctions) {
  EXPECT_EQ(normalize_asset_name("  Healing Rite "), "healing_rite");
  EXPECT_EQ(normalize_asset_name("#Citadel's Edge"), "citadel_s_edge");
  // Characters are replaced one for one, so two spaces give two underscores.
  EXPECT_EQ(normalize_asset_name("a.b-c  d"), "a_b_c__d");
  // The folder part ends at the last slash of either kind and the extension is cut. A "_psd" stem
  // gives two results, the full one first. Blank input gives one empty string, not an empty list.
  struct Case {
    const char* in;
    std::vector<std::string> want;
  } cases[] = {
      {"images/upgrades/mods_vitality/healing_booster_psd.png", {"healing_booster_psd", "healing_booster"}},
      {"images\\items\\Big_Bang.vtex_c\")", {"big_bang"}},
      {"icon.webp", {"icon"}},
      {".png", {""}},
      {"folder/", {""}},
      {"   ", {""}},
      {"_psd", {"_psd", ""}},
      {"x.vtex", {"x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_image_suffix(c.in), c.want) << c.in;
}

TEST(AssetNames, KeysOfAnItemInInsertionOrder) {
  ItemAsset burst{.id = 7, .name = "Mystic Burst"};
  EXPECT_EQ(asset_name_keys(7, burst), (std::vector<std::string>{"7", "mystic burst", "upgrade_mystic_burst",
                                                                 "citadel_ability_mystic_burst", "mystic_burst"}));
  // The image adds three keys for each of its two stems, so 5 + 2 * 3 = 11. Repeats such as
  // "mystic_burst" stay in the list; the index sorts them out.
  burst.image = "images/mods_spirit/mystic_burst_psd.vtex_c";
  EXPECT_EQ(asset_name_keys(7, burst),
            (std::vector<std::string>{"7", "mystic burst", "upgrade_mystic_burst", "citadel_ability_mystic_burst",
                                      "mystic_burst", "upgrade_mystic_burst_psd", "item_mystic_burst_psd",
                                      "mystic_burst_psd", "upgrade_mystic_burst", "item_mystic_burst", "mystic_burst"}));
  // This name already starts with "Upgrade_" and adds no keys, nor does the blank image, which
  // leaves the id alone.
  ItemAsset upgrade{.id = 9, .name = "Upgrade_Magic_Shield", .shop_image = "   "};
  EXPECT_EQ(asset_name_keys(9, upgrade), (std::vector<std::string>{"9"}));
}

TEST(AssetNames, FirstInsertionWins) {
  ItemTable items{{7, {.id = 7, .name = "Mystic Burst"}}, {8, {.id = 8, .name = "Other", .image = "x/mystic_burst.png"}}};
  const auto index = build_asset_name_index(items);
  EXPECT_EQ(index.at("8"), 8u);
  // The "item_" form comes from images, and only item 8 has one, so this holds in whatever order
  // the table is visited.
  EXPECT_EQ(index.at("item_mystic_burst"), 8u);
  EXPECT_EQ(index.at("other"), 8u);
  // "mystic_burst" comes from both; whichever item is visited first keeps it.
  EXPECT_TRUE(index.at("mystic_burst") == 7u || index.at("mystic_burst") == 8u);
}

TEST(AssetNames, RosterResolution) {
  ItemTable items{{7, {.id = 7, .name = "Mystic Burst"}}, {9, {.id = 9, .name = "Healing Rite"}},
                  {42, {.id = 42, .name = "Answer"}}};
  const auto index = build_asset_name_index(items);
  // "+42" and "042" are not keys but still read as the number 42. "-42" and 4294967296, one past
  // the uint32_t range, do not, and when no name resolves the earlier ids stay. Two spellings of
  // item 7 give a single 7.
  struct Case {
    std::vector<std::string> names;
    std::vector<uint32_t> before;
    std::vector<uint32_t> want;
  } cases[] = {
      {{"#Citadel_Mystic_Burst"}, {}, {7}},
      {{"42"}, {}, {42}},
      {{"+42"}, {}, {42}},
      {{"042"}, {}, {42}},
      {{"-42"}, {1}, {1}},
      {{"4294967296"}, {1}, {1}},
      {{"Mystic Burst", "healing rite", "mystic_burst"}, {}, {7, 9}},
      {{"nothing", "  "}, {3, 4}, {3, 4}},
      {{"upgrade_mystic_burst"}, {}, {7}},
      {{"images/x/healing_rite_psd.vtex_c"}, {}, {9}},
  };
  for (const auto& c : cases) {
    LogWatcherState s = default_log_watcher_state();
    RosterEntry row;
    row.items = c.names;
    row.item_ids = c.before;
    s.enemy.push_back(row);
    index_item_names(s, index);
    EXPECT_EQ(s.enemy[0].item_ids, c.want) << c.names[0];
  }
  LogWatcherState s = default_log_watcher_state();
  RosterEntry row;
  // "7" could be read as a number, yet without an index it is not turned into an id.
  row.items = {"7"};
  s.friendly.push_back(row);
  index_item_names(s, {});
  EXPECT_TRUE(s.friendly[0].item_ids.empty()) << "an empty index changes nothing";
}

}  // namespace
}  // namespace vv
