#pragma once
// The backend's map jobs: BakeMap bakes or loads a map's atlas, LoadMapTiles reads one tile
// cell's layer of a loaded atlas. Both block the calling thread (a blocking-pool thread).
#include <cstdint>
#include <filesystem>

#include "src/protocol/channel.h"
#include "src/protocol/commands.h"
#include "src/protocol/asset_events.h"
#include "src/platform/gui_context.h"
#include "src/replays/map_tiles/map_bake.h"

namespace vv {

// A MapBakeProgress as each step starts and a MapBaked with an atlas of another build drawn
// meanwhile when the bake has one, then exactly one last event: MapBaked with the atlas, or
// MapBakeFailed with bake_map_atlas's failure, or "Map bake failed: {}" (Other) when a step
// throws. Each event is followed by a repaint request.
void bake_map_atlas_task(const Sender<AssetEvent>& sender, platform::GuiContext* gui, const replay_jobs::BakeMap& job,
                         const std::filesystem::path& data_dir, const MapBakeSteps& steps = default_map_bake_steps());

// One MapTiles event with the cell's meshes and a repaint request when the layer reads, one
// marked damaged (no meshes) for a missing or damaged layer; nothing for a cell outside the grid.
void load_tile_layer_task(const Sender<AssetEvent>& sender, platform::GuiContext* gui,
                          const std::filesystem::path& atlas_dir, uint8_t x, uint8_t z);

}  // namespace vv
