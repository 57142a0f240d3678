// The live match results as the pump applies them across the window: phase changes of the
// console watcher's state (the showcase, the active tab and the builds), pending-match indicators.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "src/main/result_pump.h"
#include "src/main/startup_steps.h"
#include "tests/support/files.h"
#include "tests/support/live_state_kit.h"
#include "tests/support/shell_fixture.h"

namespace vv {
namespace {

using test::live_state;
using test::roster_row;

using namespace std::chrono_literals;

// Lets a test hand over a backend result and see its effect at once: the event goes through the
// real channel, and the pump is run on the same thread before deliver returns.
struct LiveFixture : test::ClockedShellFixture {
  void deliver(BackendEvent event) {
    (void)inputs.event_sender.send(std::move(event));
    apply_backend_results(state, gui, env);
  }
  void snapshot(LogWatcherState s) { deliver(BackendEvent(backend_events::LiveSnapshot{std::move(s)})); }
};

// The start's look at the console log (VELTRANE_QA_LOAD_LAST_LOG): a fresh log's match is asked
// for, an old or missing one's is not, and the window opens on its usual view.
TEST(LiveSnapshotEvents, TheStartShowsOnlyAFreshLogsMatch) {
  testkit::TempDir dir;
  const std::filesystem::path log = dir.path() / "console.log";
  testkit::write_file(log, "for Match 7 created\n");
  const auto modified = std::filesystem::last_write_time(log);
  // The file clock may count from another epoch than Unix time, so the stamp is converted to the
  // system clock and cut to whole seconds, the unit the fake clock is set in.
  const uint64_t written = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(modified).time_since_epoch()).count());
  // The age limit lies somewhere between the first two cases: 60 seconds is fresh, 3 * 86400 =
  // 259200 seconds is not. A path to a file that does not exist and no path at all must both pass
  // quietly without a request.
  const struct {
    const char* what;
    std::optional<std::filesystem::path> log;
    uint64_t now;
    bool asked;
  } cases[] = {
      {"written a minute ago", log, written + 60, true},
      {"three days old", log, written + 3 * 86400, false},
      {"no log", dir.path() / "none.log", written, false},
      {"no path", std::nullopt, written, false},
  };
  for (const auto& c : cases) {
    // A new fixture for each case, so the count below holds only this case's commands.
    test::ShellFixture f;
    platform::FakeClock clock;
    clock.set_unix_seconds(c.now);
    const StartupOptions options;
    StartupContext ctx{f.state, nullptr, f.env, clock, options};
    ctx.console_log_path = c.log;
    startup::queue_refresh_live_view(ctx);
    EXPECT_EQ(f.commands_of<commands::RefreshLiveView>().size(), c.asked ? 1u : 0u) << c.what;
  }
}

// Each row gives the state before a snapshot, the snapshot, and what the window must look like
// after it. In the names 0 is Idle, 1 InHideout, 2 Matchmaking, 3 Connecting and 4 InMatch. The
// arguments of live_state are the phase, whether there are players, the match ID and whether the
// match was opened by the user.
TEST(LiveSnapshotEvents, PhaseChanges) {
  constexpr auto H = kViewHideoutHistory;
  constexpr auto B = kViewBuilds;
  struct Case {
    const char* name;
    LogWatcherState old_state, new_state;
    // Set before the snapshot; the fields after these are the expected results. A row that changes
    // only one of them shows what that flag decides: with rosters filled during 4 -> 4, the view
    // switches unless the match was dismissed.
    bool follow_before, dismissed_before, held_before;
    uint8_t view;
    bool follow, dismissed, held, suspended;
    bool resumed;  // the showcase clock set to now
  } cases[] = {
      {"4 -> 0 with players holds the match", live_state(LivePhase::InMatch, true, 7),
       live_state(LivePhase::Idle, false), false, true, false, B, false, false, true, true, false},
      {"4 -> 0 without players resumes the showcase", live_state(LivePhase::InMatch, false, 7),
       live_state(LivePhase::Idle, false), false, true, false, B, false, false, false, false, true},
      {"4 -> 0 of an opened match the player left: rule Y", live_state(LivePhase::InMatch, true, 7, true),
       live_state(LivePhase::Idle, false), false, true, true, B, false, false, false, false, true},
      {"1 -> 3 with players switches and follows", live_state(LivePhase::InHideout, false),
       live_state(LivePhase::Connecting, true), false, true, true, H, true, false, false, true, false},
      {"1 -> 3 without players only follows", live_state(LivePhase::InHideout, false),
       live_state(LivePhase::Connecting, false), false, false, false, B, true, false, false, true, false},
      {"1 -> 3 of an opened match", live_state(LivePhase::InHideout, false),
       live_state(LivePhase::Connecting, true, 7, true), false, true, true, B, false, false, false, true, false},
      {"3 -> 3 followed with players", live_state(LivePhase::Connecting, false, 7),
       live_state(LivePhase::Connecting, true, 7), true, false, false, H, true, false, false, true, false},
      {"3 -> 3 not followed", live_state(LivePhase::Connecting, false, 7), live_state(LivePhase::Connecting, true, 7),
       false, false, false, B, false, false, false, true, false},
      {"3 -> 4 of the same match keeps the dismissal", live_state(LivePhase::Connecting, true, 7),
       live_state(LivePhase::InMatch, true, 7), true, true, true, B, false, true, false, true, false},
      {"3 -> 4 of another match clears it and switches", live_state(LivePhase::Connecting, true, 7),
       live_state(LivePhase::InMatch, true, 8), true, true, true, H, false, false, false, true, false},
      {"4 -> 4 rosters filled switches", live_state(LivePhase::InMatch, false, 7),
       live_state(LivePhase::InMatch, true, 7), false, false, false, H, false, false, false, true, false},
      {"4 -> 4 rosters filled, dismissed", live_state(LivePhase::InMatch, false, 7),
       live_state(LivePhase::InMatch, true, 7), false, true, false, B, false, true, false, true, false},
      {"2 -> 4 with players switches", live_state(LivePhase::Matchmaking, false),
       live_state(LivePhase::InMatch, true, 9), false, true, true, H, false, false, false, true, false},
  };
  // The two 3 -> 4 rows show how the match ID counts. From 7 to 7 the dismissal stays and so does
  // the Builds view; from 7 to 8 the dismissal is cleared and the view moves to Hideout & History.
  for (const auto& c : cases) {
    LiveFixture f;
    // Each case starts on Builds, so an expected view of B means that the snapshot left the tab
    // alone.
    f.state.active_view = kViewBuilds;
    f.state.live_match.live_state = c.old_state;
    f.state.live_match.follow_live_match = c.follow_before;
    f.state.live_match.live_view_dismissed = c.dismissed_before;
    // An opened match gives way to the watcher only once the player left it.
    f.state.live_match.leaving_opened_match = c.old_state.opened_match_flag;
    // The match held beforehand has ID 3, unlike those in the table. Each row that starts with one
    // expects it gone afterwards, whether a new match begins or the player leaves an opened one.
    if (c.held_before)
      f.state.live_match.post_match_view = PostMatchView{live_state(LivePhase::Idle, true, 3), {}, {}, 60s};
    // Starts suspended, so only a real resume can turn it off. Rows that expect true show that the
    // snapshot did not wake the showcase.
    f.state.hideout.showcase.showcase_suspended = true;
    // One entry is enough to show that a resume clears the requests; the other rows do not check
    // it.
    f.state.live_match.roster_stats_requested = {RosterProfileKey{5, {}}};
    const uint64_t revision = f.state.live_match.live_revision;
    f.snapshot(c.new_state);

    EXPECT_EQ(f.state.active_view, c.view) << c.name;
    EXPECT_EQ(f.state.live_match.follow_live_match, c.follow) << c.name;
    EXPECT_EQ(f.state.live_match.live_view_dismissed, c.dismissed) << c.name;
    // An assertion that stops the test, because the checks below read through the optional.
    ASSERT_EQ(f.state.live_match.post_match_view.has_value(), c.held) << c.name;
    if (c.held) {
      // What is held is the state from before the snapshot. The new one is Idle and has no players
      // left to show.
      EXPECT_EQ(f.state.live_match.post_match_view->state, c.old_state) << c.name;
      EXPECT_EQ(f.state.live_match.post_match_view->hold, 60s);
      EXPECT_EQ(f.state.live_match.post_match_view->summary.live_revision, 1u);
      EXPECT_EQ(f.state.live_match.post_match_view->stored_at, f.clock.monotonic());
    }
    EXPECT_EQ(f.state.hideout.showcase.showcase_suspended, c.suspended) << c.name;
    // Compares in both directions: a resume sets the clock to now, and in the other rows it must
    // still differ from now.
    EXPECT_EQ(f.state.hideout.showcase.showcase_clock == f.clock.monotonic(), c.resumed) << c.name;
    if (c.resumed) {
      EXPECT_TRUE(f.state.live_match.roster_stats_requested.empty()) << c.name;
    }
    EXPECT_EQ(f.state.live_match.live_state, c.new_state) << c.name;
    // Checked for each row, even where the view and the flags stay as they were. Only the change
    // counts, not the new value.
    EXPECT_NE(f.state.live_match.live_revision, revision) << c.name;
  }
}

TEST(LiveSnapshotEvents, AClosingGameForcesOneBuildsLoad) {
  // Both cases receive the same idle snapshot and differ only in whether the game ran before. Just
  // the change from running sends a load, and the loading flag must agree with the command.
  for (bool was_running : {true, false}) {
    LiveFixture f;
    f.state.live_match.live_state.game_running = was_running;
    f.state.builds.file_stamp = std::filesystem::file_time_type::min();  // a forced load ignores the stamp
    f.snapshot(live_state(LivePhase::Idle, false));
    EXPECT_EQ(f.commands_of<commands::LoadBuilds>().size(), was_running ? 1u : 0u) << was_running;
    EXPECT_EQ(f.state.builds.loading, was_running);
  }
}

TEST(LiveSnapshotEvents, PendingCheckIndicators) {
  LiveFixture f;
  f.state.hideout.pending_checks[5] = MatchSyncRequest{f.clock.monotonic(), {}, MatchSyncStatus::TryingToSync};
  // Moves the clock away from the time of the request, so that finished_at can be told apart from
  // it below.
  f.clock.advance(3s);
  f.deliver(BackendEvent(backend_events::PendingCheckState{5, 2}));
  // Matches 6 and 7 have no indicator. Results for them must be ignored, not create one.
  f.deliver(BackendEvent(backend_events::PendingCheckState{6, 1}));
  f.deliver(BackendEvent(backend_events::PendingChecked{5}));
  f.deliver(BackendEvent(backend_events::PendingChecked{7}));
  // Checked before the lookups below, since operator[] would add a missing entry. The entry for
  // match 5 stays after its check has finished, with the time of finishing noted.
  ASSERT_EQ(f.state.hideout.pending_checks.size(), 1u);
  EXPECT_EQ(f.state.hideout.pending_checks[5].status, MatchSyncStatus::WaitingForValve);
  EXPECT_EQ(f.state.hideout.pending_checks[5].finished_at, f.clock.monotonic());
}

}  // namespace
}  // namespace vv
