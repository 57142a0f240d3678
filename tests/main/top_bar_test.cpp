/*
 * Calls the functions behind the tabs, the Match ID box and the per-frame steps directly on a
 * ShellFixture's state, then checks the state they leave and the backend commands they queue. A
 * test sets the fields its case turns on, makes the call and reads the queue with commands() or
 * commands_of(). A read also takes the commands out, so a second read shows what was sent since
 * the first. Nothing answers those commands by itself: requests stay under way, which the tests
 * for repeated calls rely on, and a test that needs an answer sends the event and applies it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "src/main/frame.h"
#include "src/ui/hideout/history_results.h"
#include "src/main/qa_hooks.h"
#include "src/main/replays_links.h"
#include "src/main/result_pump.h"
#include "src/main/view_transitions.h"
#include "src/main/top_bar.h"
#include "src/ui/shell/match_lookup.h"
#include "tests/support/files.h"
#include "tests/support/shell_fixture.h"

namespace vv {
namespace {

using test::ShellFixture;

// Tab 2 is the replay tab. Clicked while already shown, it leaves the failed key where it is;
// clicked from the hideout, it moves the view and puts the key among the pending images again.
TEST(TopBar, ReplayTabRetriesFailedImagesOnlyWhenComingFromAnotherTab) {
  ShellFixture f;
  f.state.images.failed_images = {"minimap_dl_midtown"};
  f.state.active_view = kViewReplays;
  click_tab(f.state, 2);
  EXPECT_TRUE(f.state.images.failed_images.contains("minimap_dl_midtown"));
  f.state.active_view = kViewHideoutHistory;
  click_tab(f.state, 2);
  EXPECT_EQ(f.state.active_view, kViewReplays);
  EXPECT_TRUE(f.state.images.pending_images.contains("minimap_dl_midtown"));
  EXPECT_EQ(f.commands_of<commands::ReplayAssetJob>().size(), 1u);  // the batch; no replay, no map bake
}

// Three entries take three ways: "#12x" is refused with a status line, " # " counts as empty and
// says nothing, and " #143414938 " loses its blanks and its '#' and is looked up.
TEST(TopBar, LookupMatchId) {
  ShellFixture f;
  f.state.account_id = 9;
  // Set beforehand to show that a lookup, which rewrites the match id, phase and status text of
  // live_state, carries this flag over.
  f.state.live_match.live_state.missing_condebug = true;
  f.state.shell.match_id_input = "#12x";
  lookup_match_id(f.state);
  EXPECT_EQ(f.state.status_message, (AppState::StatusLine{0, "Enter a valid numeric Match ID (e.g. 143414938)."}));
  // Cleared so that the empty text checked next can only mean the second call wrote nothing, not
  // that the old message was still there.
  f.state.status_message = {};
  f.state.shell.match_id_input = " # ";
  lookup_match_id(f.state);
  EXPECT_EQ(f.state.status_message.text, "");
  f.state.shell.match_id_input = " #143414938 ";
  f.state.active_view = kViewBuilds;
  lookup_match_id(f.state);
  EXPECT_EQ(f.state.active_view, kViewHideoutHistory);
  EXPECT_EQ(f.state.shell.pending_lookup_match_id, 143414938u);
  EXPECT_EQ(f.state.live_match.live_state.current_match_id, 143414938u);
  EXPECT_EQ(f.state.live_match.live_state.status_text, "LOOKUP");
  EXPECT_TRUE(f.state.live_match.live_state.opened_match_flag);
  EXPECT_TRUE(f.state.live_match.live_state.missing_condebug);
  EXPECT_EQ(f.state.live_match.live_state.phase, LivePhase::InMatch);
  // This is the first read of the queue, so a single command also shows that the two entries
  // before sent nothing.
  auto sent = f.commands_of<commands::LookupMatch>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].match_id, 143414938u);
  EXPECT_EQ(sent[0].account_id, 9u);
}

// The result tells the caller whether the Match ID entry is to be submitted: true leaves the
// lookup to the caller, false means the click was dealt with here or had nothing to do.
TEST(TopBar, MatchClickAction) {
  ShellFixture f;
  f.state.shell.match_id_input = " 5 ";
  EXPECT_TRUE(match_click_action(f.state));  // submits the entry
  f.state.shell.match_id_input.clear();
  f.state.live_match.live_state.phase = LivePhase::InMatch;
  // A dismissed live view is brought back by the click; clearing the flag is what makes
  // match_view_shown true again below.
  f.state.live_match.live_view_dismissed = true;
  EXPECT_FALSE(match_click_action(f.state));
  EXPECT_FALSE(f.state.live_match.live_view_dismissed);
  EXPECT_TRUE(match_view_shown(f.state.active_view == kViewHideoutHistory, f.state.live_match));
  // Idle with a known folder: reload from the console log.
  f.state.live_match.live_state.phase = LivePhase::Idle;
  // The log path is built from this folder: "/games/dl" plus game/citadel/console.log.
  f.state.settings.deadlock_dir = "/games/dl";
  EXPECT_FALSE(match_click_action(f.state));
  auto sent = f.commands_of<commands::RefreshLiveView>();
  // Read for the first time here, so the earlier click on the running match did not reload the log
  // either.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].console_log_path, std::filesystem::path("/games/dl/game/citadel/console.log"));
}

// MATCH while the player's own match runs opens that match, whatever the Match ID box still holds
// from an earlier lookup (Enter still looks the entry up); without one running the entry is looked up.
TEST(TopBar, MatchWithAnOldIdTypedOpensTheRunningMatch) {
  // The player's own match as the watcher reports it. Its id 42 differs from the typed 143414938,
  // so the id on screen at the end tells which of the two was opened.
  const auto running = [] {
    LogWatcherState s = default_log_watcher_state();
    s.phase = LivePhase::InMatch;
    s.current_match_id = 42;
    s.game_running = true;
    return s;
  };
  // Each case starts from a fresh fixture with the hideout active and the old id typed; set then
  // changes only the live match part.
  struct Case {
    const char* name;
    std::function<void(LiveMatchState&)> set;
    bool submitted;
    bool back_to_the_running_match;  // the opened match left for it
  } cases[] = {
      {"the running match dismissed", [&](LiveMatchState& l) {
         l.live_state = running();
         l.live_view_dismissed = true;
       }, false, false},
      {"an old match opened over the running one", [&](LiveMatchState& l) {
         // The running match is known only from watcher_state here, while live_state, the one on
         // screen, holds the opened match with its result.
         l.watcher_state = running();
         l.live_state.opened_match_flag = true;
         l.live_state.current_match_id = 143414938;
         l.live_state.phase = LivePhase::InMatch;
         l.live_state.match_result_known = true;
       }, false, true},
      {"no match running", [](LiveMatchState&) {}, true, false},
      {"the log's last match is over", [&](LiveMatchState& l) {
         // The same snapshot as in the first case, still InMatch with id 42, but marked as read
         // from the log and idle. Those marks make it a finished match, so the typed entry wins.
         l.live_state = running();
         l.live_state.from_log = true;
         l.live_state.idle = true;
       }, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShellFixture f;
    f.state.active_view = kViewHideoutHistory;
    f.state.shell.match_id_input = "143414938";  // typed for a lookup earlier
    c.set(f.state.live_match);
    EXPECT_EQ(match_click_action(f.state), c.submitted);
    const auto sent = f.commands();
    // Commands are told apart by their kind number; a default-built command of the wanted type
    // supplies the number to compare with.
    const auto sent_a = [&](uint8_t kind) {
      return std::any_of(sent.begin(), sent.end(), [&](const BackendCommand& b) { return b.kind() == kind; });
    };
    EXPECT_FALSE(sent_a(BackendCommand(commands::LookupMatch{}).kind())) << "the click itself looks nothing up";
    // For a submitted entry the caller does the rest, so there is no running match to check below.
    if (c.submitted) continue;
    if (c.back_to_the_running_match) {
      // Leaving an opened match takes two steps: the click sets this flag and asks for a reset,
      // and the running match comes back with the snapshot that follows.
      EXPECT_TRUE(f.state.live_match.leaving_opened_match);
      EXPECT_TRUE(sent_a(BackendCommand(commands::ResetLiveView{}).kind()));
      // The watcher's answer takes the screen.
      (void)f.inputs.event_sender.send(BackendEvent(backend_events::LiveSnapshot{running()}));
      // The snapshot sent above only waits in the channel until this call applies it to the state.
      apply_backend_results(f.state, f.gui, f.env);
    }
    // Both ways meet here: the dismissed match was in live_state all along, the other one arrived
    // with the snapshot.
    EXPECT_EQ(f.state.live_match.live_state.current_match_id, std::optional<uint64_t>(42));
    EXPECT_FALSE(f.state.live_match.live_view_dismissed);
    EXPECT_TRUE(match_view_shown(true, f.state.live_match));
  }
}

TEST(Senders, HistoryRowsOfAllShownMatchesInOneCommand) {
  ShellFixture f;
  f.state.account_id = 5;
  f.state.catalog.item_assets[1] = ItemAsset{.id = 1};
  for (uint64_t i = 1; i <= 15; ++i) {
    MatchHistoryEntry m;
    m.match_id = i;
    m.is_local_pending = i == 2;
    f.state.history.profile.recent_matches.push_back(m);
  }
  // The key alone counts: match 3 is left out of the request although its entry holds nothing.
  f.state.hideout.match_items[3] = {};
  FeaturePorts ports = f.state.ports();
  // 15 entries, one pending, one with items: 13 new, in one command
  request_history_rows_refresh(f.state.hideout, f.state.history, f.state.account_id, ports);
  auto sent = f.commands_of<commands::RefreshHistoryRows>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].match_ids, (std::vector<uint64_t>{1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(sent[0].account_id, 5u);
  // No answer has come for the 13 ids, yet they are not asked for a second time.
  request_history_rows_refresh(f.state.hideout, f.state.history, f.state.account_id, ports);
  EXPECT_TRUE(f.commands().empty());
}

// The hideout's stage shown again after the replay asks for what it shows (a game update since
// is followed); frames while it stays shown ask nothing.
TEST(Senders, TheHideoutShownAgainAsksForItsStage) {
  ShellFixture f;
  f.state.game_dir = std::filesystem::path("/games/Deadlock");
  ShowcaseState& s = f.state.hideout.showcase;
  // The stage is already started and loaded for this same game folder, so a command below can come
  // only from showing it again, not from a first load.
  s.showcase_scene_started = s.showcase_stage_loaded = true;
  s.stage_game_dir = f.state.game_dir;
  s.stage_chunk = std::filesystem::path("/data/chunks_v5/key_6001/chunk_high.glb");
  s.on_screen = true;  // shown at the last frame
  f.state.active_view = kViewHideoutHistory;
  // The stage was on screen at the last frame and still is, so this frame is no return.
  note_showcase_shown(f.state);
  EXPECT_TRUE(f.commands_of<commands::ExtractShowcaseMap>().empty());
  f.state.active_view = kViewReplays;
  // This call with another view active has to happen: it is how the showcase learns that it left
  // the screen, and without it the next call would look like one more frame in a row.
  note_showcase_shown(f.state);
  f.state.active_view = kViewHideoutHistory;
  note_showcase_shown(f.state);
  auto sent = f.commands_of<commands::ExtractShowcaseMap>();
  ASSERT_EQ(sent.size(), 1u);
  // The command names the chunk on show, so its receiver can tell what the stage already holds.
  EXPECT_EQ(sent[0].shown_chunk, s.stage_chunk);
}

// A new request also drops the failure left by an earlier bake, so the old message does not stand
// beside a bake under way.
TEST(Senders, MapBakeOncePerMap) {
  ShellFixture f;
  f.state.replays.view.timeline = std::make_shared<const ReplayTimeline>();
  f.state.replays.view.map_bake_failure = AssetFailure{AssetFailureCause::ToolFailed, "old"};
  request_map_bake(f.state);
  // The first bake has not been answered, so map_baking is still set and this call adds no second
  // job.
  request_map_bake(f.state);
  auto sent = f.commands_of<commands::ReplayAssetJob>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<replay_jobs::BakeMap>(sent[0].job).map, "dl_midtown");
  EXPECT_TRUE(f.state.replays.map_baking);
  EXPECT_FALSE(f.state.replays.view.map_bake_failure);
}

TEST(Frame, PrematchWaitHookRepeatsUntilPreMatch) {
  ShellFixture f;
  // The largest value, where a plain increment would wrap to 0. The expected revision is 1, so 0
  // is passed over.
  f.state.live_match.live_revision = UINT64_MAX;
  f.state.live_match.live_view_dismissed = true;
  apply_prematch_wait_hook(f.state);
  EXPECT_EQ(f.state.live_match.live_state.phase, LivePhase::Connecting);
  EXPECT_EQ(f.state.live_match.live_state.current_match_id, 143926473u);
  EXPECT_EQ(f.state.live_match.live_state.status_text, "Loading map\u2026");
  EXPECT_EQ(f.state.live_match.live_state.winning_team, 2);
  EXPECT_TRUE(f.state.live_match.live_state.game_running);
  EXPECT_TRUE(f.state.live_match.follow_live_match);
  EXPECT_FALSE(f.state.live_match.live_view_dismissed);
  EXPECT_EQ(f.state.live_match.live_revision, 1u);
  // The state is already the one the hook sets, so a repeat must not raise the revision again.
  apply_prematch_wait_hook(f.state);
  EXPECT_EQ(f.state.live_match.live_revision, 1u);
}

// A lookup clears what belonged to the finished match, the view and the roster requests made for
// it, and stops the showcase with its fade back at 0.
TEST(TopBar, LookupReplacesThePostMatchViewAndHoldsTheShowcase) {
  ShellFixture f;
  f.state.live_match.post_match_view = PostMatchView{};
  f.state.live_match.roster_stats_requested.insert(RosterProfileKey{7, 12});
  f.state.hideout.showcase.showcase_fade = 0.8f;
  f.state.shell.match_id_input = "42";
  lookup_match_id(f.state);
  EXPECT_FALSE(f.state.live_match.post_match_view);
  EXPECT_TRUE(f.state.live_match.roster_stats_requested.empty());
  EXPECT_TRUE(f.state.hideout.showcase.showcase_suspended);
  EXPECT_EQ(f.state.hideout.showcase.showcase_fade, 0.0f);
}

TEST(TopBar, MatchClickWithAPostMatchViewOrNothingAtHand) {
  ShellFixture f;
  f.state.settings.deadlock_dir = "/games/dl";
  // With a post-match view at hand the click only switches to the hideout. The known folder would
  // otherwise lead to a reload from the log, but the view comes first and no command is sent.
  f.state.live_match.post_match_view = PostMatchView{};
  f.state.active_view = kViewBuilds;
  EXPECT_FALSE(match_click_action(f.state));  // not shown outside the hideout: shows it
  EXPECT_EQ(f.state.active_view, kViewHideoutHistory);
  EXPECT_TRUE(f.commands().empty());
  EXPECT_TRUE(match_view_shown(f.state.active_view == kViewHideoutHistory, f.state.live_match));
  // Pre-match: follow it and hold the showcase.
  f.state.live_match.post_match_view.reset();
  f.state.live_match.live_state.phase = LivePhase::Connecting;
  f.state.hideout.showcase.showcase_fade = 1.0f;
  match_click_action(f.state);
  EXPECT_TRUE(f.state.live_match.follow_live_match);
  EXPECT_TRUE(f.state.hideout.showcase.showcase_suspended);
  EXPECT_EQ(f.state.hideout.showcase.showcase_fade, 0.0f);
  // Nothing at hand, no folder, no archived roster: nothing happens.
  ShellFixture g;
  // A fresh fixture is used because the first one has a folder set, which alone would be enough
  // for a reload.
  EXPECT_FALSE(match_click_action(g.state));
  EXPECT_TRUE(g.commands().empty());
  EXPECT_FALSE(g.state.hideout.showcase.showcase_suspended);
}

TEST(Frame, PostMatchViewExpiresAfterItsHoldTime) {
  using std::chrono::seconds;
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  struct Case {
    // Whole seconds since the view was stored; the loop adds 900 ms to each.
    int64_t elapsed;
    bool live_panel;
    LivePhase phase;
    bool dropped, resumed;
  };
  // The view goes once 60 seconds have passed, but stays while the live panel is up. Dropping it
  // resumes the showcase only in the Idle case; with a match running the showcase stays suspended.
  for (const auto& c : std::vector<Case>{{59, false, LivePhase::Idle, false, false},
                                         {60, true, LivePhase::Idle, false, false},
                                         {60, false, LivePhase::Idle, true, true},
                                         {61, false, LivePhase::InMatch, true, false}}) {
    SCOPED_TRACE(c.elapsed);
    ShellFixture f;
    f.state.live_match.post_match_view = PostMatchView{.stored_at = t0};
    f.state.live_match.roster_stats_requested.insert(RosterProfileKey{1, std::nullopt});
    f.state.live_match.live_state.phase = c.phase;
    f.state.hideout.showcase.showcase_suspended = true;
    f.state.hideout.showcase.showcase_fade = 0.5f;
    // 59 becomes 59.9 s, which must still keep the view: rounding up to 60 would drop it too
    // early.
    const auto now = t0 + seconds(c.elapsed) + std::chrono::milliseconds(900);
    expire_post_match_view(f.state, c.live_panel, now);
    EXPECT_EQ(!f.state.live_match.post_match_view, c.dropped);
    EXPECT_EQ(f.state.live_match.roster_stats_requested.empty(), c.dropped);
    EXPECT_EQ(!f.state.hideout.showcase.showcase_suspended, c.resumed);
    if (c.resumed) {
      // The showcase fades in anew from 0, and its clock restarts at now, so the time it was
      // suspended does not count as elapsed.
      EXPECT_EQ(f.state.hideout.showcase.showcase_fade, 0.0f);
      EXPECT_EQ(f.state.hideout.showcase.showcase_clock, now);
    }
  }
}

TEST(Frame, InfoViewAsksForHeroInfoOnceTheCatalogIsThere) {
  ShellFixture f;
  // Two heroes are in the table but only hero 1 gets a catalog entry below, which is why one
  // portrait and one hero are asked for.
  f.state.info.heroes.resize(2);
  f.state.info.heroes[0].hero_id = 1;
  f.state.info.heroes[1].hero_id = 2;
  run_info_view_requests(f.state);  // no catalog yet: nothing, however often
  run_info_view_requests(f.state);
  EXPECT_TRUE(f.commands().empty());
  // Both flags stay false when nothing could be asked; setting them here would keep the later
  // calls from asking once the catalog is there.
  EXPECT_FALSE(f.state.info.info_requested || f.state.info.portraits_requested);
  HeroAsset hero;
  hero.id = 1;
  hero.images.icon_image_small = "https://assets-bucket.deadlock-api.com/h1.png";
  f.state.catalog.hero_assets[1] = hero;
  f.state.settings.deadlock_dir = "/games/dl";
  run_info_view_requests(f.state);
  run_info_view_requests(f.state);
  auto sent = f.commands();
  // Two calls, yet one portrait and one info request, in that order; the checks below go by
  // position.
  ASSERT_EQ(sent.size(), 2u);
  ASSERT_TRUE(sent[0].get_if<commands::DownloadImage>());
  EXPECT_EQ(sent[0].get_if<commands::DownloadImage>()->texture_key, "hero_1");
  auto* info = sent[1].get_if<commands::LoadHeroInfo>();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->deadlock_dir, std::filesystem::path("/games/dl"));
  EXPECT_EQ(info->heroes.size(), 1u);
  // A new table clears the portrait flag: the pass runs again, LoadHeroInfo does not.
  f.state.info.portraits_requested = false;
  // Emptied as well, so that no portrait counts as under way when the pass runs again.
  f.state.images.pending_images.clear();
  run_info_view_requests(f.state);
  EXPECT_EQ(f.commands().size(), 1u);
  EXPECT_TRUE(f.state.info.portraits_requested && f.state.info.info_requested);
}

// Sums stop at UINT64_MAX instead of wrapping: the file sizes, UINT64_MAX - 1 and 3, would wrap to
// 1, and the cache sizes, 5 and UINT64_MAX, to 4. The 3 counts the entries and the 2 those with
// cached bytes.
TEST(Frame, LibrarySummarySaturates) {
  std::vector<ReplayLibraryEntry> library(3);
  library[0].file_bytes = UINT64_MAX - 1;
  library[0].cache_bytes = 5;
  library[1].file_bytes = 3;
  library[1].cache_bytes = UINT64_MAX;
  EXPECT_EQ(replay_storage_stats(library, 0, 0), (ReplayStorageStats{3, UINT64_MAX, 2, UINT64_MAX, 0, 0}));
  EXPECT_EQ(replay_storage_stats({}, 0, 0), ReplayStorageStats{});
}

}  // namespace
}  // namespace vv
