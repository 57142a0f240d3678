#pragma once
// The Settings window over the application state.
#include "src/main/app_state.h"
#include "src/main/settings_actions.h"
#include "src/platform/gui_context.h"
#include "src/ui/settings/settings_window.h"

namespace vv {

// The parts of the state the window reads and edits.
SettingsWindowView settings_window_view(AppState& state);

// The window's contents inside its frame of `width` x `height` with the program's ports; sets
// `close` when the window asks to close. What it queues is run by run_settings_actions after it.
void draw_settings_contents(AppState& state, platform::GuiContext& gui, float width, float height, bool& close);

}  // namespace vv
