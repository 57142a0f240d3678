/*
 * Checks how cached match details complete the rows of a match history. Indexing looks up the
 * detail of a row, picks the player it is seen from, and fills three places: the row itself, a map
 * of end items and a map of extras with both rosters. Tests write details to a temporary folder,
 * index a profile and compare all three. The fixture's reader counts reads by match id, which
 * shows when a detail is fetched again or left alone.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "src/records/match_detail_cache.h"
#include "src/replays/acquisition/detail_index.h"
#include "tests/support/files.h"

namespace vv {
namespace {

using Items = std::map<uint64_t, std::vector<uint32_t>>;
using Extras = std::map<uint64_t, MatchRowExtra>;

// Kills and end items are derived from the account, so results name their source: account 6 gives
// 6 kills and items 60 and 61.
CachedMatchPlayer cached_player(uint32_t account, uint8_t team, uint32_t slot, uint32_t hero = 1) {
  CachedMatchPlayer p;
  p.account_id = account;
  p.name = "P" + std::to_string(account);
  p.team = team;
  p.player_slot = slot;
  p.hero_id = hero;
  p.kills = account;
  p.deaths = 2;
  p.assists = 3;
  p.net_worth = 20000;
  p.level = 9;
  p.end_items = {account * 10, account * 10 + 1};
  return p;
}

CachedMatchDetail detail(uint64_t match_id, std::vector<CachedMatchPlayer> players, uint8_t winner = 1) {
  return CachedMatchDetail{match_id, 1800, winner, std::move(players)};
}

// Hero 44 is used by no detail here, so finding it after indexing means that the row kept its own
// hero.
MatchHistoryEntry history_row(uint64_t match_id, bool pending, uint32_t account = 0) {
  MatchHistoryEntry e;
  e.match_id = match_id;
  e.account_id = account;
  e.hero_id = 44;
  e.is_local_pending = pending;
  if (pending) e.pending_status = "Waiting for Valve API index…";
  return e;
}

// Details written to a data directory by the cache writer, read through a counting reader.
class DetailIndex : public ::testing::Test {
 protected:
  void put(const CachedMatchDetail& d) {
    ASSERT_TRUE(save_cached_match_detail(match_detail_cache_path(data_.path(), d.match_id), d));
  }
  DetailReader counting_reader() {
    return [this](uint64_t id) {
      // Counted before the read, so a lookup of a missing file counts as well.
      ++reads_[id];
      return detail_v2_reader(data_.path())(id);
    };
  }
  void index(LocalProfileSummary& profile) { index_cached_details(counting_reader(), profile, items_, extras_); }

  testkit::TempDir data_{"vv_detail_index_"};
  std::map<uint64_t, int> reads_;
  // Both maps outlive a single index call, so a second call in the same test starts from what the
  // first one filled.
  Items items_;
  Extras extras_;
};

// The profile's account 6 is on team 1, the winner, and played hero 3. Its detail entry therefore
// turns the pending row into a won one and replaces hero 44.
TEST_F(DetailIndex, PendingRowWithADetailBecomesComplete) {
  put(detail(9, {cached_player(5, 0, 0), cached_player(6, 1, 1, 3)}, 1));
  LocalProfileSummary profile;
  profile.account_id = 6;
  profile.recent_matches = {history_row(9, true)};
  index(profile);

  const MatchHistoryEntry& r = profile.recent_matches[0];
  EXPECT_FALSE(r.is_local_pending);
  EXPECT_EQ(r.pending_status, std::nullopt);
  EXPECT_EQ(r.local_outcome_won, true);
  EXPECT_TRUE(r.won());
  EXPECT_EQ(r.hero_id, 3u);
  EXPECT_EQ(r.hero_level, 9u);
  EXPECT_EQ(r.player_kills, 6u);
  EXPECT_EQ(r.net_worth, 20000u);
  EXPECT_EQ(r.match_duration_s, 1800u);
  EXPECT_EQ(r.local_end_items, (std::vector<uint32_t>{60, 61}));
  EXPECT_EQ(items_, (Items{{9, {60, 61}}}));
  ASSERT_TRUE(extras_.contains(9));
  const MatchRowExtra& extra = extras_[9];
  EXPECT_EQ(extra.mode_label, "STANDARD");
  EXPECT_EQ(extra.end_items, (std::vector<uint32_t>{60, 61}));
  ASSERT_EQ(extra.friendly.size(), 1u);
  EXPECT_EQ(extra.friendly[0], (MatchRosterPlayer{6, 3, 1, 1, "P6"}));
  // The sides are taken from the profile's player, so account 5 of team 0 is the enemy.
  ASSERT_EQ(extra.enemy.size(), 1u);
  EXPECT_EQ(extra.enemy[0].account_id, 5u);

  // Complete now and in both maps: the next call reads nothing.
  reads_.clear();
  index(profile);
  EXPECT_TRUE(reads_.empty());
}

TEST_F(DetailIndex, EdgeCasesOfOneRow) {
  // One row and one detail for each case, with the expected state of the row, the item map and
  // both rosters. A changed row is also expected to be no longer pending; the check below derives
  // one from the other.
  struct Case {
    const char* name;
    std::vector<CachedMatchPlayer> players;
    uint32_t profile_account;
    MatchHistoryEntry row;
    Items items_before;
    // Expected afterwards.
    bool row_changed;
    uint32_t hero_id;
    std::vector<uint64_t> friendly_accounts;
    std::vector<uint64_t> enemy_accounts;
    Items items_after;
  };
  std::vector<CachedMatchPlayer> eight_on_one_team;
  // Accounts are 10 plus the slot and come in mixed order. Sorting and keeping six leaves slots 0
  // to 5, accounts 10 to 15, and drops 16 and 17.
  for (uint32_t slot : {7u, 3u, 5u, 0u, 6u, 1u, 4u, 2u}) eight_on_one_team.push_back(cached_player(10 + slot, 0, slot));
  eight_on_one_team.push_back(cached_player(5, 1, 0));
  // The account comes from the profile, then from the row. If both are 0, the first player serves
  // as the viewpoint for items and extras, but the row stays pending because nobody is known to be
  // the user. A nonzero account missing from the players changes nothing, and an existing item
  // entry survives even when the row is completed.
  const std::vector<Case> cases = {
      {"detail hero 0 keeps the row's hero", {cached_player(5, 0, 0, 0), cached_player(6, 1, 1)}, 5, history_row(1, true), {},
       true, 44, {5}, {6}, {{1, {50, 51}}}},
      {"eight on one team give the six lowest slots", eight_on_one_team, 10, history_row(1, true), {},
       true, 1, {10, 11, 12, 13, 14, 15}, {5}, {{1, {100, 101}}}},
      {"account 0 and no row account: extra from the first player, row left", {cached_player(7, 1, 2), cached_player(8, 0, 3)},
       0, history_row(1, true), {}, false, 44, {7}, {8}, {{1, {70, 71}}}},
      {"account 0 falls back to the row's account", {cached_player(7, 1, 2), cached_player(8, 0, 3)}, 0, history_row(1, true, 8), {},
       true, 1, {8}, {7}, {{1, {80, 81}}}},
      {"account not among the players: nothing", {cached_player(7, 1, 2)}, 5, history_row(1, true), {}, false, 44, {}, {}, {}},
      {"an existing items entry stays", {cached_player(5, 0, 0)}, 5, history_row(1, true), {{1, {999}}}, true, 1, {5}, {},
       {{1, {999}}}},
      {"no players with account 0: nothing", {}, 0, history_row(1, true), {}, false, 44, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempDir dir{"vv_detail_row_"};
    ASSERT_TRUE(save_cached_match_detail(match_detail_cache_path(dir.path(), 1), detail(1, c.players, 0)));
    LocalProfileSummary profile;
    profile.account_id = c.profile_account;
    profile.recent_matches = {c.row};
    Items items = c.items_before;
    Extras extras;
    // Goes through the overload that takes the folder itself, while the fixture's tests use the
    // one that takes a reader.
    index_cached_details(dir.path(), profile, items, extras);
    const MatchHistoryEntry& r = profile.recent_matches[0];
    EXPECT_EQ(r != c.row, c.row_changed);
    EXPECT_EQ(r.hero_id, c.hero_id);
    EXPECT_EQ(r.is_local_pending, !c.row_changed);
    EXPECT_EQ(items, c.items_after);
    std::vector<uint64_t> friendly, enemy;
    // With no extras entry both lists stay empty, which is what the cases that find no player
    // expect.
    if (auto it = extras.find(1); it != extras.end()) {
      for (const auto& p : it->second.friendly) friendly.push_back(p.account_id);
      for (const auto& p : it->second.enemy) enemy.push_back(p.account_id);
    }
    EXPECT_EQ(friendly, c.friendly_accounts);
    EXPECT_EQ(enemy, c.enemy_accounts);
  }
}

// Match 9 stands in both lists and 7 has no file, yet each is looked up once in a call. Match 8 is
// not pending but still lacks its items and extras, so it is read too and gets its duration.
TEST_F(DetailIndex, EachDetailIsReadOncePerCallAndMissingFilesChangeNothing) {
  put(detail(9, {cached_player(5, 0, 0)}));
  put(detail(8, {cached_player(5, 0, 0)}));
  LocalProfileSummary profile;
  profile.account_id = 5;
  profile.recent_matches = {history_row(9, true), history_row(7, true)};
  profile.all_matches = {history_row(9, true), history_row(8, false), history_row(7, true)};
  index(profile);
  EXPECT_EQ(reads_, (std::map<uint64_t, int>{{7, 1}, {8, 1}, {9, 1}}));
  EXPECT_FALSE(profile.recent_matches[0].is_local_pending);
  EXPECT_FALSE(profile.all_matches[0].is_local_pending);
  EXPECT_EQ(profile.all_matches[1].match_duration_s, 1800u);
  // Without a detail the row stays equal to the one put in, pending text included.
  EXPECT_EQ(profile.recent_matches[1], history_row(7, true));
  EXPECT_FALSE(extras_.contains(7));

  // A broken file reads as missing.
  testkit::write_file(match_detail_cache_path(data_.path(), 7), "{");
  index(profile);
  EXPECT_EQ(profile.recent_matches[1], history_row(7, true));
}

// Accounts 3 and 4 share slot 2 and keep their input order, then account 1 follows with slot 4.
// Account 2 is on the other team and is left out.
TEST_F(DetailIndex, SortsBySlotStablyAndKeepsSix) {
  std::vector<CachedMatchPlayer> players = {cached_player(1, 0, 4), cached_player(2, 1, 0), cached_player(3, 0, 2), cached_player(4, 0, 2)};
  const auto roster = team_roster_from_detail(players, 0);
  ASSERT_EQ(roster.size(), 3u);
  EXPECT_EQ(roster[0].account_id, 3u);
  EXPECT_EQ(roster[1].account_id, 4u);
  EXPECT_EQ(roster[2].account_id, 1u);
  EXPECT_EQ(roster[2].persona_name, "P1");
  // A team that no player belongs to gives an empty roster.
  EXPECT_TRUE(team_roster_from_detail(players, 5).empty());
}

}  // namespace
}  // namespace vv
