// Opening a match, going back to the hideout, choosing a hero, opening a history row's replay
// and asking for the hero-build file, with the commands they send.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "src/main/replays_links.h"
#include "src/main/view_transitions.h"
#include "tests/support/live_state_kit.h"
#include "tests/support/shell_fixture.h"
#include "tests/support/files.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using TransitionFixture = test::ClockedShellFixture;

// Opens the same match twice: first from a hand-filled live state, then from what the first round
// left plus a late roster, so a reset that works only once would fail.
TEST(MatchTransitions, OpenMatchResetsTheLiveStateEachTime) {
  TransitionFixture f;
  f.state.active_view = kViewReplays;
  f.state.live_match.live_state = test::live_state(LivePhase::Connecting);
  f.state.live_match.live_state.friendly.resize(3);
  // These two flags are the exception to the reset: both are set here and expected again in the
  // state built below, so open_match has to carry them over.
  f.state.live_match.live_state.game_running = true;
  f.state.live_match.live_state.missing_condebug = true;
  f.state.live_match.post_match_view = PostMatchView{};
  f.state.live_match.live_view_dismissed = true;
  f.state.live_match.roster_stats_requested = {RosterProfileKey{1, {}}};
  for (int round = 0; round < 2; ++round) {
    const uint64_t revision = f.state.live_match.live_revision;
    open_match(f.state, 42);
    // Starting from the defaults and comparing whole states catches leftovers such as the three
    // friendly entries or the Connecting phase seeded above.
    LogWatcherState expected = default_log_watcher_state();
    expected.current_match_id = 42;
    expected.opened_match_flag = true;
    expected.awaiting_lobby = true;
    expected.phase = LivePhase::InMatch;
    expected.game_running = true;
    expected.missing_condebug = true;
    EXPECT_EQ(f.state.live_match.live_state, expected);
    EXPECT_EQ(f.state.active_view, kViewHideoutHistory);
    EXPECT_FALSE(f.state.live_match.post_match_view);
    EXPECT_FALSE(f.state.live_match.live_view_dismissed);
    EXPECT_TRUE(f.state.live_match.roster_stats_requested.empty());
    EXPECT_TRUE(f.state.hideout.showcase.showcase_suspended);
    EXPECT_NE(f.state.live_match.live_revision, revision);
    // Gives the second round two entries to clear; without them it would begin from a live state
    // that is already reset.
    f.state.live_match.live_state.friendly.resize(2);  // the roster arrived
  }
  // Both rounds' fetches are here: opening the match that is already open still asks for its
  // metadata again.
  auto sent = f.commands_of<commands::FetchMatchMetadata>();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].match_id, 42u);
  EXPECT_EQ(sent[1].account_id, 77u);
}

// phase, opened, held and follow are set before the call; the fields after them are what it must
// send or leave. The phase decides between otherwise equal inputs: follow survives in Matchmaking
// but is dropped in Connecting, and a held match restarts the scene in Idle but not in InMatch.
TEST(MatchTransitions, ReturnToHideout) {
  struct Case {
    const char* name;
    LivePhase phase;
    bool opened, held, follow;
    bool reset_sent, dismissed, held_after, follow_after, restarted;
  } cases[] = {
      {"in match, nothing held: dismissed, scene restarted", LivePhase::InMatch, false, false, false, false, true, false,
       false, true},
      {"queue: nothing", LivePhase::Matchmaking, false, false, true, false, false, false, true, false},
      {"held match in a running match: dropped, no restart", LivePhase::InMatch, false, true, false, false, false,
       false, false, false},
      {"held match after the match: dropped and restarted", LivePhase::Idle, false, true, false, false, false, false,
       false, true},
      {"followed pre-match: unfollowed and restarted", LivePhase::Connecting, false, false, true, false, false, false,
       false, true},
      {"opened match: the backend resets the live view", LivePhase::InMatch, true, true, false, true, false, true, false,
       false},
  };
  for (const auto& c : cases) {
    TransitionFixture f;
    f.state.live_match.live_state = test::live_state(c.phase);
    f.state.live_match.live_state.opened_match_flag = c.opened;
    if (c.held) f.state.live_match.post_match_view = PostMatchView{};
    f.state.live_match.follow_live_match = c.follow;
    // Only the opened row starts out dismissed, and it expects false afterwards. The others start
    // at false, so the true expected by the first row can come only from return_to_hideout.
    f.state.live_match.live_view_dismissed = c.opened;  // an opened match clears it
    f.state.hideout.showcase.showcase_suspended = true;
    f.state.hideout.showcase.showcase_fade = 0.5f;
    f.state.live_match.roster_stats_requested = {RosterProfileKey{1, {}}};
    return_to_hideout(f.state);
    EXPECT_EQ(f.commands_of<commands::ResetLiveView>().size(), c.reset_sent ? 1u : 0u) << c.name;
    EXPECT_EQ(f.state.live_match.live_view_dismissed, c.dismissed) << c.name;
    EXPECT_EQ(f.state.live_match.post_match_view.has_value(), c.held_after) << c.name;
    EXPECT_EQ(f.state.live_match.follow_live_match, c.follow_after) << c.name;
    EXPECT_EQ(!f.state.hideout.showcase.showcase_suspended, c.restarted) << c.name;
    // A restart also stamps the showcase clock with the current time; a stamp in a row that
    // expects no restart fails here.
    EXPECT_EQ(f.state.hideout.showcase.showcase_clock == f.clock.monotonic(), c.restarted) << c.name;
    // Dropping a held match also forgets which roster stats were asked for. The opened row is left
    // out because its held match stays.
    if (c.held && !c.opened) {
      EXPECT_TRUE(f.state.live_match.roster_stats_requested.empty()) << c.name;
    }
  }
}

// The hideout and the builds tab each hold a hero, and select_hero resets only the half whose hero
// differs from the chosen one. The steps cover builds alone, hideout alone, and a hideout with no
// hero chosen.
TEST(MatchTransitions, SelectHeroChangesEachHalfOnItsOwn) {
  TransitionFixture f;
  // Fills both halves with values a reset would visibly change. It leaves the heroes themselves
  // alone, and runs again before each later step because the call in between cleared some of the
  // values.
  auto prepare = [&] {
    f.state.hideout.showcase.studio_hero_model = LoadedHeroModel{};
    f.state.hideout.showcase.requested_studio_hero = 3;
    f.state.builds.selected_section = 1;
    f.state.builds.selected_index = 4;
    f.state.builds.inventory = {1, 2};
    f.state.builds.boon_level = 20;
    f.state.builds.builds_notice = "saved";
  };
  f.state.hideout.hideout_hero = 3;
  f.state.builds.selected_hero = 9;
  prepare();
  uint64_t revision = f.state.hideout.history_revision;
  select_hero(f.state, 3);
  EXPECT_EQ(f.state.hideout.history_revision, revision);
  EXPECT_TRUE(f.state.hideout.showcase.studio_hero_model);
  EXPECT_EQ(f.state.builds.selected_hero, 3u);
  EXPECT_EQ(f.state.builds.selected_section, kNoBuildSection);
  EXPECT_EQ(f.state.builds.selected_index, 0u);
  EXPECT_TRUE(f.state.builds.inventory.empty());
  EXPECT_EQ(f.state.builds.boon_level, 1u);
  EXPECT_FALSE(f.state.builds.builds_notice);

  // hideout_hero is still 3 here, so choosing 5 changes the hideout only, and the builds values
  // from prepare, level 20 and two items, must survive.
  f.state.builds.selected_hero = 5;
  prepare();
  select_hero(f.state, 5);
  EXPECT_EQ(f.state.hideout.hideout_hero, 5u);
  EXPECT_NE(f.state.hideout.history_revision, revision);
  EXPECT_TRUE(f.state.hideout.showcase.studio_hero_model) << "the shown hero stands until the chosen one does";
  EXPECT_FALSE(f.state.hideout.showcase.requested_studio_hero);
  EXPECT_EQ(f.state.builds.boon_level, 20u);
  EXPECT_EQ(f.state.builds.inventory.size(), 2u);

  // Picking the hero the showcase already shows without a choice (the favourite or the first
  // hero) makes it the chosen one and keeps its model.
  f.state.hideout.hideout_hero.reset();
  // Sets the request to 3 again, the hero chosen next; that match is why the request survives here
  // when it was dropped for 5.
  prepare();
  select_hero(f.state, 3);
  EXPECT_EQ(f.state.hideout.hideout_hero, 3u);
  EXPECT_TRUE(f.state.hideout.showcase.studio_hero_model);
  EXPECT_EQ(f.state.hideout.showcase.requested_studio_hero, 3u);
}

// Either the match id or the file is enough to recognise the open replay, match 5 from /r/a.dem.
// The second case doubles a slash, so the files have to be compared as paths and not as plain
// text.
TEST(MatchTransitions, HistoryRowActionSwitchesToAnOpenReplay) {
  struct Case {
    const char* name;
    uint64_t match_id;
    const char* path;
    bool opens;
  } cases[] = {
      {"the open replay's match, another path", 5, "/r/other.dem", false},
      {"the open replay's file, another match", 6, "/r//a.dem", false},
      {"another replay", 6, "/r/b.dem", true},
  };
  for (const auto& c : cases) {
    TransitionFixture f;
    auto timeline = std::make_shared<ReplayTimeline>();
    timeline->match_id = 5;
    timeline->replay_path = "/r/a.dem";
    f.state.replays.view.timeline = timeline;
    f.state.active_view = kViewHideoutHistory;
    run_history_row_action(f.state, c.match_id, c.path);
    EXPECT_EQ(f.state.active_view, kViewReplays) << c.name;
    auto jobs = f.commands_of<commands::ReplayAssetJob>();
    size_t parses = 0;
    // Opening may queue other kinds of asset job, so only the parse jobs are counted.
    for (const auto& j : jobs)
      if (const auto* p = std::get_if<replay_jobs::ParseReplay>(&j.job)) {
        ++parses;
        EXPECT_EQ(p->dem_path, fs::path(c.path));
      }
    EXPECT_EQ(parses, c.opens ? 1u : 0u) << c.name;
    if (c.opens) {
      EXPECT_EQ(f.state.replays.view.open_title, "Match #6");
    }
  }
}

TEST(MatchTransitions, BuildsLoadsFollowTheFile) {
  testkit::TempDir dir;
  const fs::path file = dir.path() / "hero_builds.kv3";
  testkit::write_file(file, "builds");
  TransitionFixture f;
  HeroBuildsFile store;
  store.source_path = file;
  f.state.builds.store = store;
  // Taking the commands empties the queue, so each call counts only the loads sent since the last
  // one.
  auto loads = [&] { return f.commands_of<commands::LoadBuilds>().size(); };

  // The first request sends the load and marks it as running; the second finds it running and
  // sends nothing.
  request_builds_load(f.state, false);
  request_builds_load(f.state, false);
  EXPECT_EQ(loads(), 1u);
  // The answer clears the flag and records the file's time: nothing until the file changes.
  f.state.builds.loading = false;
  f.state.builds.file_stamp = fs::last_write_time(file);
  request_builds_load(f.state, false);
  EXPECT_EQ(loads(), 0u);
  // Sets the time explicitly: rewriting the file at once could leave the same time on a coarse
  // file system clock, and the change would go unseen.
  fs::last_write_time(file, *f.state.builds.file_stamp + 5s);
  request_builds_load(f.state, false);
  EXPECT_EQ(loads(), 1u);

  // Each guard must stop a load even with the second argument true, which otherwise sends one even
  // for a file that does not exist, as the last step shows.
  struct Guard {
    const char* name;
    void (*set)(AppState&);
  } guards[] = {
      {"no account", [](AppState& s) { s.account_id = 0; }},
      {"editing", [](AppState& s) { s.builds.editing = true; }},
      {"saving", [](AppState& s) { s.builds.saving = true; }},
  };
  for (const auto& g : guards) {
    TransitionFixture h;
    g.set(h.state);
    request_builds_load(h.state, true);
    EXPECT_TRUE(h.commands_of<commands::LoadBuilds>().empty()) << g.name;
  }
  TransitionFixture missing;
  HeroBuildsFile gone;
  gone.source_path = dir.path() / "gone.kv3";
  missing.state.builds.store = gone;
  request_builds_load(missing.state, false);
  EXPECT_TRUE(missing.commands_of<commands::LoadBuilds>().empty());
  request_builds_load(missing.state, true);
  EXPECT_EQ(missing.commands_of<commands::LoadBuilds>().size(), 1u);
}

}  // namespace
}  // namespace vv
