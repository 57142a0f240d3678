#pragma once
// The map results of the replay view: the baked atlas, its failure and one tile cell's meshes,
// and the sender of the tile requests. The atlas and the tiles reach the 3D renderer's upload
// inbox; the replays view keeps the atlas and which cells it asked for and received.
#include "src/main/app_state.h"
#include "src/protocol/asset_events.h"
#include "src/platform/gui_context.h"

namespace vv {

// The map is ready: every cell is asked for again, the renderer gets the new map (its evicted
// cells forgotten) and the tiles the scene needs are requested.
void apply_result(AppState& state, platform::GuiContext& gui, asset_events::MapBaked& event);
// The bake's text is kept for the view; a map already loaded stays.
void apply_result(AppState& state, platform::GuiContext& gui, asset_events::MapBakeFailed& event);
// One cell's meshes go to the renderer, the cell counts as received.
void apply_result(AppState& state, platform::GuiContext& gui, asset_events::MapTiles& event);

// Cells the renderer evicted count as neither requested nor received; then, with a replay open
// and a map loaded, one LoadMapTiles for each cell the scene needs that was not asked for yet.
void request_map_tiles(AppState& state);

}  // namespace vv
