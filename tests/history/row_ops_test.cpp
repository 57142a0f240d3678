/*
 * Covers the operations that edit stored local match rows: relabelling them, building them from a
 * roster archive, collecting names, pruning, removing after a 404 and refreshing details. A test
 * fills the shared list with set_rows, calls an operation, then checks the rows in the list, the
 * file at store_path_ and the events in the sink, which have to agree. One LocalMatches line
 * stands for one changed list being sent, so an empty sink is used to show that nothing was done.
 * Tables here keep one sink across their cases, and a final check may count the lines of them all.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "src/history/match_row_ops.h"
#include "src/log_watcher/roster_archive.h"
#include "tests/history/history_test_kit.h"

namespace vv {
namespace {

using historytest::HistoryFixture;
using historytest::profile_with;

class RowOps : public HistoryFixture {
 protected:
  // Writes through roster_archive_text, so the operation under test reads the archive's real text
  // form.
  void write_archive(const std::vector<ArchivedRoster>& archive) {
    testkit::write_file(archive_path(), roster_archive_text(archive));
  }
  std::filesystem::path archive_path() const { return dir_.path() / "recent_rosters.json"; }
};

// The row counts as empty, since its only player has just a name. Ids must stay at or below 1000,
// because ended_at is unsigned and 1000 - id would wrap.
LocalMatchSnapshot store_row(uint64_t id, uint32_t account = 0) {
  LocalMatchSnapshot r;
  r.match_id = id;
  r.account_id = account;
  r.ended_at = 1000 - id;
  r.friendly.push_back(LocalSnapshotPlayer{.name = "A"});
  return r;
}

TEST_F(RowOps, UpdateLabelsTheRowAndFillsOnlyAMissingAccount) {
  struct Case {
    // A stored account wins over the given one (42 stays despite 7). Stored 0 means unknown and is
    // filled, and a given 0 must not erase the stored 5.
    uint32_t stored, given, want;
  } cases[] = {{42, 7, 42}, {0, 7, 7}, {5, 0, 5}};
  for (const auto& c : cases) {
    LocalMatchSnapshot r = store_row(1, c.stored);
    r.is_active_live = true;
    set_rows({r, store_row(2)});
    update_local_match_row(store_path_, "Checking Valve API…", 1, 777, *list_, *sink_, c.given);
    const auto got = rows();
    EXPECT_EQ(got[0].account_id, c.want) << c.stored << " " << c.given;
    EXPECT_EQ(got[0].pending_status, std::optional<std::string>("Checking Valve API…"));
    EXPECT_EQ(got[0].last_checked_at, std::optional<uint64_t>(777));
    EXPECT_FALSE(got[0].is_active_live);
    // The neighbouring row has to stay equal in every compared field.
    EXPECT_EQ(got[1], store_row(2));
  }
}

TEST_F(RowOps, UpdateWithoutARowStillSavesAndSendsTheList) {
  set_rows({store_row(1)});
  // No row has id 99, so the list keeps its content, but it is still written to disk and sent
  // once.
  update_local_match_row(store_path_, std::string("x"), 99, 5, *list_, *sink_, 3);
  EXPECT_EQ(sink_->lines(), std::vector<std::string>{"LocalMatches"});
  EXPECT_EQ(sink_->last_rows, std::vector<LocalMatchSnapshot>{store_row(1)});
  EXPECT_EQ(testkit::read_file(store_path_), serialize_local_matches(sink_->last_rows));
}

TEST_F(RowOps, UpsertBuildsARowFromTheRosterArchive) {
  // 14 players, one "..." entry, one Steam id repeated, one the Steam id base itself.
  PlayersByName roster;
  // These thirteen ids start at base + 100, so base + 42 below is the only one that matches the
  // account passed to the upsert.
  for (int i = 0; i < 13; ++i) roster[fmt::format("p{:02}", i)] = kSteamId64Base + 100 + i;
  roster["zz-me"] = kSteamId64Base + 42;
  roster["..."] = kSteamId64Base + 500;
  roster["p00-again"] = kSteamId64Base + 100;
  roster["base"] = kSteamId64Base;
  // The entry for match 7 comes first, so the lookup has to go by match id and not by position.
  write_archive({ArchivedRoster{7, {{"Solo", kSteamId64Base + 1}}, 1}, ArchivedRoster{55, roster, 1}});

  // The one time passed, 900, fills the start, end and last-checked times, because the archive
  // offers nothing better to the row.
  upsert_pending_match_row("Waiting", *list_, store_path_, archive_path(), *sink_, 55, 900, 42);
  const auto got = rows();
  ASSERT_EQ(got.size(), 1u);
  const LocalMatchSnapshot& r = got[0];
  EXPECT_EQ(r.match_id, 55u);
  EXPECT_EQ(r.account_id, 42u);
  EXPECT_EQ(r.start_time, 900u);
  EXPECT_EQ(r.ended_at, 900u);
  EXPECT_EQ(r.last_checked_at, std::optional<uint64_t>(900));
  EXPECT_EQ(r.pending_status, std::optional<std::string>("Waiting"));
  // More players are left than fit, so each side is cut to six. The user is put first on the
  // friendly side although "zz-me" sorts last; without that the cut could drop them.
  ASSERT_EQ(r.friendly.size(), 6u);
  ASSERT_EQ(r.enemy.size(), 6u);
  EXPECT_EQ(r.friendly[0].name, "zz-me");
  EXPECT_TRUE(r.friendly[0].is_me);
  EXPECT_EQ(r.friendly[0].account_id, std::optional<uint32_t>(42));
  EXPECT_EQ(r.friendly[1].name, "base");
  EXPECT_EQ(r.friendly[1].account_id, std::nullopt) << "the base itself is no account";
  EXPECT_EQ(r.friendly[1].steam_id_64, std::optional<uint64_t>(kSteamId64Base));
  for (const auto* side : {&r.friendly, &r.enemy})
    for (const auto& p : *side) {
      EXPECT_NE(p.name, "...");
      EXPECT_NE(p.name, "p00-again");
      // The archive holds names and Steam ids only, so heroes must stay absent.
      EXPECT_EQ(p.hero_id, std::nullopt);
    }
  EXPECT_EQ(sink_->lines(), std::vector<std::string>{"LocalMatches"});
}

TEST_F(RowOps, UpsertCreatesNothingWithoutAFittingArchiveEntry) {
  // Match 55 has an entry, but its only name is the "..." placeholder, which leaves no players.
  // The other entry has no match id, so nothing fits 56. Neither case may save, send or even
  // create the store file.
  write_archive({ArchivedRoster{55, {{"...", kSteamId64Base + 9}}, 1}, ArchivedRoster{std::nullopt, {{"A", 1}}, 1}});
  for (uint64_t id : {55u, 56u}) upsert_pending_match_row("W", *list_, store_path_, archive_path(), *sink_, id, 1, 0);
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(sink_->lines().empty());
  EXPECT_FALSE(std::filesystem::exists(store_path_));
}

TEST_F(RowOps, UpsertRelabelsAStoredMatchWithoutReadingTheArchive) {
  set_rows({store_row(55)});
  // No archive was written in this test, and the row keeps its single player, so the stored row
  // alone is enough. Its account was 0 and takes the given 8.
  upsert_pending_match_row("W", *list_, store_path_, archive_path(), *sink_, 55, 321, 8);
  EXPECT_EQ(rows()[0].pending_status, std::optional<std::string>("W"));
  EXPECT_EQ(rows()[0].last_checked_at, std::optional<uint64_t>(321));
  EXPECT_EQ(rows()[0].account_id, 8u);
  EXPECT_EQ(rows()[0].friendly.size(), 1u);
}

TEST_F(RowOps, RosterNamesSkipBlanksAndUnknownAccountsAndKeepTheLaterName) {
  LocalMatchSnapshot r = store_row(3);
  // Account 1 has only blanks for a name and account 0 is unknown, so both are skipped. " Ann "
  // keeps its spaces: trimming serves only the blank test. Account 4 is on both sides, and the
  // enemy side is read later, so "New" wins.
  r.friendly = {LocalSnapshotPlayer{.account_id = 1, .name = "  "}, LocalSnapshotPlayer{.account_id = 0, .name = "Zero"},
                LocalSnapshotPlayer{.account_id = 2, .name = " Ann "}, LocalSnapshotPlayer{.account_id = 4, .name = "Old"}};
  r.enemy = {LocalSnapshotPlayer{.account_id = 4, .name = "New"}};
  set_rows({store_row(1), r});
  EXPECT_EQ(local_roster_names(*list_, 3), (KnownPlayerNames{{2, " Ann "}, {4, "New"}}));
  EXPECT_TRUE(local_roster_names(*list_, 9).empty());
}

TEST_F(RowOps, PruneDropsCoveredRowsAndAnEmptyHistoryTakesNoLock) {
  set_rows({store_row(1, 5), store_row(2, 5), store_row(3, 6)});
  std::future<void> done;  // outlives the lock, so a prune stuck on it would still finish
  // Holds the list's lock while the prune runs on another thread. If an empty history took the
  // lock, the wait would time out after two seconds and fail the check instead of hanging the
  // test.
  const auto status = list_->with_lock([&](auto&) {
    done = std::async(std::launch::async, [&] {
      prune_indexed_local_matches(*list_, store_path_, profile_with(5, {}), *sink_);
    });
    return done.wait_for(std::chrono::seconds(2));
  });
  EXPECT_EQ(status, std::future_status::ready);
  prune_indexed_local_matches(*list_, store_path_, profile_with(5, {9}), *sink_);
  EXPECT_TRUE(sink_->lines().empty()) << "nothing removed: no save, no event";

  // Match 2 is listed and belongs to account 5, so it goes. Match 3 is listed too but its row
  // carries account 6, and both conditions must hold.
  prune_indexed_local_matches(*list_, store_path_, profile_with(5, {2, 3}), *sink_);
  std::vector<uint64_t> left;
  for (const auto& r : rows()) left.push_back(r.match_id);
  EXPECT_EQ(left, (std::vector<uint64_t>{1, 3})) << "row 3 belongs to another account";
  EXPECT_EQ(sink_->lines(), std::vector<std::string>{"LocalMatches"});
  EXPECT_TRUE(std::filesystem::exists(store_path_));
}

TEST_F(RowOps, NotFoundRemovesOnlyAnEmptyRowAfterA404) {
  LocalMatchSnapshot empty = store_row(1);
  // A hero id of 0 counts as no hero, so this row is still empty.
  empty.friendly[0].hero_id = 0;
  LocalMatchSnapshot played = store_row(1);
  played.hero_id = 12;
  // One level on one enemy player is enough to show that the match was played.
  LocalMatchSnapshot levelled = store_row(1);
  levelled.enemy.push_back(LocalSnapshotPlayer{.level = 3});
  const ServiceFailure k404 = testkit::status_failure(404, "/v1/matches/1/metadata");
  struct Case {
    const char* name;
    ServiceFailure failure;
    bool enabled;
    LocalMatchSnapshot stored;
    bool removed;
  } cases[] = {
      {"404, empty row", k404, true, empty, true},
      {"404, disabled", k404, false, empty, false},
      {"500", testkit::status_failure(500, "/v1/matches/1/metadata"), true, empty, false},
      {"no answer", testkit::connection_failure(FailureKind::TimedOut), true, empty, false},
      {"404, hero recorded", k404, true, played, false},
      {"404, a player levelled", k404, true, levelled, false},
  };
  for (const auto& c : cases) {
    // Row 2 must survive each case, so a removal leaves one row, not none.
    set_rows({c.stored, store_row(2)});
    EXPECT_EQ(handle_match_not_found(c.failure, c.enabled, store_path_, 1, *list_, *sink_), c.removed) << c.name;
    EXPECT_EQ(rows().size(), c.removed ? 1u : 2u) << c.name;
  }
  // Six cases ran but only one removed a row, so one event in all: a refusal neither saves nor
  // sends.
  EXPECT_EQ(sink_->lines(), std::vector<std::string>{"LocalMatches"});
}

TEST_F(RowOps, RefreshFetchesOnlyFinishedEmptyRowsThatTheHistoryPassed) {
  LocalMatchSnapshot live = store_row(150);
  live.is_active_live = true;
  LocalMatchSnapshot played = store_row(120);
  played.kills = 3;
  // The newest match in the history is 300. Row 300 is listed there, 150 is live and 120 has kills
  // recorded, which leaves 100 and 110 to be asked for. The 404 then removes 100, while the 500
  // leaves 110 in place.
  set_rows({store_row(300), live, played, store_row(100), store_row(110)});
  fake_.detail_errors[100] = testkit::status_failure(404, "/v1/matches/100/metadata");
  fake_.detail_errors[110] = testkit::status_failure(500, "/v1/matches/110/metadata");
  run(refresh_match_detail(store_path_, env(), profile_with(5, {300, 200}), nullptr, nullptr, *list_, 5));
  EXPECT_EQ(fake_.calls, (std::vector<std::string>{"detail 100", "detail 110"}));
  std::vector<uint64_t> left;
  for (const auto& r : rows()) left.push_back(r.match_id);
  EXPECT_EQ(left, (std::vector<uint64_t>{300, 150, 120, 110}));
}

TEST_F(RowOps, WaitingTextShowsTheLocalClockAndAnyCooldown) {
  EXPECT_EQ(waiting_status_text(api_->cooldown, now_, zone_), "Waiting on Valve · checked 12:34");
  cooldown_for(75);
  EXPECT_EQ(waiting_status_text(api_->cooldown, now_, zone_), "API cooldown (1m 15s) · checked 12:34");
  // The offset is one hour and one minute, so 12:34 becomes 13:35. The cooldown part does not
  // depend on the zone.
  platform::FakeLocalTime ahead(3600 + 60);
  EXPECT_EQ(waiting_status_text(api_->cooldown, now_, ahead), "API cooldown (1m 15s) · checked 13:35");

  // Moves the cooldown's clock to 80 seconds, five past the end of the 75-second cooldown. The
  // deadline is checked after the text call because that call is what clears it.
  api_->cooldown.now = [t = cooldown_epoch_ + std::chrono::seconds(80)] { return t; };
  EXPECT_EQ(waiting_status_text(api_->cooldown, now_, zone_), "Waiting on Valve · checked 12:34");
  EXPECT_FALSE(api_->cooldown.deadline) << "a passed cooldown is cleared";
}

}  // namespace
}  // namespace vv
