#pragma once
// The Builds tab inside the frame: drawing it with the window's inputs and carrying out its
// actions (src/ui/builds/builds_tab_actions.h) and their follow-ups.
#include "src/main/app_state.h"
#include "src/platform/gui_context.h"

namespace vv {

// Draws the tab in the central panel and applies its actions.
void draw_builds_tab(AppState& state, platform::GuiContext& gui, float delta_seconds);

}  // namespace vv
