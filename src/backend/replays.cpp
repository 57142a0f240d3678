/*
 * Carries out the replay view's asset jobs and answers on the AssetEvent channel. The
 * ReplayAssetJob handler looks at which job the command holds, starts the matching work on the
 * runtime and returns without waiting for it. Replay parsing, map baking and tile loading run as
 * blocking calls, while image loading and cache clearing are coroutines. Started work holds its
 * own copies or shared pointers, since the command is gone once the handler ends. What the run
 * remembers about the tool is dropped in the handler itself.
 */
#include "src/backend/replays.h"

#include <fmt/format.h>

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "src/backend/asset_caches_job.h"
#include "src/backend/backend_service.h"
#include "src/backend/model_tasks.h"
#include "src/replays/map_tiles/atlas_folder.h"
#include "src/replays/map_tiles/atlas_loader.h"
#include "src/replays/vpk_assets/hero_models.h"
#include "src/replays/vpk_assets/index_cache.h"
#include "src/replays/vpk_assets/s2v_version.h"
#include "src/replays/vpk_assets/ui_images.h"

namespace vv {

// ---- the replay view's asset jobs ----

void bake_map_atlas_task(const Sender<AssetEvent>& sender, platform::GuiContext* gui, const replay_jobs::BakeMap& job,
                         const std::filesystem::path& data_dir, const MapBakeSteps& steps) {
  // A placeholder only: each path that reaches the final test has replaced it with the bake's
  // result or with a caught exception's failure.
  MapBakeResult atlas = std::unexpected(AssetFailure{});
  MapBakeSinks sinks;
  // Both sinks capture by reference, so they are valid only during this call, while job, sender
  // and gui are alive.
  sinks.progress = [&](MapBakeStep step) {
    send_and_repaint(sender,
                     asset_events::MapBakeProgress{job.map, static_cast<uint8_t>(step), kMapBakeSteps,
                                                   std::string(map_bake_step_text(step)), job.deadlock_dir},
                     gui);
  };
  // Hands over an older atlas during the bake, marked by the true flag; the closing MapBaked sends
  // false. If the old atlas is the one already drawn, the pointer is null. With no drawn atlas the
  // comparison is false, so the old one is sent.
  sinks.stale = [&](MapAtlas old) {
    // The window keeps drawing what it draws.
    std::unique_ptr<MapAtlas> drawn = old.dir == job.drawn_atlas ? nullptr : std::make_unique<MapAtlas>(std::move(old));
    send_and_repaint(sender, asset_events::MapBaked{std::move(drawn), true, job.map, job.deadlock_dir}, gui);
  };
  // An exception from the check or the bake becomes an AssetFailure, so the job still ends with
  // MapBakeFailed instead of throwing out of the blocking task.
  try {
    // Skips the bake when the drawn atlas is still current, answering with a null atlas.
    // check_tiles turns this shortcut off, and drawn_atlas must be tested before it is
    // dereferenced.
    if (job.drawn_atlas && !job.check_tiles && atlas_current(job.map, data_dir, job.deadlock_dir, *job.drawn_atlas)) {
      send_and_repaint(sender, asset_events::MapBaked{nullptr, false, job.map, job.deadlock_dir}, gui);
      return;
    }
    atlas = bake_map_atlas(job.map, data_dir, job.deadlock_dir, job.s2v_cli_path, steps, sinks, job.check_tiles);
  } catch (const std::exception& e) {
    atlas = std::unexpected(AssetFailure{AssetFailureCause::Other, fmt::format("Map bake failed: {}", e.what())});
  } catch (...) {
    atlas = std::unexpected(AssetFailure{AssetFailureCause::Other, "Map bake failed: unknown error"});
  }
  if (atlas)
    send_and_repaint(sender, asset_events::MapBaked{std::make_unique<MapAtlas>(std::move(*atlas)), false, job.map, job.deadlock_dir}, gui);
  else
    send_and_repaint(sender, asset_events::MapBakeFailed{std::move(atlas.error()), job.map, job.deadlock_dir}, gui);
}

void load_tile_layer_task(const Sender<AssetEvent>& sender, platform::GuiContext* gui,
                          const std::filesystem::path& atlas_dir, uint8_t x, uint8_t z) {
  // A cell without a layer path ends silently, whereas a cell that fails to load is answered with
  // no meshes and the flag set to true.
  if (!tile_layer_path(atlas_dir, x, z)) return;
  auto meshes = load_tile_cell(atlas_dir, x, z);
  if (!meshes) {
    send_and_repaint(sender, asset_events::MapTiles{atlas_dir, x, z, {}, true}, gui);
    return;
  }
  send_and_repaint(sender, asset_events::MapTiles{atlas_dir, x, z, std::move(*meshes)}, gui);
}

// The parameters are taken by value because the coroutine goes on after the handler that spawned
// it has returned; the shared pointers keep the asset context and the client alive.
asio::awaitable<void> vpk_images_task(replay_jobs::LoadMinimapImages job, Sender<AssetEvent> sender,
                                      std::shared_ptr<VpkAssetContext> ctx, std::shared_ptr<ApiContext> client,
                                      std::shared_ptr<platform::GuiContext> gui) {
  // Must come before the load, which works from the same context and would otherwise run with the
  // tool paths set earlier.
  co_await sync_tool_paths(*ctx, job.deadlock_dir, job.s2v_cli_path);
  std::vector<std::optional<DecodedImage>> images = co_await load_vpk_ui_images(job.images, *ctx, *client);
  // Answers each requested image once. If three are asked and only two results come back, the size
  // test keeps the third from reading past the end and it is reported unavailable by its key.
  for (size_t i = 0; i < job.images.size(); ++i) {
    if (i < images.size() && images[i]) (void)sender.send(AssetEvent(asset_events::ImageReady{std::move(*images[i])}));
    else (void)sender.send(AssetEvent(asset_events::ImageUnavailable{job.images[i].key}));
  }
  // One repaint after the whole batch, instead of one for each image.
  if (gui) gui->request_repaint();
}

namespace {

// Try again and Rebuild 3D data: what the run kept about the tool goes (each tool file's version,
// the hero data's failure, an asset index made without its tables), so the next job asks it.
void forget_tool_answers(ServiceContext& ctx) {
  forget_s2v_tool_versions();
  forget_hero_vdata_failure();
  if (ctx.shared.vpk_assets) ask_tool_again(*ctx.shared.vpk_assets);
}

}  // namespace

// ---- the commands ----

asio::awaitable<void> handle(ServiceContext& ctx, commands::ReplayAssetJob command) {
  if (auto* parse = std::get_if<replay_jobs::ParseReplay>(&command.job)) {
    // The lambda owns the job and copies of the inputs, because the command is destroyed after
    // co_return, possibly before the blocking work starts.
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
      // The job's y is the map cell's z in the tile functions.
      load_tile_layer_task(sender, gui.get(), job.atlas_dir, job.x, job.y);
    });
    co_return;
  }
  if (auto* models = std::get_if<replay_jobs::LoadModels>(&command.job)) {
    start_load_replay_models(ctx.runtime, std::move(*models), ctx.inputs.data_dir, ctx.inputs.asset_event_sender,
                             ctx.inputs.gui_context);
    co_return;
  }
  if (std::holds_alternative<replay_jobs::MeasureAssetCaches>(command.job)) {
    measure_asset_caches_job(ctx.runtime, ctx.inputs.data_dir, ctx.inputs.asset_event_sender, ctx.inputs.gui_context);
    co_return;
  }
  if (std::holds_alternative<replay_jobs::AskToolAgain>(command.job)) {
    forget_tool_answers(ctx);
    co_return;
  }
  if (auto* clear = std::get_if<replay_jobs::ClearAssetCaches>(&command.job)) {
    // Runs here, before the clearing task is spawned, so the remembered tool answers are already
    // gone when that task starts.
    forget_tool_answers(ctx);
    ctx.runtime.spawn(clear_asset_caches_task(ctx.runtime, std::move(*clear), ctx.inputs.data_dir, ctx.shared.vpk_assets,
                                              ctx.inputs.asset_event_sender, ctx.inputs.gui_context));
    co_return;
  }
  // The last alternative has no test of its own: std::get throws for any other type, so a new job
  // kind needs its branch above this line.
  auto& images = std::get<replay_jobs::LoadMinimapImages>(command.job);
  // The task dereferences both pointers, so without either one the request ends here and no image
  // event is sent.
  if (!ctx.shared.vpk_assets || !ctx.shared.api) co_return;
  ctx.runtime.spawn(vpk_images_task(std::move(images), ctx.inputs.asset_event_sender, ctx.shared.vpk_assets,
                                    ctx.shared.api, ctx.inputs.gui_context));
}

}  // namespace vv
