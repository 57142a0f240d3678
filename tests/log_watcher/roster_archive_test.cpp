#include <gtest/gtest.h>

#include "src/log_watcher/console_watcher.h"
#include "src/log_watcher/roster_archive.h"
#include "tests/log_watcher/tail_test_support.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

constexpr uint64_t kId1 = 76561198000000001ull;

PlayersByName players(uint64_t first_id, int count) {
  PlayersByName m;
  for (int i = 0; i < count; ++i) m.emplace("p" + std::to_string(first_id + i), first_id + i);
  return m;
}

class RosterArchiveTest : public ::testing::Test {
 protected:
  RosterArchiveTest() : watcher_(scan_console_log_session(dir_.path() / "console.log", dir_.path())) {}
  fs::path file() const { return dir_.path() / "recent_rosters.json"; }
  std::string bytes() const { return testkit::read_file(file()); }

  TempDir dir_;
  ConsoleWatcher watcher_;
};

TEST_F(RosterArchiveTest, SevenMatchesKeepTheSixNewestInTheFile) {
  for (uint64_t m = 1; m <= 7; ++m) write_roster_archive(watcher_, m, {{"A", kId1 + m}, {"B", 5}}, 1000 + m);
  std::string expected = "[";
  for (uint64_t m = 7; m >= 2; --m) {
    if (m != 7) expected += ",";
    expected += "{\"match_id\":" + std::to_string(m) + ",\"roster_map\":{\"A\":" + std::to_string(kId1 + m) +
                ",\"B\":5},\"updated_epoch_s\":" + std::to_string(1000 + m) + "}";
  }
  expected += "]";
  EXPECT_EQ(bytes(), expected);
  EXPECT_EQ(read_roster_archive(file()), watcher_.archive);

  // The same match again: to the front, names merged, no growth.
  write_roster_archive(watcher_, 4, {{"A", 1}, {"C", 2}}, 2000);
  ASSERT_EQ(watcher_.archive.size(), 6u);
  EXPECT_EQ(watcher_.archive[0].match_id, 4u);
  EXPECT_EQ(watcher_.archive[0].roster_map, (PlayersByName{{"A", 1}, {"B", 5}, {"C", 2}}));
  EXPECT_EQ(watcher_.archive[0].updated_epoch_s, 2000u);
  EXPECT_EQ(watcher_.archive[1].match_id, 7u);
}

TEST_F(RosterArchiveTest, MergeRules) {
  // One name: never archived.
  write_roster_archive(watcher_, 1, {{"solo", kId1}}, 10);
  EXPECT_TRUE(watcher_.archive.empty());
  EXPECT_FALSE(fs::exists(file()));

  // Without match ids: 3 shared individual ids merge, 2 stay apart.
  write_roster_archive(watcher_, std::nullopt, players(kId1, 4), 10);
  EXPECT_EQ(bytes().substr(0, 16), "[{\"match_id\":nul");
  PlayersByName three = players(kId1, 3);
  three.emplace("new", kId1 + 100);
  write_roster_archive(watcher_, std::nullopt, three, 11);
  ASSERT_EQ(watcher_.archive.size(), 1u);
  EXPECT_EQ(watcher_.archive[0].roster_map.size(), 5u);
  write_roster_archive(watcher_, 77, players(kId1 + 2, 4), 12);  // shares kId1+2 and kId1+3 only
  EXPECT_EQ(watcher_.archive.size(), 2u);
  EXPECT_EQ(watcher_.archive[0].match_id, 77u);

  // A record without an id takes the given one on merge.
  write_roster_archive(watcher_, 88, players(kId1, 3), 13);
  ASSERT_EQ(watcher_.archive.size(), 2u);
  EXPECT_EQ(watcher_.archive[0].match_id, 88u);

  // Non-individual ids merge only with the same match id.
  write_roster_archive(watcher_, std::nullopt, {{"a", 1}, {"b", 2}, {"c", 3}}, 14);
  EXPECT_EQ(watcher_.archive.size(), 3u);
  write_roster_archive(watcher_, std::nullopt, {{"a", 1}, {"b", 2}, {"c", 3}}, 15);
  EXPECT_EQ(watcher_.archive.size(), 4u);
  write_roster_archive(watcher_, 77, {{"a", 1}, {"b", 2}}, 16);
  EXPECT_EQ(watcher_.archive.size(), 4u);
  EXPECT_EQ(watcher_.archive[0].match_id, 77u);
  EXPECT_EQ(watcher_.archive[0].roster_map.count("a"), 1u);
}

TEST_F(RosterArchiveTest, BadFileReadsEmptyAndIsReplaced) {
  testkit::write_file(file(), R"([{"match_id":1,"updated_epoch_s":5}])");
  EXPECT_TRUE(read_roster_archive(file()).empty());
  testkit::write_file(file(), "[{\"match_id\":1,\"roster_map\":{\"a\":1,\"b\":2}}]");
  ASSERT_EQ(read_roster_archive(file()).size(), 1u);
  EXPECT_EQ(read_roster_archive(file())[0].updated_epoch_s, 0u);
  testkit::write_file(file(), "[{\"match_id\":1,\"roster_map\":{\"\xff\":1}}]");
  EXPECT_TRUE(read_roster_archive(file()).empty());

  testkit::write_file(file(), "not json");
  ConsoleWatcher w = scan_console_log_session(dir_.path() / "console.log", dir_.path());
  EXPECT_TRUE(w.archive.empty());
  write_roster_archive(w, 9, {{"a", kId1}, {"b", kId1 + 1}}, 3);
  EXPECT_EQ(bytes(), "[{\"match_id\":9,\"roster_map\":{\"a\":" + std::to_string(kId1) + ",\"b\":" +
                         std::to_string(kId1 + 1) + "},\"updated_epoch_s\":3}]");

  // Unchanged bytes are not written again.
  fs::remove(file());
  write_roster_archive(w, 9, {{"a", kId1}}, 3);  // fewer than 2 names: nothing
  write_roster_archive(w, 9, {{"a", kId1}, {"b", kId1 + 1}}, 3);
  EXPECT_FALSE(fs::exists(file()));
  write_roster_archive(w, 9, {{"a", kId1}, {"b", kId1 + 1}}, 4);
  EXPECT_TRUE(fs::exists(file()));
}

LogWatcherState live_state(std::optional<uint64_t> match_id, std::vector<std::string> names) {
  LogWatcherState s = default_log_watcher_state();
  s.current_match_id = match_id;
  for (auto& n : names) {
    RosterEntry e;
    e.name = std::move(n);
    s.friendly.push_back(std::move(e));
  }
  return s;
}

TEST(RosterArchive, ApplyRosterArchive) {
  const std::vector<ArchivedRoster> records = {
      {5, {{"Ann", kId1}, {"Bob", kId1 + 1}}, 1},
      {std::nullopt, {{" ann ", kId1 + 10}, {"Cid", kId1 + 11}, {"Dan", kId1 + 12}}, 1},
  };
  // One name found is not enough.
  LogWatcherState s = live_state(std::nullopt, {"Cid", "Zed"});
  EXPECT_FALSE(apply_roster_archive(s, records));
  EXPECT_EQ(s.friendly[0].steam_id_64, std::nullopt);

  // Two names (one through the trimmed, case-blind lookup) fit the record without an id.
  s = live_state(std::nullopt, {"ANN", "Cid"});
  EXPECT_TRUE(apply_roster_archive(s, records));
  EXPECT_EQ(s.current_match_id, std::nullopt);
  EXPECT_EQ(s.friendly[0].steam_id_64, kId1 + 10);
  EXPECT_EQ(s.friendly[1].steam_id_64, kId1 + 11);
}

TEST(RosterArchive, ApplyRosterArchiveByMatchId) {
  const std::vector<ArchivedRoster> records = {
      {6, {{"Ann", kId1}, {"Bob", kId1 + 1}}, 1},
      {5, {{"Eve", kId1 + 5}, {"Fay", kId1 + 6}}, 1},
  };
  // The state's match id picks the record even with no shared names; the state keeps its ids.
  LogWatcherState s = live_state(5, {"Eve", "Zed"});
  s.friendly[1].steam_id_64 = 42;
  s.players_by_name["Eve"] = 7;
  EXPECT_TRUE(apply_roster_archive(s, records));  // Eve filled from the state's own map
  EXPECT_EQ(s.friendly[0].steam_id_64, 7u);
  EXPECT_EQ(s.players_by_name.at("Fay"), kId1 + 6);

  // Without a match id the state takes the fitting record's.
  s = live_state(std::nullopt, {"Ann", "Bob"});
  EXPECT_TRUE(apply_roster_archive(s, records));
  EXPECT_EQ(s.current_match_id, 6u);
  EXPECT_EQ(s.friendly[1].account_id, static_cast<uint32_t>((kId1 + 1) & 0xFFFFFFFF));

  LogWatcherState empty = default_log_watcher_state();
  EXPECT_FALSE(apply_roster_archive(empty, records));
}

TEST_F(RosterArchiveTest, SnapshotCaptures) {
  LogWatcherState s = live_state(11, {"Ann", "Bob"});
  s.phase = LivePhase::InMatch;
  s.players_by_name = {{"Ann", kId1}, {"Bob", kId1 + 1}};
  s.last_event_at = 500;
  archive_roster_snapshot(watcher_, s);
  ASSERT_TRUE(watcher_.pending_capture);
  EXPECT_EQ(*watcher_.pending_capture, s);
  ASSERT_EQ(watcher_.archive.size(), 1u);
  EXPECT_EQ(watcher_.archive[0], (ArchivedRoster{11, s.players_by_name, 500}));

  // Another match id: the capture moves to the finished list and a new one starts.
  s.current_match_id = 12;
  archive_roster_snapshot(watcher_, s);
  ASSERT_EQ(watcher_.finished_captures.size(), 1u);
  EXPECT_EQ(watcher_.finished_captures[0].current_match_id, 11u);
  EXPECT_EQ(watcher_.pending_capture->current_match_id, 12u);

  // A state rebuilt from old lines archives nothing and finishes the capture.
  LogWatcherState old = s;
  old.from_log = true;
  old.players_by_name = {{"Xi", kId1 + 50}, {"Yu", kId1 + 51}};
  archive_roster_snapshot(watcher_, old);
  EXPECT_FALSE(watcher_.pending_capture);
  EXPECT_EQ(watcher_.finished_captures.size(), 2u);
  EXPECT_EQ(watcher_.archive.size(), 2u);
  EXPECT_EQ(watcher_.archive[0].match_id, 12u);

  // Leaving the match finishes it; without rosters nothing new is pending.
  s.friendly.clear();
  archive_roster_snapshot(watcher_, s);
  EXPECT_FALSE(watcher_.pending_capture);
}

}  // namespace
}  // namespace vv
