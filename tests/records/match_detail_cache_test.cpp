/*
 * Checks the two JSON cache files kept for a match: the detail record with its players, and the
 * smaller row extra. Each is saved to a temporary directory, compared byte for byte with the
 * expected text, and read back for equality. Hand-written documents then show which fields may be
 * left out and which error text a bad one gives. The records use optionals for what is not known,
 * and these are written as null.
 */
#include <gtest/gtest.h>

#include "src/records/match_detail_cache.h"
#include "tests/support/records_test_util.h"

// Cases name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vv {
namespace {

using records_test::fails_with;
using testkit::TempDir;

// The object is left open: its closing brace is missing so that a test can append the item lists
// or close it at once. The values match a CachedMatchPlayer with just account 3 and the name Ann
// set, and the key order is the one the writer uses.
constexpr const char* kPlayer =
    R"({"account_id":3,"name":"Ann","player_slot":0,"team":0,"hero_id":0,"kills":0,"deaths":0,"assists":0,)"
    R"("net_worth":0,"level":0,"player_damage":0,"objective_damage":0,"healing_done":0)";

TEST(DetailCache, DetailWritesExactlyAndReadsBack) {
  TempDir tmp;
  const CachedMatchDetail one{9, 65, 0, {CachedMatchPlayer{.account_id = 3, .name = "Ann"}}};
  const auto path = match_detail_cache_path(tmp.path(), 9);
  EXPECT_EQ(path, tmp.path() / "cache/matches/detail_v2_9.json");
  // The test itself never creates the cache/matches folder under the temporary directory, and the
  // save must succeed all the same.
  ASSERT_TRUE(save_cached_match_detail(path, one));
  EXPECT_EQ(testkit::read_file(path),
            std::string(R"({"match_id":9,"duration_s":65,"winning_team":0,"players":[)") + kPlayer +
                R"(,"end_items":[],"purchases":[]}]})");
  EXPECT_EQ(deserialize_cached_match_detail(path), one);

  // Wide match ids, empty rosters and item lists survive a round trip.
  CachedMatchDetail wide{4294967296000ull, 1, 1, {}};
  // The id is 1000 times 2^32, so its low 32 bits are all zero and a cut to 32 bits anywhere on
  // the way would give 0. The save also replaces the file written before at the same path.
  ASSERT_TRUE(save_cached_match_detail(path, wide));
  EXPECT_NE(testkit::read_file(path).find(R"("players":[])"), std::string::npos);
  EXPECT_EQ(deserialize_cached_match_detail(path), wide);
  wide.players = {CachedMatchPlayer{.account_id = 4, .name = "Dee", .team = 1, .end_items = {1, 2},
                                    .purchases = {{1, 30, 0}, {7, 90, 0}}},  // 7: a newer patch's
                  CachedMatchPlayer{.account_id = 5}};  // a name not known yet
  ASSERT_TRUE(save_cached_match_detail(path, wide));
  EXPECT_EQ(deserialize_cached_match_detail(path), wide);

  // Files of earlier versions wrote "Player {account}" for a name that did not come: it reads as
  // not known; the same text of another account is a name.
  wide.players = {CachedMatchPlayer{.account_id = 4, .name = "Player 4"}, CachedMatchPlayer{.account_id = 6, .name = "Player 4"}};
  ASSERT_TRUE(save_cached_match_detail(path, wide));
  const Result<CachedMatchDetail> old = deserialize_cached_match_detail(path);
  ASSERT_TRUE(old) << old.error();
  EXPECT_FALSE(old->players[0].name);
  EXPECT_EQ(old->players[1].name, "Player 4");
}

TEST(DetailCache, DetailReadTable) {
  TempDir tmp;
  const auto path = tmp.path() / "detail_v2_1.json";
  const std::string player = kPlayer;
  struct Row {
    std::string doc;
    const char* error;  // empty: reads
  };
  // The first row leaves out end_items and purchases and still reads, yet an explicit null for
  // end_items is refused: absent and null differ here. Values are checked as they are met, so the
  // player with account 4294967296, one above the u32 range, gets the range error although its
  // player_slot is missing too.
  const Row rows[] = {
      {R"({"match_id":1,"duration_s":2,"winning_team":1,"players":[)" + player + "}]}", ""},
      {"{\n  \"match_id\": 1,\n  \"duration_s\": 2,\n  \"winning_team\": 1,\n  \"players\": []\n}", ""},
      {R"({"match_id":1,"duration_s":2,"winning_team":1,"players":[)" + player + R"(,"end_items":null}]})",
       "invalid type: null, expected a sequence"},
      {R"({"match_id":1,"duration_s":2,"winning_team":256,"players":[]})", "invalid value: integer `256`, expected u8"},
      {R"({"match_id":1,"duration_s":2,"winning_team":1})", "missing field `players`"},
      {R"({"players":[],"match_id":1,"winning_team":1})", "missing field `duration_s`"},
      {R"({"match_id":1,"duration_s":2,"winning_team":1,"players":[{"account_id":4294967296}]})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"match_id":1,"duration_s":2,"winning_team":1,"players":[{"account_id":3}]})", "missing field `player_slot`"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.doc);
    testkit::write_file(path, row.doc);
    auto r = deserialize_cached_match_detail(path);
    // An empty literal has the terminating zero as its first character, so this is false for the
    // rows that must read.
    if (*row.error) {
      EXPECT_TRUE(fails_with(r, "Failed parsing cache " + path.string() + ": " + row.error));
      EXPECT_EQ(testkit::read_file(path), row.doc);  // a failed read leaves the file alone
    } else {
      EXPECT_TRUE(r) << r.error();
    }
  }
  // A file that can't be read gives "Failed reading cache", while bad content gives "Failed
  // parsing cache" with the path and the cause, so a caller can tell the two apart.
  EXPECT_TRUE(fails_with(deserialize_cached_match_detail(tmp.path() / "none.json"), "Failed reading cache "));
}

TEST(DetailCache, RowExtraFiles) {
  TempDir tmp;
  EXPECT_EQ(match_row_extra_file_name(100, 7), "row_extra_v1_100_7.json");
  const auto path = match_row_extra_cache_path(tmp.path(), 100, 7);
  EXPECT_EQ(path.filename(), "row_extra_v1_100_7.json");

  const MatchRowExtra bare{{5, 6}, std::nullopt, {}, {}};
  // Nothing is left out on writing: an unset mode_label becomes null and empty rosters become [],
  // even though the reader accepts a file without them.
  ASSERT_TRUE(save_match_row_extra(path, bare));
  EXPECT_EQ(testkit::read_file(path), R"({"end_items":[5,6],"mode_label":null,"friendly":[],"enemy":[]})");
  EXPECT_EQ(deserialize_match_row_extra(path), bare);

  // The "Player {account}" rule of the match details does not hold for this record: account 4
  // named "Player 4" is written and read back unchanged.
  const MatchRowExtra full{{}, "Ranked", {{1, 2, 0, 3, "Ann"}}, {{4, 5, 1, 6, "Player 4"}, {7, 8, 1, 9, "Bo"}}};
  ASSERT_TRUE(save_match_row_extra(path, full));
  EXPECT_EQ(testkit::read_file(path),
            R"({"end_items":[],"mode_label":"Ranked","friendly":[{"account_id":1,"hero_id":2,"team":0,)"
            R"("player_slot":3,"persona_name":"Ann"}],"enemy":[{"account_id":4,"hero_id":5,"team":1,"player_slot":6,)"
            R"("persona_name":"Player 4"},{"account_id":7,"hero_id":8,"team":1,"player_slot":9,"persona_name":"Bo"}]})");
  EXPECT_EQ(deserialize_match_row_extra(path), full);

  // Of the four top-level fields end_items is the one that must be present. The others fall back
  // to no label and empty lists.
  testkit::write_file(path, R"({"end_items":[1]})");
  EXPECT_EQ(deserialize_match_row_extra(path), (MatchRowExtra{{1}, std::nullopt, {}, {}}));
  testkit::write_file(path, R"({"mode_label":"x"})");
  EXPECT_TRUE(fails_with(deserialize_match_row_extra(path), "Failed parsing cache " + path.string() +
                                                                 ": missing field `end_items`"));
  // Once a roster entry exists it needs its persona_name, so one incomplete player fails the whole
  // file.
  testkit::write_file(path, R"({"end_items":[],"friendly":[{"account_id":1,"hero_id":2,"team":0,"player_slot":3}]})");
  EXPECT_TRUE(fails_with(deserialize_match_row_extra(path), "Failed parsing cache " + path.string() +
                                                                 ": missing field `persona_name`"));
}

}  // namespace
}  // namespace vv
