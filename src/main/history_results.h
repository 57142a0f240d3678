#pragma once
// The history's feature functions (src/ui/hideout/history_results.h) over AppState, for the
// window's callers that hold the whole state.
#include "src/main/app_state.h"

namespace vv {

// index_cached_details over the state's data directory, profile and maps.
void index_cached_details(AppState& state);

// End items and row extras of the recent matches not yet asked for, in one command.
void request_history_rows_refresh(AppState& state);

}  // namespace vv
