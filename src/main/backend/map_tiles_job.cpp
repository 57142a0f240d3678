/*
 * Runs a map bake or a single tile cell read on the calling thread and turns the outcome into
 * asset events, sent together with repaint requests. The bake reports through two sinks while it
 * works and then closes with a result event, whereas the tile read answers at most once.
 */
#include "src/main/backend/map_tiles_job.h"

#include <fmt/format.h>

#include <exception>
#include <memory>
#include <utility>

#include "src/replays/map_tiles/atlas_folder.h"
#include "src/replays/map_tiles/atlas_loader.h"

namespace vv {

void bake_map_atlas_task(const Sender<AssetEvent>& sender, platform::GuiContext* gui, const replay_jobs::BakeMap& job,
                         const std::filesystem::path& data_dir, const MapBakeSteps& steps) {
  // Holds a failure until the bake's return value or one of the handlers below replaces it.
  MapBakeResult atlas = std::unexpected(AssetFailure{});
  MapBakeSinks sinks;
  // Both sinks capture this function's parameters by reference, so they must not be called after
  // it returns.
  sinks.progress = [&](MapBakeStep step) {
    send_and_repaint(sender,
                     asset_events::MapBakeProgress{job.map, static_cast<uint8_t>(step), kMapBakeSteps,
                                                   std::string(map_bake_step_text(step))},
                     gui);
  };
  sinks.stale = [&](MapAtlas old) {
    send_and_repaint(sender, asset_events::MapBaked{std::make_unique<MapAtlas>(std::move(old)), true}, gui);
  };
  try {
    atlas = bake_map_atlas(job.map, data_dir, job.deadlock_dir, job.s2v_cli_path, steps, sinks, job.check_tiles);
  } catch (const std::exception& e) {
    atlas = std::unexpected(AssetFailure{AssetFailureCause::Other, fmt::format("Map bake failed: {}", e.what())});
  } catch (...) {
    atlas = std::unexpected(AssetFailure{AssetFailureCause::Other, "Map bake failed: unknown error"});
  }
  if (atlas) send_and_repaint(sender, asset_events::MapBaked{std::make_unique<MapAtlas>(std::move(*atlas))}, gui);
  else send_and_repaint(sender, asset_events::MapBakeFailed{std::move(atlas.error())}, gui);
}

void load_tile_layer_task(const Sender<AssetEvent>& sender, platform::GuiContext* gui,
                          const std::filesystem::path& atlas_dir, uint8_t x, uint8_t z) {
  // Tested before the load, because a failed load_tile_cell is reported as a damaged layer, which
  // a cell outside the grid is not.
  if (!tile_layer_path(atlas_dir, x, z)) return;
  auto meshes = load_tile_cell(atlas_dir, x, z);
  if (!meshes) {
    send_and_repaint(sender, asset_events::MapTiles{atlas_dir, x, z, {}, true}, gui);
    return;
  }
  send_and_repaint(sender, asset_events::MapTiles{atlas_dir, x, z, std::move(*meshes)}, gui);
}

}  // namespace vv
