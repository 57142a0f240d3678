#include "src/ui/replays/map_results.h"

#include <string>
#include <string_view>
#include <utility>

#include "src/replays/analytics/player_state_at.h"
#include "src/replays/map_tiles/atlas_folder.h"
#include "src/replays/viewport/gpu_records.h"
#include "src/replays/viewport/renderer_state.h"
#include "src/ui/replays/model/scene_build.h"

namespace vv {

void request_map_bake(ReplaysState& replays, const ReplayAssetSources& sources, const Sender<BackendCommand>& commands) {
  // The open replay's map under its atlas key; "dl_midtown" without a replay or a map name.
  const ReplayTimeline* open = replays.timeline.get();
  const std::string name = map_atlas_key(open ? std::string_view(open->map_name) : std::string_view());
  if ((replays.map_ready || replays.map_baking) && replays.requested_map_name == name) return;
  replays.requested_map_name = name;
  replays.map_ready = false;
  replays.map_baking = true;
  replays.map_bake_error.reset();
  (void)commands.send(commands::ReplayAssetJob{replay_jobs::BakeMap{name, sources.game_dir, sources.s2v_cli}});
}

void apply_result(ReplaysState& replays, const Sender<BackendCommand>& commands, asset_events::MapBaked& event) {
  replays.map_ready = true;
  replays.map_baking = false;
  replays.map_bake_error.reset();
  ReplayViewState& view = replays;
  view.requested_tiles.clear();
  view.loaded_tiles.clear();
  if (event.atlas) {
    hand_over_map(view.viewport_renderer, map_upload_from_atlas(*event.atlas));
    view.map_atlas = std::move(*event.atlas);
  }
  request_map_tiles(replays, commands);
}

void apply_result(ReplaysState& replays, asset_events::MapBakeFailed& event) {
  replays.map_baking = false;
  replays.map_bake_error = std::move(event.message);
}

void apply_result(ReplaysState& replays, asset_events::MapTiles& event) {
  const TileCell cell{event.x, event.y};
  replays.loaded_tiles.insert(cell);
  hand_over_tile(replays.viewport_renderer, PendingTile{cell, std::move(event.meshes)});
}

void request_map_tiles(ReplaysState& replays, const Sender<BackendCommand>& commands) {
  ReplayViewState& view = replays;
  for (const TileCell& c : drain_evicted_tiles(view.viewport_renderer)) {
    view.requested_tiles.erase(c);
    view.loaded_tiles.erase(c);
  }
  if (!view.timeline || !view.map_atlas) return;
  const PlayerRows rows = sample_player_snapshot_at(*view.timeline, view.current_time_s);
  for (const TileCell& c : scene_tiles_to_load(view, rows))
    if (view.requested_tiles.insert(c).second)
      (void)commands.send(commands::ReplayAssetJob{replay_jobs::LoadMapTiles{view.map_atlas->dir, c.col, c.row}});
}

}  // namespace vv
