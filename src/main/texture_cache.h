#pragma once
// Every picture the views may draw, asked for through the texture cache's requests
// (src/ui/components/texture_requests.h) in one window-wide order.
#include "src/main/app_state.h"
#include "src/platform/environment.h"
#include "src/ui/components/texture_requests.h"

namespace vv {

// The profile's avatar, hideout and selectable heroes, recent matches, the replay library, the
// own rank, the history rows, the live rosters, the open replay's batch and the roster statistics.
void request_missing_images(AppState& state, const platform::Environment& env = platform::process_environment());

}  // namespace vv
