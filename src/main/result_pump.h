#pragma once
// The first step of every frame: everything the backend produced since the last frame, applied
// to the state.
#include <cstdint>
#include <optional>
#include <string_view>

#include "src/main/app_state.h"
#include "src/platform/environment.h"
#include "src/platform/gui_context.h"
#include "src/ui/replays/map_results.h"

namespace vv {

// Drains BackendEvent, StudioEvent, ToolEvent and AssetEvent, in that order, each until empty.
void apply_backend_results(AppState& state, platform::GuiContext& gui,
                           const platform::Environment& env = platform::process_environment());

// What a feature's handler or action asked of the window after it.
void run_follow_ups(AppState& state, const platform::Environment& env, FollowUps follow_ups);

}  // namespace vv
