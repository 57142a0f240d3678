#pragma once
// The Settings window's contents: header band, navigation column, the seven pages and the
// footer band. Everything that saves, sends or touches files is queued in settings_actions and
// carried out after the window by run_settings_actions (settings_actions.h).
#include "src/main/app_state.h"
#include "src/main/settings_actions.h"
#include "src/platform/gui_context.h"

namespace vv {

// The Settings window's contents inside its frame of `width` x `height`; sets `close` when the
// window asks to close. state.settings_actions starts empty in every frame; what the window
// queues there is carried out by run_settings_actions after the window.
void draw_settings_contents(AppState& state, platform::GuiContext& gui, float width, float height, bool& close);

// The same with the ports spelled out.
void show_settings_window(AppState& state, const SettingsPorts& ports, float width, float height, bool& close);

}  // namespace vv
