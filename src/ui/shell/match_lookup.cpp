/*
 * Keeps the match view in step with the MATCH button and the Match ID entry. A lookup replaces
 * `live_state` with a placeholder flagged as an opened match, parks the watcher's own state in
 * `watcher_state`, and then sends the command; the answer is matched to that placeholder by match
 * id. The same fields therefore describe different matches depending on `opened_match_flag`, and
 * code that wants the player's own match has to look behind an opened one. The MATCH click never
 * starts a lookup itself: it returns true for a submitted entry and leaves the rest to its caller.
 */
#include "src/ui/shell/match_lookup.h"

#include <filesystem>
#include <utility>

#include "src/core/text.h"
#include "src/steam/steam.h"
#include "src/ui/live_match/live_match_results.h"
#include "src/ui/live_match/team_summary.h"
#include "src/ui/shell/shell_logic.h"

namespace vv {

bool match_view_shown(bool match_tab_active, const LiveMatchState& live) {
  if (!match_tab_active) return false;
  return ui::live_match_followed(phase_byte(live.live_state), live.live_view_dismissed, live.follow_live_match) ||
         live.post_match_view.has_value();
}

bool own_match_running(const LiveMatchState& live) {
  // While an opened match is on screen `live_state` describes that match, so the parked copy is
  // read instead. If nothing is parked, the opened state itself is read and the flag test below
  // makes the answer false.
  const LogWatcherState& watcher =
      live.live_state.opened_match_flag && live.watcher_state ? *live.watcher_state : live.live_state;
  return !watcher.opened_match_flag && watcher.phase >= LivePhase::Connecting && !match_view_over(watcher);
}

bool match_click_action(const ShellState& shell, LiveMatchState& live, bool view_shown,
                        const std::optional<std::string>& deadlock_dir, uint32_t account_id,
                        const LiveMatchHooks& hooks, const Sender<BackendCommand>& commands) {
  const bool running = own_match_running(live);
  // An entry counts only when it holds more than white space and no own match is running.
  if (!running && !trim_white_space(shell.match_id_input).empty()) return true;
  if (running && live.live_state.opened_match_flag) {
    // An opened match on screen: the running one takes its place.
    LiveMatchHooks::run(hooks.show_match_tab);
    return_to_hideout(live, hooks, commands);
    return false;
  }
  if (view_shown) {
    return_to_hideout(live, hooks, commands);
    return false;
  }
  LiveMatchHooks::run(hooks.show_match_tab);
  // No match view is on screen from here on. The two live branches each set the flag that
  // live_match_followed tests for their phase: following for pre-match, dismissal for in-match.
  const uint8_t phase = phase_byte(live.live_state);
  if (phase == ui::kPhasePreMatch) {
    live.follow_live_match = true;
    LiveMatchHooks::run(hooks.suspend_showcase);
    ask_failed_profiles_again(live, commands);
  } else if (phase == ui::kPhaseInMatch) {
    live.live_view_dismissed = false;
    LiveMatchHooks::run(hooks.suspend_showcase);
    ask_failed_profiles_again(live, commands);
  } else if (live.post_match_view) {
    // The post-match view stays as it is.
  } else if (deadlock_dir) {
    const auto log = console_log_path(std::filesystem::path(*deadlock_dir));
    (void)commands.send(commands::RefreshLiveView{log});
  } else if (!live.recent_rosters.empty() && live.recent_rosters.front().match_id) {
    // Reached only when no Deadlock folder is known, since a known folder always takes the log
    // branch before it.
    open_match(live, *live.recent_rosters.front().match_id, account_id, hooks, commands);
  }
  return false;
}

void lookup_match_id(ShellState& shell, LiveMatchState& live, StatusLine& status, uint32_t account_id,
                     const LiveMatchHooks& hooks, const Sender<BackendCommand>& commands) {
  const auto entry = ui::parse_match_id_entry(shell.match_id_input);
  if (entry.empty) return;
  if (!entry.id) {
    status = {0, "Enter a valid numeric Match ID (e.g. 143414938)."};
    return;
  }
  LiveMatchHooks::run(hooks.show_match_tab);
  // A leftover post-match view or an earlier dismissal would otherwise still affect what
  // match_view_shown reports for the new match.
  live.post_match_view.reset();
  live.live_view_dismissed = false;
  live.roster_stats_requested.clear();
  // Set before the command goes out. A later lookup overwrites it, so the answer to an earlier one
  // finds another id and leaves it alone.
  shell.pending_lookup_match_id = *entry.id;
  // The watcher's state waits behind the opened match.
  if (!live.live_state.opened_match_flag) live.watcher_state = live.live_state;
  // The copy above is skipped when a match is already open, or a second lookup would park the
  // first one's placeholder and lose the watcher's state. The new state starts from defaults so
  // that nothing of the earlier match stays; only the two game flags carry over, and they must be
  // read before the move below replaces their source.
  LogWatcherState fresh = default_log_watcher_state();
  fresh.current_match_id = *entry.id;
  fresh.status_text = "LOOKUP";
  fresh.game_running = live.live_state.game_running;
  fresh.missing_condebug = live.live_state.missing_condebug;
  fresh.opened_match_flag = true;
  fresh.match_result_known = false;
  fresh.phase = LivePhase::InMatch;
  live.live_state = std::move(fresh);
  live.leaving_opened_match = false;
  LiveMatchHooks::run(hooks.suspend_showcase);
  live.live_revision = bump_revision(live.live_revision);
  (void)commands.send(commands::LookupMatch{*entry.id, account_id});
}

void apply_match_lookup(ShellState& shell, LiveMatchState& live, StatusLine& status, backend_events::MatchLookup& event,
                        const Sender<BackendCommand>& commands) {
  if (shell.pending_lookup_match_id == event.match_id) shell.pending_lookup_match_id.reset();
  const LogWatcherState& shown_state = live.live_state;
  // With no opened match on screen a successful answer has no place to go and is dropped; a
  // failure is still reported.
  if (!shown_state.opened_match_flag || !shown_state.current_match_id) {
    if (!event.result) status = StatusLine{0, std::move(event.result.error())};
    return;
  }
  // A newer lookup may have replaced the placeholder. If 200 was opened after 100, the answer for
  // 100 is dropped, or its error goes to the status line, while the card goes on waiting for 200.
  const bool shown = *shown_state.current_match_id == event.match_id;
  if (!event.result) {
    // The card shows the failure; the status line only when the card is not there.
    if (shown) {
      live.live_state.view_message = std::move(event.result.error());
      live.live_revision = bump_revision(live.live_revision);
    } else {
      status = StatusLine{0, std::move(event.result.error())};
    }
    return;
  }
  if (shown) show_opened_view(live, std::move(*event.result), commands);
}

// Both follow-ups are returned whatever the outcome, also for a failed lookup or one whose match
// is no longer shown.
FollowUps handle(ShellState& shell, const FeaturePorts& ports, LiveMatchState& live, backend_events::MatchLookup& event) {
  apply_match_lookup(shell, live, ports.status, event, ports.commands);
  // The library looks again, so that a demo that arrived since its last scan offers Watch Replay.
  return FollowUps{.request_images = true, .rescan_replay_library = true};
}

}  // namespace vv
