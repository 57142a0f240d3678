/*
 * Checks the conversions between a finished live match, its stored local snapshot, and the views
 * and history rows made from them. The helpers build LogWatcherState values by hand; these go
 * through mark_match_ended to a snapshot or through make_watched_match_record to a watched record,
 * while local_match_view goes the other way, from snapshot back to live state. The last test
 * merges snapshots into a profile's match lists in place. The current time is passed in as plain
 * seconds, so the expected values are exact and need no clock.
 */
#include <gtest/gtest.h>

#include "src/api/acquisition_helpers.h"
#include "src/history/match_views.h"

namespace vv {
namespace {

// The account stays absent by default rather than 0, so a test can tell "unknown account" from a
// given one.
RosterEntry live(std::string name, std::optional<uint32_t> account = std::nullopt, bool me = false,
                 std::string hero = "", uint32_t souls = 0) {
  RosterEntry p;
  p.name = std::move(name);
  p.account_id = account;
  p.is_me = me;
  p.hero_name = std::move(hero);
  p.souls_value = souls;
  return p;
}

// Starts from the default watcher state, so a test that needs a state with nothing to store has to
// break one condition itself.
LogWatcherState ended(std::string clock, std::vector<RosterEntry> friendly, std::vector<RosterEntry> enemy = {}) {
  LogWatcherState s = default_log_watcher_state();
  s.current_match_id = 42;
  s.clock = std::move(clock);
  s.friendly = std::move(friendly);
  s.enemy = std::move(enemy);
  return s;
}

std::vector<std::string> side_names(const std::vector<LocalSnapshotPlayer>& side) {
  std::vector<std::string> out;
  for (const auto& p : side) out.push_back(p.name);
  return out;
}

TEST(MatchViews, ClockTexts) {
  // Two parts are minutes and seconds, three add hours: 75:30 is 75*60+30 = 4530 and 1:02:03 is
  // 3600+120+3 = 3723. Blanks and a leading plus are accepted; malformed or negative text gives 0.
  // The last two cases differ: twenty nines do not fit a 64-bit number and give 0, while
  // 9223372036854775807 parses and its product with 60 saturates at UINT64_MAX.
  const std::pair<const char*, uint64_t> cases[] = {
      {"75:30", 4530}, {"1:02:03", 3723}, {" 12 : 05 ", 725}, {"+5:07", 307}, {"0:00", 0},  {"12", 0},
      {"1:2:3:4", 0},  {"-1:30", 0},      {"1:x0", 0},        {"", 0},        {"1:", 0},    {"1:+", 0},
      {"99999999999999999999:00", 0},     {"9223372036854775807:0", UINT64_MAX}};
  for (const auto& [text, want] : cases) EXPECT_EQ(match_clock_seconds(text), want) << text;
}

TEST(MatchViews, MarkMatchEnded) {
  const HeroIdsByName heroes{{"abrams", 6}};
  // The start time is derived, now minus duration: 10000 - 4530 = 5470. The hero map is keyed by
  // lower-case name, yet "Abrams" must find it.
  auto s = mark_match_ended(ended("75:30", {live("Me", 5, true, "Abrams", 3000)}, {live("Foe")}), 0, heroes, 10000);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->match_id, 42u);
  EXPECT_EQ(s->duration_s, 4530u);
  EXPECT_EQ(s->start_time, 5470u);
  EXPECT_EQ(s->ended_at, 10000u);
  EXPECT_EQ(s->last_checked_at, 10000u);
  EXPECT_EQ(s->pending_status, "Match ended — polling Valve API…");
  EXPECT_EQ(s->account_id, 5u);
  EXPECT_EQ(s->hero_id, 6u);
  EXPECT_EQ(s->net_worth, 3000u);
  EXPECT_EQ(s->friendly[0].hero_id, 6u);
  EXPECT_FALSE(s->friendly_won);

  // Clock 0:00 starts at the end; a duration beyond now starts at 0.
  EXPECT_EQ(mark_match_ended(ended("0:00", {live("a")}), 0, {}, 50)->start_time, 50u);
  // One hour is 3600 seconds, more than the 50 that have passed, so the unsigned subtraction has
  // to be clamped instead of wrapping.
  EXPECT_EQ(mark_match_ended(ended("1:00:00", {live("a")}), 0, {}, 50)->start_time, 0u);

  // No user marked and account 0: the first friendly player fills the row, with the passed account.
  auto first = mark_match_ended(ended("1:00", {live("a", std::nullopt, false, "", 700), live("b")}), 0, {}, 100);
  EXPECT_EQ(first->net_worth, 700u);
  EXPECT_EQ(first->account_id, 0u);

  // Found by account on the enemy side: the sides swap and so does the outcome.
  struct Case {
    // live_won is the outcome before the swap and stored the one after it. An unknown outcome must
    // stay unknown instead of turning into a win or a loss.
    std::optional<bool> live_won;
    std::optional<bool> stored;
  };
  for (const Case c : {Case{true, false}, Case{false, true}, Case{std::nullopt, std::nullopt}}) {
    // Nobody is marked as the user here, so only the passed account 77 can place them on the enemy
    // side.
    auto st = ended("10:00", {live("f1"), live("f2")}, {live("e1"), live("me", 77)});
    st.won = c.live_won;
    auto swapped = mark_match_ended(st, 77, {}, 1000);
    ASSERT_TRUE(swapped);
    EXPECT_EQ(side_names(swapped->friendly), (std::vector<std::string>{"e1", "me"}));
    EXPECT_EQ(side_names(swapped->enemy), (std::vector<std::string>{"f1", "f2"}));
    EXPECT_EQ(swapped->account_id, 77u);
    EXPECT_EQ(swapped->friendly_won, c.stored);
  }

  // Nothing to store.
  auto no_id = ended("1:00", {live("a")});
  // Each of the three states lacks one condition: a match id, a match that was not merely opened
  // for viewing, and at least one player.
  no_id.current_match_id = 0;
  auto opened = ended("1:00", {live("a")});
  opened.opened_match_flag = true;
  EXPECT_FALSE(mark_match_ended(no_id, 0, {}, 1));
  EXPECT_FALSE(mark_match_ended(opened, 0, {}, 1));
  EXPECT_FALSE(mark_match_ended(ended("1:00", {}), 0, {}, 1));
}

TEST(MatchViews, LocalViewAndSouls) {
  // Below 1000 the number is printed as it is; from 1000 on it is shown in thousands with one
  // decimal.
  for (auto [souls, text] : {std::pair{999u, "999"}, {1000u, "1.0k"}, {12345u, "12.3k"}, {0u, "0"}})
    EXPECT_EQ(souls_text(souls), text);

  LocalMatchSnapshot s;
  s.match_id = 8;
  s.duration_s = 3600;
  s.friendly_won = true;
  LocalSnapshotPlayer a;
  a.name = "a";
  a.account_id = 10;
  a.hero_id = 3;
  a.hero_name = "Old";
  a.souls_value = 12345;
  a.end_items = {4};
  LocalSnapshotPlayer b;
  b.name = "b";
  b.hero_name = "Kept";
  b.hero_id = 9;
  s.friendly = {a};
  s.enemy = {b};
  // The map knows hero 3 but not hero 9, so the first player's stored name is replaced and the
  // second keeps "Kept".
  const LogWatcherState v = local_match_view(s, {{3, "New"}});
  EXPECT_EQ(v.current_match_id, 8u);
  // Minutes run past 59 without an hours part, so 3600 seconds give 60:00.
  EXPECT_EQ(v.clock, "60:00");
  EXPECT_EQ(v.bridge_source, "LOCAL");
  EXPECT_TRUE(v.opened_match_flag);
  EXPECT_TRUE(v.preview);
  EXPECT_EQ(v.phase, LivePhase::InMatch);
  EXPECT_EQ(v.won, true);
  ASSERT_EQ(v.friendly.size(), 1u);
  // The 64-bit Steam id is the fixed base 76561197960265728 plus the account id, here 10. Player b
  // has no account and so must get no id.
  EXPECT_EQ(v.friendly[0].steam_id_64, 76561197960265738ull);
  EXPECT_EQ(v.friendly[0].hero_name, "New");
  EXPECT_EQ(v.friendly[0].souls_text, "12.3k");
  EXPECT_EQ(v.friendly[0].item_ids, std::vector<uint32_t>{4});
  // The snapshot player never had damage set, and the view has to leave it absent, not show 0.
  EXPECT_FALSE(v.friendly[0].hero_damage);
  EXPECT_EQ(v.enemy[0].hero_name, "Kept");
  EXPECT_FALSE(v.enemy[0].steam_id_64);
  s.duration_s = 59;
  EXPECT_EQ(local_match_view(s, {}).clock, "0:59");
}

TEST(MatchViews, WatchedRecordWinningTeam) {
  // The friendly side counts as team 0, so a win gives 0, a loss gives 1, and an unknown outcome
  // gives no team.
  const std::pair<std::optional<bool>, std::optional<uint8_t>> cases[] = {
      {true, 0}, {false, 1}, {std::nullopt, std::nullopt}};
  for (const auto& [won, team] : cases) {
    auto view = ended("1:00", {live("a", 1, false, "Abrams")}, {live("b")});
    view.won = won;
    auto r = make_watched_match_record(view, 9, true, 100, 60, "Ranked", 7, 500);
    EXPECT_EQ(r.winning_team, team);
    EXPECT_EQ(r.match_id, 9u);
    EXPECT_TRUE(r.is_live);
    EXPECT_EQ(r.match_mode, "Ranked");
    EXPECT_EQ(r.match_score, 7u);
    EXPECT_EQ(r.added_at, 500u);
    EXPECT_FALSE(r.friendly[0].hero_id);  // names are not looked up
  }
}

TEST(MatchViews, MergePendingLocalMatches) {
  auto history = [](uint64_t id, uint64_t start, bool pending = false) {
    MatchHistoryEntry e;
    e.match_id = id;
    e.start_time = start;
    e.is_local_pending = pending;
    return e;
  };
  auto local = [](uint64_t id, uint64_t start, uint32_t account = 0) {
    LocalMatchSnapshot s;
    s.match_id = id;
    s.start_time = start;
    s.account_id = account;
    s.hero_id = 2;
    s.net_worth = 50;
    return s;
  };
  LocalProfileSummary p;
  p.account_id = 5;
  // Row 99 is a pending row left from an earlier merge. It has no snapshot behind it any more, so
  // the merge must drop it.
  p.recent_matches = {history(1, 100), history(99, 50, true)};
  p.all_matches = {history(1, 100), history(2, 90)};

  // The snapshot's own account is 0, which does not exclude it from the profile of account 5. The
  // user's row sits on the enemy side, so the merge has to search both sides for level, souls and
  // items.
  LocalMatchSnapshot mine = local(10, 300);
  LocalSnapshotPlayer me;
  me.account_id = 5;
  me.level = 20;
  me.souls_value = 4000;
  me.end_items = {7, 8};
  mine.enemy = {me};
  mine.friendly_won = false;
  LocalMatchSnapshot labelled = local(11, 200);
  // An empty label is still a label and is kept; only an absent one is replaced by the default
  // waiting text.
  labelled.pending_status = "";
  LocalMatchSnapshot live_row = local(12, 400);
  live_row.is_active_live = true;
  // Besides mine and labelled, each row has a reason to be skipped: 12 is still live, 13 belongs
  // to account 6, the second 10 is a duplicate, and 2 and 1 are already in the history. Match 2 is
  // listed only in all_matches, and that is enough to keep it out of recent_matches too.
  const std::vector<LocalMatchSnapshot> rows{mine,           labelled,           live_row, local(13, 500, 6),
                                             local(10, 600), local(2, 700),      local(1, 800)};
  merge_pending_local_matches(p, rows);

  std::vector<uint64_t> recent;
  for (const auto& e : p.recent_matches) recent.push_back(e.match_id);
  EXPECT_EQ(recent, (std::vector<uint64_t>{10, 11, 1}));
  std::vector<uint64_t> all;
  for (const auto& e : p.all_matches) all.push_back(e.match_id);
  // Newest start first: 300, 200, 100, 90.
  EXPECT_EQ(all, (std::vector<uint64_t>{10, 11, 1, 2}));

  const MatchHistoryEntry& r = p.recent_matches[0];
  EXPECT_TRUE(r.is_local_pending);
  EXPECT_EQ(r.pending_status, "Waiting for Valve API index…");
  EXPECT_EQ(r.game_mode, 1);
  EXPECT_EQ(r.account_id, 5u);
  EXPECT_EQ(r.hero_id, 2u);
  EXPECT_EQ(r.hero_level, 20u);
  EXPECT_EQ(r.net_worth, 4000u);
  EXPECT_EQ(r.local_end_items, (std::vector<uint32_t>{7, 8}));
  EXPECT_EQ(r.local_outcome_won, false);
  EXPECT_EQ(p.recent_matches[1].pending_status, "");
  EXPECT_EQ(p.recent_matches[1].net_worth, 50u);  // no user's row: the snapshot's stats

  // 45 recent rows keep the 40 newest.
  LocalProfileSummary big;
  // Start times run from 0 to 44 in ascending order, so the merge must sort before it cuts: the 40
  // newest are 44 down to 5. The limit applies even with no snapshots to add.
  for (uint64_t i = 0; i < 45; ++i) big.recent_matches.push_back(history(i + 1, i));
  merge_pending_local_matches(big, {});
  ASSERT_EQ(big.recent_matches.size(), 40u);
  EXPECT_EQ(big.recent_matches.front().start_time, 44u);
  EXPECT_EQ(big.recent_matches.back().start_time, 5u);
}

}  // namespace
}  // namespace vv
