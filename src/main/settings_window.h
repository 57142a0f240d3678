#pragma once
#include "src/main/app_state.h"
#include "src/platform/gui_context.h"

namespace vv {

// The Settings window's contents inside its frame of `width` x `height`; sets `close` when the
// window asks to close. The actions it queues run after the window.
void draw_settings_contents(AppState& state, platform::GuiContext& gui, float width, float height, bool& close);

}  // namespace vv
