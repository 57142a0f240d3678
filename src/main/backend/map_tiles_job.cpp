#include "src/main/backend/map_tiles_job.h"

#include <utility>

#include "src/replays/map_tiles/atlas_loader.h"

namespace vv {

void load_tile_layer_task(const Sender<AssetEvent>& sender, platform::GuiContext* gui,
                          const std::filesystem::path& atlas_dir, uint8_t x, uint8_t z) {
  auto meshes = load_tile_cell(atlas_dir, x, z);
  if (!meshes) return;
  send_and_repaint(sender, asset_events::MapTiles{x, z, std::move(*meshes)}, gui);
}

}  // namespace vv
