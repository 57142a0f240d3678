// The command handlers that start replay asset, hero info, builds catalog and server block jobs.
#include "src/main/backend/command_handlers.h"

#include "src/main/backend/asset_caches_job.h"
#include "src/main/backend/builds_catalog_task.h"
#include "src/main/backend/hero_info_job.h"
#include "src/main/backend/map_tiles_job.h"
#include "src/main/backend/model_tasks.h"
#include "src/main/backend/replay_open_job.h"
#include "src/main/backend/sdr_fetch_task.h"
#include "src/main/backend/task_adapters.h"
#include "src/main/backend/server_block_task.h"
#include "src/main/backend/vpk_images_task.h"
#include "src/net/endpoints.h"

namespace vv {
namespace {

void start_server_block_run(ServiceContext& ctx, bool interactive) {
  ServerBlockControl& control = *ctx.shared.server_block_control;
  control.commanded = true;
  SerialGate::Turn turn = control.gate.take();
  ctx.runtime.spawn(apply_server_block_task(server_block_task_args(ctx, interactive, false), std::move(turn)));
}

}  // namespace

// Opening a replay, baking a map and loading a map tile cell (blocking jobs with copies of their
// inputs), loading the replay models, clearing the 3D caches, and the map, hero, item and
// ability pictures of the replays view.
asio::awaitable<void> handle_replay_asset_job(ServiceContext& ctx, commands::ReplayAssetJob command) {
  if (auto* parse = std::get_if<replay_jobs::ParseReplay>(&command.job)) {
    ctx.runtime.spawn_blocking([sender = ctx.inputs.asset_event_sender, gui = ctx.inputs.gui_context,
                                data_dir = ctx.inputs.data_dir, job = std::move(*parse)] {
      run_open_replay_job(sender, gui.get(), job.generation, job.dem_path, data_dir, job.user_id);
    });
    co_return;
  }
  if (auto* bake = std::get_if<replay_jobs::BakeMap>(&command.job)) {
    ctx.runtime.spawn_blocking([sender = ctx.inputs.asset_event_sender, gui = ctx.inputs.gui_context,
                                data_dir = ctx.inputs.data_dir, job = std::move(*bake)] {
      bake_map_atlas_task(sender, gui.get(), job, data_dir);
    });
    co_return;
  }
  if (auto* tiles = std::get_if<replay_jobs::LoadMapTiles>(&command.job)) {
    ctx.runtime.spawn_blocking([sender = ctx.inputs.asset_event_sender, gui = ctx.inputs.gui_context,
                                job = std::move(*tiles)] {
      load_tile_layer_task(sender, gui.get(), job.atlas_dir, job.x, job.y);
    });
    co_return;
  }
  if (auto* models = std::get_if<replay_jobs::LoadModels>(&command.job)) {
    start_load_replay_models(ctx.runtime, std::move(*models), ctx.inputs.data_dir, ctx.inputs.asset_event_sender,
                             ctx.inputs.gui_context);
    co_return;
  }
  if (auto* clear = std::get_if<replay_jobs::ClearAssetCaches>(&command.job)) {
    ctx.runtime.spawn(clear_asset_caches_task(ctx.runtime, std::move(*clear), ctx.inputs.data_dir, ctx.shared.vpk_assets,
                                              ctx.inputs.asset_event_sender, ctx.inputs.gui_context));
    co_return;
  }
  auto& images = std::get<replay_jobs::LoadMinimapImages>(command.job);
  if (!ctx.shared.vpk_assets || !ctx.shared.api) co_return;
  ctx.runtime.spawn(vpk_images_task(std::move(images), ctx.inputs.asset_event_sender, ctx.shared.vpk_assets,
                                    ctx.shared.api, ctx.inputs.gui_context));
}
asio::awaitable<void> handle_load_builds_catalog(ServiceContext& ctx, commands::LoadBuildsCatalog) {
  if (!ctx.shared.api) co_return;
  ctx.runtime.spawn(builds_catalog_task(ctx.inputs.event_sender, ctx.shared.api, ctx.inputs.gui_context));
}
// One blocking job per command; the job waits for the asset index's extraction lock.
asio::awaitable<void> handle_load_hero_info(ServiceContext& ctx, commands::LoadHeroInfo command) {
  ctx.runtime.spawn(load_hero_info_task(std::move(command), ctx.inputs.data_dir, ctx.shared.vpk_assets,
                                        ctx.runtime.shared_pool(), ctx.inputs.event_sender, ctx.inputs.gui_context));
  co_return;
}
// The shared settings replaced (or switched off), then a run whose turn is fixed here, in
// command order.
asio::awaitable<void> handle_set_server_block(ServiceContext& ctx, commands::SetServerBlock command) {
  ctx.shared.server_block->with_lock([&](ServerBlockerSettings& s) { s = std::move(command.settings); });
  start_server_block_run(ctx, command.interactive);
  co_return;
}
// Answers "Clear All Rules", so it may ask for rights.
asio::awaitable<void> handle_disable_server_block(ServiceContext& ctx, commands::DisableServerBlock) {
  ctx.shared.server_block->with_lock([](ServerBlockerSettings& s) { s.enabled = false; });
  start_server_block_run(ctx, true);
  co_return;
}
// One fetch per command; fetches may overlap.
asio::awaitable<void> handle_fetch_sdr_config(ServiceContext& ctx, commands::FetchSdrConfig) {
  SdrFetchArgs args{server_block_task_args(ctx, false, true), ctx.inputs.data_dir,
                    sdr_config_url(endpoints::service_base(endpoints::Service::SteamWebApi)), kSdrFetchTimeout};
  ctx.runtime.spawn(fetch_sdr_config_task(std::move(args)));
  co_return;
}

}  // namespace vv
