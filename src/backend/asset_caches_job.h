#pragma once
// The backend's answer to ClearAssetCaches: every 3D cache removed, then one AssetCachesCleared.
#include <filesystem>
#include <memory>
#include <vector>

#include <asio/awaitable.hpp>

#include "src/platform/gui_context.h"
#include "src/protocol/asset_events.h"
#include "src/protocol/channel.h"
#include "src/protocol/commands.h"
#include "src/replays/vpk_assets/asset_context.h"
#include "src/runtime/runtime.h"

namespace vv {

// The 3D caches, each made again from the game files when next needed: the map atlases, the
// studio's map exports (worlds, entities, stages, skies), the replay models and rigs, the studio
// heroes, the game pictures and hero data copied out of the archive, the hero vdata copies and
// the particle names, and each game build's model root (model_roots.h).
std::vector<std::filesystem::path> asset_cache_paths(const std::filesystem::path& data_dir);

// Removes each path (a folder with all it holds; links are removed, never followed) and counts
// the regular files and bytes removed. Blocking.
asset_events::AssetCachesCleared remove_asset_caches(const std::vector<std::filesystem::path>& paths);

// The regular files below each path (never through a link) and their bytes. Blocking.
asset_events::AssetCachesMeasured measure_asset_caches(const std::vector<std::filesystem::path>& paths);

// What the 3D caches hold for no noted install any more goes (an install removed, moved or
// updated; each install keeps its own): the model roots (model_roots.h), with the models made
// before each build had its root taken over first, the world exports, the map atlases and the
// hideout stages. Nothing goes while no install is noted (the first run after an upgrade), nor
// what a job makes now. Blocking.
void remove_unused_3d_caches(const std::filesystem::path& data_dir);

// On the blocking pool: remove_unused_3d_caches, then the footprint of asset_cache_paths; then
// sends AssetCachesMeasured and a repaint request.
void measure_asset_caches_job(BackendRuntime& runtime, std::filesystem::path data_dir, Sender<AssetEvent> sender,
                              std::shared_ptr<platform::GuiContext> gui);

// Removes asset_cache_paths while neither a bake of job.map nor a game-asset extraction runs
// (`assets` may be empty), then sends AssetCachesCleared and a repaint request.
asio::awaitable<void> clear_asset_caches_task(BackendRuntime& runtime, replay_jobs::ClearAssetCaches job,
                                              std::filesystem::path data_dir, std::shared_ptr<VpkAssetContext> assets,
                                              Sender<AssetEvent> sender, std::shared_ptr<platform::GuiContext> gui);

}  // namespace vv
