/*
 * Checks the list of watched matches and the file it is saved to. Upserting works on a plain
 * vector that stays sorted by added_at, newest first, and holds at most 50 records, one for each
 * match id. Saving writes the list as indented JSON, which the tests compare as text and then read
 * back. The last test also makes a save fail and checks that the file from the earlier save is
 * unchanged.
 */
#include <gtest/gtest.h>

#include "src/history/watched_matches.h"
#include "tests/support/records_test_util.h"

namespace vv {
namespace {

// Sets the three fields that `ids` reports; the others stay at their defaults.
WatchedMatchRecord rec(uint64_t id, uint64_t added_at, uint64_t start_time = 0) {
  WatchedMatchRecord r;
  r.match_id = id;
  r.added_at = added_at;
  r.start_time = start_time;
  return r;
}

// (match_id, added_at, start_time) of each record, in list order.
std::vector<std::tuple<uint64_t, uint64_t, uint64_t>> ids(const std::vector<WatchedMatchRecord>& list) {
  std::vector<std::tuple<uint64_t, uint64_t, uint64_t>> out;
  for (const auto& r : list) out.emplace_back(r.match_id, r.added_at, r.start_time);
  return out;
}

TEST(WatchedStore, UpsertTable) {
  using Ids = std::vector<std::tuple<uint64_t, uint64_t, uint64_t>>;
  std::vector<WatchedMatchRecord> full;  // 50 records, added_at 1000 down to 951
  // Match ids run from 1 to 50 while added_at falls from 1000 to 951, so the list is already in
  // order and match 50 is the oldest.
  for (uint64_t i = 0; i < 50; ++i) full.push_back(rec(i + 1, 1000 - i));
  struct Row {
    const char* name;
    std::vector<WatchedMatchRecord> list;
    WatchedMatchRecord added;
    Ids expected;
  };
  // An upsert replaces whatever has the same match_id but keeps the larger of the new added_at and
  // that of the first stored record. In the duplicates row the stored times are 300 and 400 and
  // the new one is 100: the result is 300, as the second duplicate isn't consulted, while
  // start_time 3 comes from the new record.
  const Row rows[] = {
      {"new record into an empty list", {}, rec(5, 10), {{5, 10, 0}}},
      {"new record sorts in", {rec(1, 30), rec(2, 10)}, rec(3, 20), {{1, 30, 0}, {3, 20, 0}, {2, 10, 0}}},
      {"stored larger added_at kept, fields from the new record", {rec(1, 200, 5)}, rec(1, 100, 9), {{1, 200, 9}}},
      {"newer added_at moves to the front", {rec(1, 50), rec(2, 40)}, rec(2, 60, 7), {{2, 60, 7}, {1, 50, 0}}},
      {"duplicates collapse; the first duplicate's added_at counts",
       {rec(1, 300, 1), rec(2, 250), rec(1, 400, 2)}, rec(1, 100, 3), {{1, 300, 3}, {2, 250, 0}}},
      {"equal added_at: the upserted one goes after", {rec(1, 10), rec(2, 10)}, rec(3, 10),
       {{1, 10, 0}, {2, 10, 0}, {3, 10, 0}}},
      {"a single record is not sorted away", {}, rec(9, 0), {{9, 0, 0}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows are const and upserting changes the list in place, so it works on a copy.
    auto list = row.list;
    upsert_watched_match(list, row.added);
    EXPECT_EQ(ids(list), row.expected);
  }

  // A full list drops its oldest, or the new record when it is itself the oldest.
  auto list = full;
  // With 51 records the oldest, match 50 at 951, falls off the end, which leaves match 49 at 952
  // last.
  upsert_watched_match(list, rec(99, 2000));
  ASSERT_EQ(list.size(), 50u);
  EXPECT_EQ(list.front().match_id, 99u);
  EXPECT_EQ(list.back().match_id, 49u);
  list = full;
  // added_at 1 sorts below 951, so the new record is itself the one cut and the list stays as it
  // was.
  upsert_watched_match(list, rec(99, 1));
  EXPECT_EQ(ids(list), ids(full));
}

TEST(WatchedStore, SaveLayout) {
  testkit::TempDir tmp;
  const auto path = tmp.path() / "sub" / kWatchedMatchesFile;
  ASSERT_TRUE(save_watched_matches({}, path));
  // An empty store still writes its key, and the file ends without a newline.
  EXPECT_EQ(testkit::read_file(path), "{\n  \"matches\": []\n}");

  std::vector<WatchedMatchRecord> list;
  // Each record is newer than those before it and goes to the front. The 51st pushes out match 1,
  // leaving 51 down to 2.
  for (uint64_t i = 1; i <= 51; ++i) upsert_watched_match(list, rec(i, 100 + i, 7));
  ASSERT_EQ(list.size(), 50u);
  EXPECT_EQ(list.front().match_id, 51u);
  EXPECT_EQ(list.back().match_id, 2u);
  ASSERT_TRUE(save_watched_matches(list, path));
  const std::string text = testkit::read_file(path);
  const std::string first_record =
      "{\n  \"matches\": [\n    {\n      \"match_id\": 51,\n      \"added_at\": 151,\n      \"start_time\": 7,\n"
      "      \"duration_s\": 0,\n      \"is_live\": false,\n      \"winning_team\": null,\n"
      "      \"match_mode\": null,\n      \"match_score\": null,\n      \"friendly\": [],\n      \"enemy\": []\n"
      "    },\n    {\n      \"match_id\": 50,";
  EXPECT_EQ(text.substr(0, first_record.size()), first_record);
  // The block stops at the closing brace, before any comma, so it fits the last record as well as
  // the others. In the format string `}}` stands for one brace.
  for (const auto& r : list) {
    const std::string block = fmt::format(
        "      \"match_id\": {},\n      \"added_at\": {},\n      \"start_time\": 7,\n      \"duration_s\": 0,\n"
        "      \"is_live\": false,\n      \"winning_team\": null,\n      \"match_mode\": null,\n"
        "      \"match_score\": null,\n      \"friendly\": [],\n      \"enemy\": []\n    }}",
        r.match_id, r.added_at);
    EXPECT_NE(text.find(block), std::string::npos) << r.match_id;
  }
  // The tail is exactly 11 characters long, counting its two newlines.
  EXPECT_EQ(text.substr(text.size() - 11), "    }\n  ]\n}");
  auto back = json::read_json<WatchedMatchesStore>(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->matches, list);
}

TEST(WatchedStore, RostersRoundTrip) {
  testkit::TempDir tmp;
  const auto path = tmp.path() / kWatchedMatchesFile;
  WatchedMatchRecord r = rec(5, 6, 7);
  r.duration_s = 1800;
  r.is_live = true;
  r.winning_team = 1;
  r.match_mode = "Ranked";
  r.match_score = 42;
  LocalSnapshotPlayer me;
  me.account_id = 9;
  // Larger than 2^53 and odd, so it would change if the reader passed integers through a double.
  me.steam_id_64 = 76561197960265737ull;
  // The quotes have to be escaped in the file and restored on reading.
  me.name = "Me \"quoted\"";
  me.hero_id = 3;
  me.hero_name = "Hero";
  me.level = 10;
  me.souls_value = 25000;
  me.end_items = {1, 2};
  me.is_me = true;
  // Leaves its ids unset, to show that these are written as null instead of being left out.
  LocalSnapshotPlayer other;
  other.name = "Other";
  other.hero_name = "";
  r.friendly = {me};
  r.enemy = {other};
  ASSERT_TRUE(save_watched_matches(std::vector{r}, path));
  const std::string text = testkit::read_file(path);
  EXPECT_NE(text.find("      \"enemy\": [\n        {\n          \"account_id\": null,\n          \"steam_id_64\": null,\n"
                      "          \"name\": \"Other\",\n          \"hero_id\": null,\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("          \"end_items\": [\n            1,\n            2\n          ],\n          \"is_me\": true\n"),
            std::string::npos)
      << text;
  auto back = json::read_json<WatchedMatchesStore>(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->matches, std::vector{r});
  // A failed write says so and leaves the old file whole.
  auto failed = save_watched_matches({}, tmp.path() / kWatchedMatchesFile / "not_a_dir" / "x.json");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Failed saving watched matches: ")) << failed.error();
  EXPECT_EQ(testkit::read_file(path), text);
}

}  // namespace
}  // namespace vv
