#pragma once
// The live match view's own transitions: opening a match by its id and going back to the
// hideout. Each changes the view's state on the UI thread and sends at most one command; the
// answers come back through the result pump. What the rest of the window does meanwhile goes
// through LiveMatchHooks.
#include <cstdint>
#include <functional>

#include "src/protocol/channel.h"
#include "src/protocol/commands.h"
#include "src/ui/live_match/live_match_state.h"

namespace vv {

// What the live match view asks of the rest of the window; an empty hook does nothing.
struct LiveMatchHooks {
  // A match view takes the screen: the hideout showcase stops and fades.
  std::function<void()> suspend_showcase;
  // The hideout is back: its showcase restarts and its scene loads.
  std::function<void()> resume_showcase;
  // The Hideout & History tab, where the match view is drawn, becomes the active view.
  std::function<void()> show_match_tab;
  // The game has just closed: the hero-build file is read again.
  std::function<void()> reload_builds;

  static void run(const std::function<void()>& hook) {
    if (hook) hook();
  }
};

// A fresh opened-match state for `match_id` (phase InMatch, waiting for its roster) and the
// metadata fetch; the running-game flags stay.
void open_match(LiveMatchState& live, uint64_t match_id, uint32_t account_id, const LiveMatchHooks& hooks,
                const Sender<BackendCommand>& commands);
// An opened match asks the backend for the live state again; otherwise the live panel or the
// held match is left and, where it was shown, the hideout scene restarts.
void return_to_hideout(LiveMatchState& live, const LiveMatchHooks& hooks, const Sender<BackendCommand>& commands);

}  // namespace vv
