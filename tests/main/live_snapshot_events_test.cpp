// The live and opened match results as the pump applies them: phase changes of the console
// watcher's state, roster statistics, fetched and looked-up matches, pending-match indicators.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "src/main/result_pump.h"
#include "tests/support/shell_fixture.h"

namespace vv {
namespace {

using namespace std::chrono_literals;

struct LiveFixture : test::ClockedShellFixture {
  void deliver(BackendEvent event) {
    (void)inputs.event_sender.send(std::move(event));
    apply_backend_results(state, gui, env);
  }
  void snapshot(LogWatcherState s) { deliver(BackendEvent(backend_events::LiveSnapshot{std::move(s)})); }
};

RosterEntry roster_row(std::optional<uint32_t> account, std::optional<uint32_t> hero) {
  RosterEntry r;
  r.name = "p";
  r.account_id = account;
  r.hero_id = hero;
  return r;
}

LogWatcherState live(LivePhase phase, bool players, std::optional<uint64_t> match = {}, bool opened = false) {
  LogWatcherState s = default_log_watcher_state();
  s.phase = phase;
  s.current_match_id = match;
  s.opened_match_flag = opened;
  if (players) s.friendly = {roster_row(1, 10)};
  return s;
}

TEST(LiveSnapshotEvents, PhaseChanges) {
  constexpr auto H = kViewHideoutHistory;
  constexpr auto B = kViewBuilds;
  struct Case {
    const char* name;
    LogWatcherState old_state, new_state;
    bool follow_before, dismissed_before, held_before;
    uint8_t view;
    bool follow, dismissed, held, suspended;
    bool resumed;  // the showcase clock set to now
  } cases[] = {
      {"4 -> 0 with players holds the match", live(LivePhase::InMatch, true, 7), live(LivePhase::Idle, false), false,
       true, false, B, false, false, true, true, false},
      {"4 -> 0 without players resumes the showcase", live(LivePhase::InMatch, false, 7), live(LivePhase::Idle, false),
       false, true, false, B, false, false, false, false, true},
      {"4 -> 0 of an opened match: rule Y", live(LivePhase::InMatch, true, 7, true), live(LivePhase::Idle, false),
       false, true, true, B, false, false, false, false, true},
      {"1 -> 3 with players switches and follows", live(LivePhase::InHideout, false), live(LivePhase::Connecting, true),
       false, true, true, H, true, false, false, true, false},
      {"1 -> 3 without players only follows", live(LivePhase::InHideout, false), live(LivePhase::Connecting, false),
       false, false, false, B, true, false, false, true, false},
      {"1 -> 3 of an opened match", live(LivePhase::InHideout, false), live(LivePhase::Connecting, true, 7, true),
       false, true, true, B, false, false, false, true, false},
      {"3 -> 3 followed with players", live(LivePhase::Connecting, false, 7), live(LivePhase::Connecting, true, 7),
       true, false, false, H, true, false, false, true, false},
      {"3 -> 3 not followed", live(LivePhase::Connecting, false, 7), live(LivePhase::Connecting, true, 7), false,
       false, false, B, false, false, false, true, false},
      {"3 -> 4 of the same match keeps the dismissal", live(LivePhase::Connecting, true, 7),
       live(LivePhase::InMatch, true, 7), true, true, true, B, false, true, false, true, false},
      {"3 -> 4 of another match clears it and switches", live(LivePhase::Connecting, true, 7),
       live(LivePhase::InMatch, true, 8), true, true, true, H, false, false, false, true, false},
      {"4 -> 4 rosters filled switches", live(LivePhase::InMatch, false, 7), live(LivePhase::InMatch, true, 7), false,
       false, false, H, false, false, false, true, false},
      {"4 -> 4 rosters filled, dismissed", live(LivePhase::InMatch, false, 7), live(LivePhase::InMatch, true, 7),
       false, true, false, B, false, true, false, true, false},
      {"2 -> 4 with players switches", live(LivePhase::Matchmaking, false), live(LivePhase::InMatch, true, 9), false,
       true, true, H, false, false, false, true, false},
  };
  for (const auto& c : cases) {
    LiveFixture f;
    f.state.active_view = kViewBuilds;
    f.state.live_match.live_state = c.old_state;
    f.state.live_match.follow_live_match = c.follow_before;
    f.state.live_match.live_view_dismissed = c.dismissed_before;
    if (c.held_before) f.state.live_match.post_match_view = PostMatchView{live(LivePhase::Idle, true, 3), {}, {}, 60s};
    f.state.hideout.showcase.showcase_suspended = true;
    f.state.live_match.roster_stats_requested = {RosterProfileKey{5, {}}};
    const uint64_t revision = f.state.live_match.live_revision;
    f.snapshot(c.new_state);

    EXPECT_EQ(f.state.active_view, c.view) << c.name;
    EXPECT_EQ(f.state.live_match.follow_live_match, c.follow) << c.name;
    EXPECT_EQ(f.state.live_match.live_view_dismissed, c.dismissed) << c.name;
    ASSERT_EQ(f.state.live_match.post_match_view.has_value(), c.held) << c.name;
    if (c.held) {
      EXPECT_EQ(f.state.live_match.post_match_view->state, c.old_state) << c.name;
      EXPECT_EQ(f.state.live_match.post_match_view->hold, 60s);
      EXPECT_EQ(f.state.live_match.post_match_view->summary.live_revision, 1u);
      EXPECT_EQ(f.state.live_match.post_match_view->stored_at, f.clock.monotonic());
    }
    EXPECT_EQ(f.state.hideout.showcase.showcase_suspended, c.suspended) << c.name;
    EXPECT_EQ(f.state.hideout.showcase.showcase_clock == f.clock.monotonic(), c.resumed) << c.name;
    if (c.resumed) {
      EXPECT_TRUE(f.state.live_match.roster_stats_requested.empty()) << c.name;
    }
    EXPECT_EQ(f.state.live_match.live_state, c.new_state) << c.name;
    EXPECT_NE(f.state.live_match.live_revision, revision) << c.name;
  }
}

TEST(LiveSnapshotEvents, AClosingGameForcesOneBuildsLoad) {
  for (bool was_running : {true, false}) {
    LiveFixture f;
    f.state.live_match.live_state.game_running = was_running;
    f.state.builds.file_stamp = std::filesystem::file_time_type::min();  // a forced load ignores the stamp
    f.snapshot(live(LivePhase::Idle, false));
    EXPECT_EQ(f.commands_of<commands::LoadBuilds>().size(), was_running ? 1u : 0u) << was_running;
    EXPECT_EQ(f.state.builds.loading, was_running);
  }
}

TEST(LiveSnapshotEvents, ANewPreMatchPrunesFailedStatistics) {
  LiveFixture f;
  auto profile = [](bool error, size_t matches, uint32_t games) {
    RosterPlayerProfile p;
    if (error) p.history_error = "failed";
    p.recent_matches.resize(matches);
    p.total_games = games;
    return p;
  };
  f.state.live_match.roster_player_stats = {{{1, {}}, profile(true, 0, 0)},
                                 {{2, {}}, profile(true, 1, 0)},
                                 {{3, {}}, profile(true, 0, 4)},
                                 {{4, {}}, profile(false, 0, 0)}};
  f.snapshot(live(LivePhase::Connecting, false));
  std::vector<uint32_t> kept;
  for (const auto& [key, p] : f.state.live_match.roster_player_stats) kept.push_back(key.account_id);
  EXPECT_EQ(kept, (std::vector<uint32_t>{2, 3, 4}));

  // Badges insert and replace.
  std::map<RosterProfileKey, RosterPlayerProfile> badges{{{2, {}}, profile(false, 0, 9)}, {{5, 1}, profile(false, 0, 1)}};
  f.deliver(BackendEvent(backend_events::AverageBadges{badges}));
  EXPECT_EQ(f.state.live_match.roster_player_stats.size(), 4u);
  EXPECT_EQ(f.state.live_match.roster_player_stats.at({2, {}}).total_games, 9u);
  EXPECT_FALSE(f.state.live_match.roster_player_stats.at({2, {}}).history_error);
}

TEST(LiveSnapshotEvents, MetadataMergesIntoTheHeldMatch) {
  LiveFixture f;
  LogWatcherState held = live(LivePhase::InMatch, false, 5);
  held.friendly = {roster_row(1, 10), roster_row({}, 11), roster_row(3, {}), roster_row({}, {})};
  held.enemy = {roster_row(4, 12), roster_row(50, 60)};
  held.friendly[3].hero_damage = 42;
  held.enemy[1].hero_damage = 7;
  held.enemy[0].item_ids = {9};
  held.relay = "sgp#12";
  held.data_center = "hkg";
  f.state.live_match.post_match_view = PostMatchView{held, TeamSummary{1, {}}, {}, 60s};

  auto stats = [](uint32_t damage) {
    RosterEntry r = roster_row({}, {});
    r.hero_damage = damage;
    r.healing = damage + 1;
    r.objective_damage = damage + 2;
    r.item_ids = {damage};
    return r;
  };
  LogWatcherState view = live(LivePhase::Idle, false, 5);
  view.winning_team = 2;
  RosterEntry by_account = stats(100);
  by_account.account_id = 1;
  by_account.hero_id = 99;
  RosterEntry by_hero = stats(200);
  by_hero.hero_id = 11;
  RosterEntry account_only = stats(300);
  account_only.account_id = 3;
  account_only.hero_id = 12;  // the held row with account 4 and hero 12 matches it by hero
  view.friendly = {by_account};
  view.enemy = {by_hero, account_only};
  f.deliver(BackendEvent(backend_events::MatchMetadata{5, view}));

  ASSERT_TRUE(f.state.live_match.post_match_view);
  const LogWatcherState& s = f.state.live_match.post_match_view->state;
  EXPECT_TRUE(s.match_result_known);
  EXPECT_EQ(s.winning_team, 2);
  EXPECT_EQ(s.friendly[0].hero_damage, 100u);
  EXPECT_EQ(s.friendly[0].item_ids, std::vector<uint32_t>{100});
  EXPECT_EQ(s.friendly[1].healing, 201u);
  EXPECT_EQ(s.friendly[2].objective_damage, 302u);
  EXPECT_EQ(s.friendly[3].hero_damage, 42u);  // neither id: unmatched
  EXPECT_EQ(s.enemy[0].hero_damage, 300u);
  EXPECT_EQ(s.enemy[1].hero_damage, 7u);
  EXPECT_EQ(f.state.live_match.post_match_view->summary.live_revision, 2u);
  EXPECT_TRUE(f.state.live_match.post_match_view->summary.region_label);
  EXPECT_NE(f.state.live_match.live_state.current_match_id, 5u);

  // Another match's metadata changes nothing.
  f.deliver(BackendEvent(backend_events::MatchMetadata{6, view}));
  EXPECT_EQ(f.state.live_match.post_match_view->summary.live_revision, 2u);
}

TEST(LiveSnapshotEvents, MetadataAndLookupsOfTheOpenedMatch) {
  LiveFixture f;
  f.state.live_match.live_state = live(LivePhase::InMatch, false, 5, true);
  f.state.live_match.live_state.game_running = true;
  f.state.live_match.live_state.missing_condebug = true;
  f.state.status_message = {1, "before"};

  f.deliver(BackendEvent(backend_events::MatchMetadata{6, std::unexpected<std::string>("other")}));
  EXPECT_FALSE(f.state.live_match.live_state.view_message);
  f.deliver(BackendEvent(backend_events::MatchMetadata{5, std::unexpected<std::string>("no data")}));
  EXPECT_EQ(f.state.live_match.live_state.view_message, "no data");
  EXPECT_EQ(f.state.status_message, (StatusLine{1, "before"}));

  LogWatcherState view = live(LivePhase::Idle, true, 5, true);
  f.deliver(BackendEvent(backend_events::MatchMetadata{5, view}));
  EXPECT_EQ(f.state.live_match.live_state.friendly.size(), 1u);
  EXPECT_TRUE(f.state.live_match.live_state.game_running);
  EXPECT_TRUE(f.state.live_match.live_state.missing_condebug);

  // Lookups: the shown match's card takes the message, once (not the status line too); another
  // match's view is dropped.
  f.state.shell.pending_lookup_match_id = 5;
  f.deliver(BackendEvent(backend_events::MatchLookup{5, std::unexpected<std::string>("Lookup failed for #5: x")}));
  EXPECT_FALSE(f.state.shell.pending_lookup_match_id);
  EXPECT_EQ(f.state.live_match.live_state.view_message, "Lookup failed for #5: x");
  EXPECT_EQ(f.state.status_message, (StatusLine{1, "before"}));
  f.deliver(BackendEvent(backend_events::MatchLookup{6, live(LivePhase::Idle, false, 6, true)}));
  EXPECT_EQ(f.state.live_match.live_state.current_match_id, 5u);
}

TEST(LiveSnapshotEvents, ALookupMessageWithoutAnOpenedMatchOnlySetsTheStatusLine) {
  LiveFixture f;
  f.state.live_match.live_state = live(LivePhase::InMatch, true, 5);
  const LogWatcherState before = f.state.live_match.live_state;
  f.state.shell.pending_lookup_match_id = 8;
  f.deliver(BackendEvent(backend_events::MatchLookup{5, std::unexpected<std::string>("Match #5 is not in active matches and has no indexed metadata")}));
  EXPECT_EQ(f.state.status_message, (StatusLine{0, "Match #5 is not in active matches and has no indexed metadata"}));
  EXPECT_EQ(f.state.live_match.live_state, before);
  EXPECT_EQ(f.state.shell.pending_lookup_match_id, 8u);
  f.deliver(BackendEvent(backend_events::MatchLookup{5, live(LivePhase::Idle, false, 5, true)}));
  EXPECT_EQ(f.state.live_match.live_state, before);
}

TEST(LiveSnapshotEvents, PendingCheckIndicators) {
  LiveFixture f;
  f.state.hideout.pending_checks[5] = MatchSyncRequest{f.clock.monotonic(), {}, MatchSyncStatus::TryingToSync};
  f.clock.advance(3s);
  f.deliver(BackendEvent(backend_events::PendingCheckState{5, 2}));
  f.deliver(BackendEvent(backend_events::PendingCheckState{6, 1}));
  f.deliver(BackendEvent(backend_events::PendingChecked{5}));
  f.deliver(BackendEvent(backend_events::PendingChecked{7}));
  ASSERT_EQ(f.state.hideout.pending_checks.size(), 1u);
  EXPECT_EQ(f.state.hideout.pending_checks[5].status, MatchSyncStatus::WaitingForValve);
  EXPECT_EQ(f.state.hideout.pending_checks[5].finished_at, f.clock.monotonic());
}

}  // namespace
}  // namespace vv
