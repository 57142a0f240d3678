/*
 * Switches the view's state into an opened match and back out of it. Both functions change
 * LiveMatchState at once and run the hooks the move needs, while the answer to a sent command
 * arrives as a later event. Opening parks the watcher's state in watcher_state; leaving only sets
 * leaving_opened_match, so the opened match stays on screen until the next state replaces it.
 */
#include "src/ui/live_match/match_transitions.h"

#include <utility>

#include "src/core/text.h"

namespace vv {
namespace {

constexpr uint8_t kPhasePreMatch = static_cast<uint8_t>(LivePhase::Connecting);
constexpr uint8_t kPhaseInMatch = static_cast<uint8_t>(LivePhase::InMatch);

}  // namespace

void open_match(LiveMatchState& live, uint64_t match_id, uint32_t account_id, const LiveMatchHooks& hooks,
                const Sender<BackendCommand>& commands) {
  LiveMatchHooks::run(hooks.show_match_tab);
  live.post_match_view.reset();
  live.live_view_dismissed = false;
  live.roster_stats_requested.clear();
  // The watcher's state waits behind the opened match.
  if (!live.live_state.opened_match_flag) live.watcher_state = live.live_state;
  LogWatcherState fresh = default_log_watcher_state();
  fresh.current_match_id = match_id;
  fresh.opened_match_flag = true;
  fresh.awaiting_lobby = true;
  fresh.phase = LivePhase::InMatch;
  // Both flags describe the running game, not the match, so they are copied before live_state is
  // overwritten.
  fresh.game_running = live.live_state.game_running;
  fresh.missing_condebug = live.live_state.missing_condebug;
  live.live_state = std::move(fresh);
  live.leaving_opened_match = false;
  LiveMatchHooks::run(hooks.suspend_showcase);
  live.live_revision = bump_revision(live.live_revision);
  (void)commands.send(commands::FetchMatchMetadata{match_id, account_id});
}

void return_to_hideout(LiveMatchState& live, const LiveMatchHooks& hooks, const Sender<BackendCommand>& commands) {
  if (live.live_state.opened_match_flag) {
    live.live_view_dismissed = false;
    live.leaving_opened_match = true;
    (void)commands.send(commands::ResetLiveView{});
    return;
  }
  const uint8_t phase = phase_byte(live.live_state);
  if (!live.post_match_view) {
    if (phase == kPhasePreMatch && live.follow_live_match)
      live.follow_live_match = false;
    else if (phase == kPhaseInMatch)
      live.live_view_dismissed = true;
    else
      return;
  } else {
    // Leaving the held match brings back the showcase only if no match is in progress; during one
    // the function returns before the hook.
    live.post_match_view.reset();
    live.roster_stats_requested.clear();
    if (phase == kPhaseInMatch) return;
  }
  LiveMatchHooks::run(hooks.resume_showcase);
}

}  // namespace vv
