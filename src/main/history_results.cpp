/*
 * Each function forwards to its feature overload of the same name, chosen by the arguments, with
 * the state's parts unpacked.
 */
#include "src/main/history_results.h"

#include "src/ui/hideout/history_results.h"

namespace vv {

void index_cached_details(AppState& state) { index_cached_details(state.history, state.hideout, state.data_dir); }

void request_history_rows_refresh(AppState& state) {
  FeaturePorts ports = state.ports();
  request_history_rows_refresh(state.hideout, state.history, state.account_id, ports);
}

}  // namespace vv
