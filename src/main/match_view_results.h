#pragma once
// The live and opened match results as the pump applies them to AppState: the live match view's
// and the Match ID lookup's own handlers, with the item names, the history's match details and
// the hooks into the hideout and the builds around them.
#include "src/main/app_state.h"
#include "src/platform/gui_context.h"

namespace vv {

// Also requests a forced builds load when the game has just closed.
void apply_result(AppState& state, platform::GuiContext& gui, backend_events::LiveSnapshot& event);
// Shown in the opened match, else merged into the held match of the same id, else dropped.
void apply_result(AppState& state, platform::GuiContext& gui, backend_events::MatchMetadata& event);
// A message also goes to the status line.
void apply_result(AppState& state, platform::GuiContext& gui, backend_events::MatchLookup& event);

}  // namespace vv
