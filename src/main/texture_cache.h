#pragma once
// Every picture the views may draw, asked for through the texture cache's requests
// (src/ui/components/texture_requests.h) in one window-wide order.
#include <chrono>

#include "src/main/app_state.h"
#include "src/platform/environment.h"
#include "src/platform/gui_context.h"
#include "src/ui/components/texture_requests.h"

namespace vv {

// The profile's avatar, hideout and selectable heroes, recent matches, the replay library, the
// own rank, the history rows, the live rosters, the open replay's batch and the roster statistics.
void request_missing_images(AppState& state, const platform::Environment& env = platform::process_environment());

// The failed pictures whose retry time has come are asked again; the window is woken when the
// next one is due, so the screen fills in without a click.
void retry_failed_images(AppState& state, platform::GuiContext& gui, std::chrono::steady_clock::time_point now,
                         const platform::Environment& env = platform::process_environment());

}  // namespace vv
