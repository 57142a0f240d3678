/*
 * Wraps the match view's and lookup's own handlers with the AppState work they need: item names,
 * history details, hooks and the clock. The wrapped handlers receive the command sender, so
 * follow-up requests can leave from there.
 */
#include "src/main/match_view_results.h"

#include <utility>

#include "src/core/text.h"
#include "src/backend/asset_name_index.h"
#include "src/main/history_results.h"
#include "src/main/view_transitions.h"
#include "src/ui/live_match/live_match_results.h"
#include "src/ui/shell/match_lookup.h"

namespace vv {

void apply_result(AppState& state, platform::GuiContext&, backend_events::LiveSnapshot& event) {
  // The names only fill the rows; the phase logic reads none of them.
  if (!state.catalog.item_assets.empty()) {
    // Must run before the snapshot is moved into the handler below; with an empty catalog the
    // names are left alone.
    const ItemTable items(state.catalog.item_assets.begin(), state.catalog.item_assets.end());
    index_item_names(event.snapshot, build_asset_name_index(items));
  }
  apply_live_snapshot(state.live_match, std::move(event.snapshot), live_match_hooks(state), state.clock->monotonic(),
                      state.backend.command_sender);
}

void apply_result(AppState& state, platform::GuiContext&, backend_events::MatchMetadata& event) {
  // A failed fetch adds nothing to the history but still goes on to the match view.
  if (event.result) {
    index_cached_details(state);
    state.hideout.history_revision = bump_revision(state.hideout.history_revision);
  }
  apply_match_metadata(state.live_match, event, state.server_blocker.relay_list, state.backend.command_sender);
}

void apply_result(AppState& state, platform::GuiContext&, backend_events::MatchLookup& event) {
  apply_match_lookup(state.shell, state.live_match, state.status_message, event, state.backend.command_sender);
}

}  // namespace vv
