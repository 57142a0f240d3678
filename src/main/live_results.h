#pragma once
// The live and opened match side of the result pump: the console watcher's state with its
// phase logic (when the window switches to the hideout view, holds a finished match for a
// minute, suspends or resumes the showcase), roster statistics, a fetched or looked-up match,
// and the pending-match indicators of the history rows. "Now" is the state's clock.
#include "src/main/app_state.h"
#include "src/platform/gui_context.h"

namespace vv {

// Also requests a forced builds load when the game has just closed.
void apply_result(AppState& state, platform::GuiContext& gui, backend_events::LiveSnapshot& event);
void apply_result(AppState& state, platform::GuiContext& gui, backend_events::AverageBadges& event);
// Shown in the opened match, else merged into the held match of the same id, else dropped.
void apply_result(AppState& state, platform::GuiContext& gui, backend_events::MatchMetadata& event);
// A message also goes to the status line.
void apply_result(AppState& state, platform::GuiContext& gui, backend_events::MatchLookup& event);
// Both change only an indicator that exists.
void apply_result(AppState& state, platform::GuiContext& gui, backend_events::PendingCheckState& event);
void apply_result(AppState& state, platform::GuiContext& gui, backend_events::PendingChecked& event);

}  // namespace vv
