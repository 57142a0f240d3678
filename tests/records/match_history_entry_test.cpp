/*
 * Checks how match history rows are read from a JSON array and written back. A table covers
 * defaults, integer ranges, nulls, duplicates and unknown keys, each with the expected error or a
 * check on the resulting entry. The write test compares the full text, so a change in key order or
 * a newly written field shows up there. Fields that hold local state stay out of that text,
 * whatever their values.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "src/records/match_history_entry.h"
#include "tests/support/records_test_util.h"

// Cases name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vv {
namespace {

using records_test::fails_with;

TEST(HistoryEntry, ReadTable) {
  struct Row {
    const char* doc;
    const char* error;  // empty: must read
    // The default is an empty function, which tests as false, so rows without a check can leave it
    // out. Calling an empty one would throw std::bad_function_call, hence the test before the
    // call.
    std::function<void(const MatchHistoryEntry&)> check = {};
  };
  // Just the three ids are required. A null is accepted for the optional player_match_outcome, an
  // unknown key is skipped with its nested value, and a repeated known key is an error. Ranges
  // follow the field type: game_mode is signed and takes -3, while hero_level refuses -1 and the
  // u8 outcome refuses 256.
  const Row rows[] = {
      {R"({"account_id":5,"match_id":7,"hero_id":1})", "",
       [](auto& e) { EXPECT_EQ(e, (MatchHistoryEntry{.account_id = 5, .match_id = 7, .hero_id = 1})); }},
      {R"({"account_id":5,"match_id":7,"hero_id":1,"player_match_outcome":null,"ranked_display_badge":104})", "",
       [](auto& e) {
         EXPECT_EQ(e.player_match_outcome, std::nullopt);
         EXPECT_EQ(e.ranked_display_badge, 104u);
       }},
      {R"({"account_id":5,"match_id":7,"hero_id":1,"player_match_outcome":256})",
       "invalid value: integer `256`, expected u8"},
      {R"({"account_id":5,"match_id":7,"hero_id":1,"hero_level":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"account_id":5,"match_id":7,"hero_id":1,"game_mode":-3})", "", [](auto& e) { EXPECT_EQ(e.game_mode, -3); }},
      {R"({"account_id":5,"match_id":18446744073709551615,"hero_id":1})", "",
       [](auto& e) { EXPECT_EQ(e.match_id, std::numeric_limits<uint64_t>::max()); }},
      {R"({"account_id":4294967296,"match_id":7,"hero_id":1})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"account_id":5,"match_id":7})", "missing field `hero_id`"},
      {R"({"account_id":5,"match_id":7,"match_id":8,"hero_id":1})", "duplicate field `match_id`"},
      {R"({"account_id":5,"match_id":7,"hero_id":1,"added_by_api_later":{"x":[1,2]}})", ""},
      {R"({"account_id":5,"match_id":7,"hero_id":1,"start_time":1.5})", "invalid type: floating point `1.5`, expected u64"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.doc);
    // The reader takes an array, so each object is wrapped in brackets. Braces in row.doc do no
    // harm, because fmt looks for placeholders in the format string and not in its arguments.
    auto r = read_match_history(fmt::format("[{}]", row.doc));
    if (*row.error) {
      EXPECT_TRUE(fails_with(r, row.error));
    } else {
      ASSERT_TRUE(r) << r.error();
      // This has to stop the test on a wrong size, since front() on an empty vector is undefined.
      ASSERT_EQ(r->size(), 1u);
      if (row.check) row.check(r->front());
    }
  }
  EXPECT_EQ(read_match_history("[]"), std::vector<MatchHistoryEntry>{});
}

TEST(HistoryEntry, WritesSixteenKeysNeverTheLocalOnes) {
  // is_local_pending is taken from the input when present but never written, so saving and reading
  // an entry again resets it to false.
  auto rows = read_match_history(R"([{"account_id":5,"match_id":7,"hero_id":1,"is_local_pending":true}])");
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_TRUE(rows->front().is_local_pending);
  // Unset numbers are written as 0 and the two unset optionals as null, so a row has the same
  // sixteen keys whatever is known about the match.
  const std::string plain =
      R"([{"account_id":5,"match_id":7,"hero_id":1,"hero_level":0,"start_time":0,"game_mode":0,"player_team":0,)"
      R"("match_result":0,"player_kills":0,"player_deaths":0,"player_assists":0,"net_worth":0,"last_hits":0,)"
      R"("match_duration_s":0,"player_match_outcome":null,"ranked_display_badge":null}])";
  EXPECT_EQ(serialize_match_history_entry(*rows), plain);

  MatchHistoryEntry local{.account_id = 5, .match_id = 7, .hero_id = 1};
  local.is_local_pending = true;
  local.pending_status = "Waiting for Valve API index…";
  local.local_end_items = {1, 2, 3};
  local.local_outcome_won = true;
  // The entry with its local fields filled must give the very same text as the plain one.
  EXPECT_EQ(serialize_match_history_entry(std::vector{local}), plain);

  MatchHistoryEntry full{.account_id = 1, .match_id = 2, .hero_id = 3, .hero_level = 4, .start_time = 5,
                         .game_mode = -3, .player_team = 1, .match_result = 1, .player_kills = 6,
                         .player_deaths = 7, .player_assists = 8, .net_worth = 9, .last_hits = 10,
                         .match_duration_s = 11, .player_match_outcome = 0, .ranked_display_badge = 12};
  // Both rows carry the same account and match id, so the comparison below also shows that the
  // reader keeps duplicates and does not merge them.
  const std::vector two{full, full};
  const std::string text = serialize_match_history_entry(two);
  EXPECT_NE(text.find(R"("game_mode":-3)"), std::string::npos);
  EXPECT_EQ(read_match_history(text), two);
  // player_team and match_result are both 1 here while player_match_outcome is 0, and won() must
  // be true for that combination.
  EXPECT_TRUE(full.won());
  EXPECT_EQ(serialize_match_history_entry(std::vector<MatchHistoryEntry>{}), "[]");
  EXPECT_EQ(history_cache_file_name(42), "history_v2_42.json");
}

}  // namespace
}  // namespace vv
