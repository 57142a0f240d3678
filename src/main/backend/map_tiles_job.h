#pragma once
// The backend's LoadMapTiles job: reads one tile cell's layer of a loaded atlas.
#include <cstdint>
#include <filesystem>

#include "src/main/backend/channel.h"
#include "src/main/backend/events.h"
#include "src/platform/gui_context.h"

namespace vv {

// One MapTiles event with the cell's meshes and a repaint request when the layer reads; nothing
// for a missing or damaged layer or a cell outside the grid. Blocks the calling thread.
void load_tile_layer_task(const Sender<AssetEvent>& sender, platform::GuiContext* gui,
                          const std::filesystem::path& atlas_dir, uint8_t x, uint8_t z);

}  // namespace vv
