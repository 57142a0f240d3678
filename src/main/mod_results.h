#pragma once
// The game-config results of the backend, applied by the result pump.
#include "src/main/app_state.h"
#include "src/protocol/backend_events.h"
#include "src/platform/gui_context.h"

namespace vv {

// The mode becomes the active one (saved), the mods list is replaced, the bridge flag follows
// the list (else a located bridge when the game folder is known), the text is a success line.
void apply_result(AppState& state, platform::GuiContext& gui, backend_events::ConfigApplied& event);
// The text becomes the Settings window's failure line.
void apply_result(AppState& state, platform::GuiContext& gui, backend_events::ActionFailed& event);
// The mods list is replaced; the bridge flag is whether a listed mod carries the bridge.
void apply_result(AppState& state, platform::GuiContext& gui, backend_events::ModsChanged& event);

}  // namespace vv
