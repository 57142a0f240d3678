#pragma once
// The card over the replay viewport that says what the 3D data is doing (viewport_asset_card):
// centred where the map would be, or along the top while an older map is drawn.
#include <chrono>

#include "src/platform/gui_context.h"
#include "src/ui/replays/model/replays_screen_model.h"
#include "src/ui/replays/model/view_state.h"

namespace vv::ui {

// In the current window (the viewport panel); "Try again" queues RetryReplayAssets, "Hide" hides
// the card (a failure's until the next failure, the bake's until the next bake).
// A bake under way repaints each second for its clock; `now` is the window's monotonic clock,
// which stamped the bake's start.
void viewport_asset_card(platform::GuiContext& gui, ReplayViewState& view, ReplayActions& actions,
                         std::chrono::steady_clock::time_point now);

}  // namespace vv::ui
