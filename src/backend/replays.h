#pragma once
// Replays on the backend: a replay downloaded (and the background build of its detail after),
// and the replay view's asset jobs: a replay opened, a map baked and one of its tile cells
// loaded (blocking jobs), the replay models (model_tasks.h), and the map, hero, item and ability
// pictures. Each job answers on the AssetEvent channel.
#include <asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "src/api/api_context.h"
#include "src/backend/backend_shared.h"
#include "src/protocol/asset_events.h"
#include "src/protocol/backend_events.h"
#include "src/protocol/channel.h"
#include "src/protocol/commands.h"
#include "src/platform/gui_context.h"
#include "src/replays/map_tiles/map_bake.h"
#include "src/replays/vpk_assets/asset_context.h"
#include "src/runtime/runtime.h"

namespace vv {

// backend_service.h
struct ServiceContext;
struct BackendTasks;

// ---- the download ----

// After a replay download: the match, its demo, and the handles the download was given.
struct CachedDetailLoadArgs {
  uint64_t match_id = 0;
  std::filesystem::path demo_path;
  std::filesystem::path data_dir;
  Sender<BackendEvent> event_sender;
  std::shared_ptr<platform::GuiContext> gui_context;
  std::shared_ptr<ApiContext> api;
  std::shared_ptr<const ItemTable> items;
  std::shared_ptr<WatchedMatchList> watched_matches;
  std::optional<uint64_t> steam_id_64;
};

struct DownloadReplayArgs {
  std::optional<uint64_t> steam_id_64;  // the selected account's, when there is one
  Sender<BackendEvent> event_sender;
  std::filesystem::path replays_dir;
  std::filesystem::path data_dir;
  std::filesystem::path watched_matches_path;
  std::optional<std::filesystem::path> steam_root;
  std::shared_ptr<platform::GuiContext> gui_context;
  std::shared_ptr<ApiContext> api;
  std::shared_ptr<const ItemTable> items;
  std::shared_ptr<WatchedMatchList> watched_matches;
  uint64_t match_id = 0;
  // Starts the background build of a demo that is now in place (spawn_cached_detail_load).
  std::function<void(CachedDetailLoadArgs)> spawn_detail_load;
};

// A demo found in the replays folder is reported at once; otherwise salts, download and
// decompression; a failure's text is replay_download_failure_text's. Sends ReplayDownloadProgress
// while the demo comes, WatchedMatches (after a download that changed a watched record), then one
// ReplayDownloaded, a repaint, and on success starts the background build.
asio::awaitable<void> download_replay(DownloadReplayArgs args);
// Builds the demo's cache and detail; sends MatchDetailReady and a repaint once it is stored.
asio::awaitable<void> downloaded_replay_detail_task(CachedDetailLoadArgs args);

// After a replay download: nothing when the match's detail is cached, else the detail task of
// the downloaded demo, detached.
void spawn_cached_detail_load(BackendRuntime& runtime, const BackendTasks& tasks, CachedDetailLoadArgs args);

// ---- the replay view's asset jobs ----

// Sends a ReplayProgress for every step and then one ReplayLoaded or ReplayFailed, each
// carrying `generation` and followed by a repaint request. Blocks the calling thread.
void run_open_replay_job(const Sender<AssetEvent>& sender, platform::GuiContext* gui, uint64_t generation,
                         const std::filesystem::path& dem_path, const std::filesystem::path& data_dir,
                         std::optional<uint64_t> local_steam_id);

// BakeMap bakes or loads a map's atlas: a MapBakeProgress as each step starts and a MapBaked
// with an atlas of another build drawn meanwhile when the bake has one, then exactly one last
// event: MapBaked with the atlas, or MapBakeFailed with bake_map_atlas's failure, or "Map bake
// failed: {}" (Other) when a step throws. With the atlas the window draws (drawn_atlas): while
// it is the game build's now (atlas_current) the one event is a MapBaked without an atlas, and
// when it is the one drawn meanwhile, that MapBaked carries none either. Each event is followed
// by a repaint request. Blocks the calling thread.
void bake_map_atlas_task(const Sender<AssetEvent>& sender, platform::GuiContext* gui, const replay_jobs::BakeMap& job,
                         const std::filesystem::path& data_dir, const MapBakeSteps& steps = default_map_bake_steps());

// LoadMapTiles reads one tile cell's layer of a loaded atlas: one MapTiles event with the cell's
// meshes and a repaint request when the layer reads, one marked damaged (no meshes) for a
// missing or damaged layer; nothing for a cell outside the grid. Blocks the calling thread.
void load_tile_layer_task(const Sender<AssetEvent>& sender, platform::GuiContext* gui,
                          const std::filesystem::path& atlas_dir, uint8_t x, uint8_t z);

// LoadMinimapImages: the shared tool paths brought up to date, the pictures loaded, one
// ImageReady or ImageUnavailable per request in request order, then one repaint.
asio::awaitable<void> vpk_images_task(replay_jobs::LoadMinimapImages job, Sender<AssetEvent> sender,
                                      std::shared_ptr<VpkAssetContext> ctx, std::shared_ptr<ApiContext> client,
                                      std::shared_ptr<platform::GuiContext> gui);

// ---- the commands ----

// The selected account's SteamID64 is fixed when the command is handled.
asio::awaitable<void> handle(ServiceContext& ctx, commands::DownloadReplay command);
// Opening a replay, baking a map and loading a map tile cell (blocking jobs with copies of their
// inputs), loading the replay models, and the pictures of the replays view.
asio::awaitable<void> handle(ServiceContext& ctx, commands::ReplayAssetJob command);

}  // namespace vv
