/*
 * Applies map bake and tile results to the replay view and keeps tile requests in step with the
 * renderer. A finished bake clears the requested and loaded cells, hands over the new atlas and
 * calls request_map_tiles, whose answers return as MapTiles events.
 */
#include "src/main/map_results.h"

#include <utility>

#include "src/replays/analytics/player_state_at.h"
#include "src/replays/viewport/gpu_records.h"
#include "src/replays/viewport/renderer_state.h"
#include "src/ui/replays/model/scene_frame.h"

namespace vv {

void apply_result(AppState& state, platform::GuiContext&, asset_events::MapBaked& event) {
  state.replays.map_ready = true;
  state.replays.map_baking = false;
  state.replays.map_bake_error.reset();
  ReplayViewState& view = state.replays;
  view.requested_tiles.clear();
  view.loaded_tiles.clear();
  // Without an atlas in the event, the previous one stays and its tiles are requested again.
  if (event.atlas) {
    hand_over_map(view.viewport_renderer, map_upload_from_atlas(*event.atlas));
    view.map_atlas = std::move(*event.atlas);
  }
  request_map_tiles(state);
}

void apply_result(AppState& state, platform::GuiContext&, asset_events::MapBakeFailed& event) {
  state.replays.map_baking = false;
  state.replays.map_bake_error = std::move(event.message);
}

void apply_result(AppState& state, platform::GuiContext&, asset_events::MapTiles& event) {
  const TileCell cell{event.x, event.y};
  state.replays.loaded_tiles.insert(cell);
  hand_over_tile(state.replays.viewport_renderer, PendingTile{cell, std::move(event.meshes)});
}

void request_map_tiles(AppState& state) {
  ReplayViewState& view = state.replays;
  // Evictions come first, so a cell that was dropped but is needed again can be requested in the
  // same call.
  for (const TileCell& c : drain_evicted_tiles(view.viewport_renderer)) {
    view.requested_tiles.erase(c);
    view.loaded_tiles.erase(c);
  }
  if (!view.timeline || !view.map_atlas) return;
  const PlayerRows rows = sample_player_snapshot_at(*view.timeline, view.current_time_s);
  // insert reports true only for a new cell, which keeps repeated calls from sending a second job
  // for it.
  for (const TileCell& c : scene_tiles_to_load(view, rows))
    if (view.requested_tiles.insert(c).second)
      state.backend.send(commands::ReplayAssetJob{replay_jobs::LoadMapTiles{view.map_atlas->dir, c.col, c.row}});
}

}  // namespace vv
