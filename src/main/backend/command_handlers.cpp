/*
 * Turns backend commands into work and builds the table through which dispatch_command finds the
 * handler. Most handlers copy what a task needs out of the service context, spawn the task and
 * return at once, because the service loop waits for the handler before it takes another command
 * or tick. Results come back to the window as events on the channels handed to the task. Small
 * changes, such as the selected account or the server block settings, are made directly in the
 * handler, before the work that depends on them is started.
 */
#include "src/main/backend/command_handlers.h"

#include "src/api/image_cache.h"
#include "src/core/not_built.h"
#include "src/api/acquisition_helpers.h"
#include "src/history/match_row_ops.h"
#include "src/history/watched_matches.h"
#include "src/main/backend/hero_info_job.h"
#include "src/main/backend/history_starts.h"
#include "src/main/backend/map_tiles_job.h"
#include "src/main/backend/model_tasks.h"
#include "src/main/backend/replay_open_job.h"
#include "src/main/backend/seams.h"
#include "src/net/endpoints.h"
#include "src/main/backend/sdr_fetch_task.h"
#include "src/main/backend/server_block_task.h"
#include "src/main/backend/studio_tasks.h"
#include "src/main/backend/builds_catalog_task.h"
#include "src/main/backend/vpk_images_task.h"

namespace vv {
namespace {

// Starts one run of the server block with the shared settings. Callers change the settings first,
// then call this.
void start_server_block_run(ServiceContext& ctx, bool interactive) {
  ServerBlockControl& control = *ctx.shared.server_block_control;
  // Set before the task is spawned, so the run cannot start ahead of it.
  control.commanded = true;
  // The turn is taken in the handler and moved into the task. Commands are handled one after
  // another, so turns are given out in command order; taken inside the task, their order would
  // depend on the scheduler.
  SerialGate::Turn turn = control.gate.take();
  ctx.runtime.spawn(apply_server_block_task(server_block_task_args(ctx, interactive, false), std::move(turn)));
}

}  // namespace

asio::awaitable<void> handle_fetch_profile(ServiceContext& ctx, commands::FetchProfile command) {
  // The name is copied here and moved on the next line, so these two steps cannot change places.
  ctx.loop.selected_account = BackendAccount{command.account_id, command.player_name};
  start_fetch_players(ctx, std::move(command.player_name), command.account_id);
  // The co_return is what makes this function a coroutine, since nothing in it is awaited; the
  // same holds for the other handlers that end this way.
  co_return;
}
// The focus: the match the live state saw end, else the last one it knew, else the account's
// first stored row.
asio::awaitable<void> handle_sync_match_history(ServiceContext& ctx, commands::SyncMatchHistory command) {
  // Only the name is moved out; account_id is a plain number and is read again below.
  ctx.loop.selected_account = BackendAccount{command.account_id, std::move(command.player_name)};
  // Stays empty when there is no list or no row belongs to the account.
  std::optional<uint64_t> stored;
  if (ctx.shared.local_matches)
    stored = ctx.shared.local_matches->with_lock(
        [&](const std::vector<LocalMatchSnapshot>& rows) -> std::optional<uint64_t> {
          for (const auto& r : rows)
            if (row_belongs_to_account(r, command.account_id)) return r.match_id;
          return std::nullopt;
        });
  // For example, with no ended match, a last seen match 77 and a stored row 55, the focus is 77;
  // 55 is used only when both earlier sources are empty.
  std::optional<uint64_t> focus = ctx.loop.live_state.last_ended_match_id;
  if (!focus) focus = ctx.loop.last_seen_match_id;
  if (!focus) focus = stored;
  // The sync is started even when no focus was found, so an account without any known match is
  // synced too.
  spawn_history_sync(ctx, focus, true);
  co_return;
}
// Works with the account id in the command and, unlike the two handlers above, does not itself
// change the selected account.
asio::awaitable<void> handle_resolve_pending_match(ServiceContext& ctx, commands::ResolvePendingMatch command) {
  start_resolve_pending_match(ctx, std::move(command.player_name), command.match_id, command.account_id);
  co_return;
}
// The id list is moved into the job, so the command must not be read for it afterwards.
asio::awaitable<void> handle_refresh_history_rows(ServiceContext& ctx, commands::RefreshHistoryRows command) {
  start_refresh_history_rows(ctx, std::move(command.match_ids), command.account_id);
  co_return;
}
// The keys are not filtered here: request_average_badges leaves out those already held or asked
// for, and marks the rest as requested before it sends them.
asio::awaitable<void> handle_fetch_average_badges(ServiceContext& ctx, commands::FetchAverageBadges command) {
  start_average_badges(ctx, std::move(command.keys));
  co_return;
}
namespace {

// Fetches one picture and answers with it or with its key.
asio::awaitable<void> download_image_and_report(std::string key, std::string url, std::shared_ptr<ApiContext> api,
                                                Sender<BackendEvent> events, Sender<AssetEvent> asset_events,
                                                std::shared_ptr<platform::GuiContext> gui) {
  // The key is copied, not moved, because a failed download still needs it for its answer. The
  // parameters are taken by value since this coroutine runs on after the handler has returned.
  Result<DecodedImage> image = co_await image_download_task(key, std::move(url), std::move(api));
  // A picture goes out on the general event channel, a failure on the asset channel. The results
  // of the sends are ignored, as there is nobody left to tell when a channel is closed.
  if (image) (void)events.send(BackendEvent(backend_events::ImageReady{std::move(*image)}));
  else (void)asset_events.send(AssetEvent(asset_events::ImageUnavailable{std::move(key)}));
  // Comes after the send, so the repainted window can already find the event. The context may be
  // null.
  if (gui) gui->request_repaint();
}

}  // namespace

asio::awaitable<void> handle_download_image(ServiceContext& ctx, commands::DownloadImage command) {
  // Without the API context the command is dropped and no ImageUnavailable is sent.
  if (!ctx.shared.api) co_return;
  ctx.runtime.spawn(download_image_and_report(std::move(command.texture_key), std::move(command.url), ctx.shared.api,
                                              ctx.inputs.event_sender, ctx.inputs.asset_event_sender,
                                              ctx.inputs.gui_context));
}
// Hands the task its own copies of the channels, paths and shared pointers, so it does not depend
// on the service context while it runs. With an empty task slot the command is dropped without an
// event.
asio::awaitable<void> handle_fetch_match_metadata(ServiceContext& ctx, commands::FetchMatchMetadata command) {
  if (const auto& task = ctx.services.tasks.fetch_match_metadata_task)
    ctx.runtime.spawn(task(FetchMatchMetadataArgs{
        ctx.inputs.event_sender, ctx.inputs.data_dir, ctx.inputs.console_log_path, ctx.inputs.steam_root,
        ctx.shared.api, ctx.shared.hero_names, ctx.shared.items, ctx.shared.local_matches, ctx.shared.watched_matches,
        ctx.inputs.gui_context, command.match_id, command.account_id}));
  co_return;
}
// Takes the same route as the first fetch but through its own task slot, and without the watched
// matches among its arguments.
asio::awaitable<void> handle_refetch_match_metadata(ServiceContext& ctx, commands::RefetchMatchMetadata command) {
  if (const auto& task = ctx.services.tasks.refetch_match_metadata_task)
    ctx.runtime.spawn(task(RefetchMatchMetadataArgs{
        ctx.inputs.event_sender, ctx.inputs.data_dir, ctx.inputs.console_log_path, ctx.inputs.steam_root,
        ctx.shared.api, ctx.shared.hero_names, ctx.shared.items, ctx.shared.local_matches, ctx.inputs.gui_context,
        command.match_id, command.account_id}));
  co_return;
}
// Passes both the watched list and its path, but neither the console log nor the Steam folder,
// unlike the two metadata fetches.
asio::awaitable<void> handle_lookup_match(ServiceContext& ctx, commands::LookupMatch command) {
  if (const auto& task = ctx.services.tasks.match_detail_join_task)
    ctx.runtime.spawn(task(MatchDetailJoinArgs{ctx.inputs.event_sender, ctx.inputs.data_dir,
                                               ctx.shared.watched_matches_path, ctx.shared.api, ctx.shared.hero_names,
                                               ctx.shared.items, ctx.shared.watched_matches, ctx.inputs.gui_context,
                                               command.match_id, command.account_id}));
  co_return;
}
// The selected account's SteamID64, fixed when the command is handled.
asio::awaitable<void> handle_download_replay(ServiceContext& ctx, commands::DownloadReplay command) {
  // Stays empty when no account is selected, and the download is started all the same. Account id
  // 25 gives kSteamId64Base + 25.
  std::optional<uint64_t> steam_id;
  if (ctx.loop.selected_account) steam_id = kSteamId64Base + ctx.loop.selected_account->account_id;
  if (const auto& task = ctx.services.tasks.download_replay)
    ctx.runtime.spawn(task(DownloadReplayArgs{
        steam_id, ctx.inputs.event_sender, std::move(command.replays_dir), ctx.inputs.data_dir,
        ctx.shared.watched_matches_path, ctx.inputs.steam_root, ctx.inputs.gui_context, ctx.shared.api,
        ctx.shared.items, ctx.shared.watched_matches, command.match_id,
        [runtime = &ctx.runtime, tasks = ctx.services.tasks](CachedDetailLoadArgs a) {
          // This callback may run long after the handler has returned, so it holds the task table
          // as a copy. The runtime is held by pointer and must outlive the download;
          // run_backend_thread keeps it until its shutdown is done.
          spawn_cached_detail_load(*runtime, tasks, std::move(a));
        }}));
  co_return;
}

// Starts the detail load for a downloaded replay unless its detail is already in the cache.
void spawn_cached_detail_load(BackendRuntime& runtime, const BackendTasks& tasks, CachedDetailLoadArgs args) {
  // The cached detail is loaded only to see whether it exists and is then thrown away. This
  // happens on the calling thread, before any task is spawned.
  if (load_detail_v2_cache(args.data_dir, args.match_id)) return;
  if (tasks.downloaded_replay_detail_task) runtime.spawn(tasks.downloaded_replay_detail_task(std::move(args)));
}
// Drops every record of the match, the rest in their order; only a change is written and sent.
// The list goes out in the same turn as its write, so a newer list already on disk is never
// followed by this older one.
asio::awaitable<void> handle_remove_watched_match(ServiceContext& ctx, commands::RemoveWatchedMatch command) {
  // Nothing to change without a list, and no event is sent.
  if (!ctx.shared.watched_matches) co_return;
  auto changed = ctx.shared.watched_matches->change_if([&](std::vector<WatchedMatchRecord>& list) {
    // erase_if returns how many records it removed, and the lambda turns that into whether
    // anything changed. Removing 5 from 5, 7, 5 leaves 7 and returns 2, so the change counts;
    // removing 9 returns 0 and nothing is written.
    return std::erase_if(list, [&](const WatchedMatchRecord& r) { return r.match_id == command.match_id; }) != 0;
  });
  if (!changed) co_return;
  ctx.shared.watched_matches->write_in_order(*changed, [&](const std::vector<WatchedMatchRecord>& list) {
    // A failed save adds a notice but does not stop the event below: the window still gets the
    // list as it now is in memory.
    if (auto saved = save_watched_matches(list, ctx.shared.watched_matches_path); !saved)
      send_and_repaint(ctx.inputs.event_sender, backend_events::SyncNotice{false, 0, std::move(saved.error())}, ctx.gui());
    send_and_repaint(ctx.inputs.event_sender, backend_events::WatchedMatches{list}, ctx.gui());
  });
}
// Runs the detection inside the handler, so the service loop waits for it; the answer goes out on
// the tool channel and not the general one.
asio::awaitable<void> handle_detect_tools(ServiceContext& ctx, commands::DetectTools command) {
  send_and_repaint(ctx.inputs.tool_event_sender,
                   detect_tools(ctx.inputs.data_dir, command.s2v_cli_path, command.blender_path), ctx.gui());
  co_return;
}
// Spawned, unlike the detection above, so the loop keeps serving ticks and commands during the
// set-up.
asio::awaitable<void> handle_install_tools(ServiceContext& ctx, commands::InstallTools) {
  ctx.runtime.spawn(run_tool_setup_task(ctx.runtime, ctx.inputs.tool_event_sender, ctx.inputs.data_dir,
                                        ctx.inputs.gui_context, default_s2v_install_config()));
  co_return;
}
// Opening a replay, baking a map and loading a map tile cell (blocking jobs with copies of their
// inputs), and the map, hero, item and ability pictures of the replays view; the other jobs are
// not built here.
asio::awaitable<void> handle_replay_asset_job(ServiceContext& ctx, commands::ReplayAssetJob command) {
  // The job is a variant, tried one alternative at a time; each branch moves its job out of the
  // command and returns.
  if (auto* parse = std::get_if<replay_jobs::ParseReplay>(&command.job)) {
    // The lambda owns everything it uses, because it runs on a blocking thread after the handler
    // has ended. Holding the shared pointer to the window context keeps the raw pointer passed on
    // valid for the whole job.
    ctx.runtime.spawn_blocking([sender = ctx.inputs.asset_event_sender, gui = ctx.inputs.gui_context,
                                data_dir = ctx.inputs.data_dir, job = std::move(*parse)] {
      run_open_replay_job(sender, gui.get(), job.generation, job.dem_path, data_dir, job.user_id);
    });
    co_return;
  }
  // Follows the same ownership pattern as opening a replay, but passes the job on whole.
  if (auto* bake = std::get_if<replay_jobs::BakeMap>(&command.job)) {
    ctx.runtime.spawn_blocking([sender = ctx.inputs.asset_event_sender, gui = ctx.inputs.gui_context,
                                data_dir = ctx.inputs.data_dir, job = std::move(*bake)] {
      bake_map_atlas_task(sender, gui.get(), job, data_dir);
    });
    co_return;
  }
  // Loads a single cell, given by x and y. The data folder is not captured, since the job names
  // its own atlas folder.
  if (auto* tiles = std::get_if<replay_jobs::LoadMapTiles>(&command.job)) {
    ctx.runtime.spawn_blocking([sender = ctx.inputs.asset_event_sender, gui = ctx.inputs.gui_context,
                                job = std::move(*tiles)] {
      load_tile_layer_task(sender, gui.get(), job.atlas_dir, job.x, job.y);
    });
    co_return;
  }
  // The starter function takes the runtime and does its own spawning, so nothing is spawned here.
  if (auto* models = std::get_if<replay_jobs::LoadModels>(&command.job)) {
    start_load_replay_models(ctx.runtime, std::move(*models), ctx.inputs.data_dir, ctx.inputs.asset_event_sender,
                             ctx.inputs.gui_context);
    co_return;
  }
  // By now the job must be LoadMinimapImages: std::get throws std::bad_variant_access for any
  // other alternative, so a new kind of job needs its own branch above this line.
  auto& images = std::get<replay_jobs::LoadMinimapImages>(command.job);
  // The pictures need both the game-asset context and the API context; if either is absent the job
  // is dropped without an answer.
  if (!ctx.shared.vpk_assets || !ctx.shared.api) co_return;
  ctx.runtime.spawn(vpk_images_task(std::move(images), ctx.inputs.asset_event_sender, ctx.shared.vpk_assets,
                                    ctx.shared.api, ctx.inputs.gui_context));
}
asio::awaitable<void> handle_extract_studio_hero(ServiceContext&, commands::ExtractStudioHero) {
  report_not_built("ExtractStudioHero");
  co_return;
}
asio::awaitable<void> handle_extract_showcase_map(ServiceContext&, commands::ExtractShowcaseMap) {
  report_not_built("ExtractShowcaseMap");
  co_return;
}
asio::awaitable<void> handle_load_builds_catalog(ServiceContext& ctx, commands::LoadBuildsCatalog) {
  // Dropped without an answer when there is no API context.
  if (!ctx.shared.api) co_return;
  ctx.runtime.spawn(builds_catalog_task(ctx.inputs.event_sender, ctx.shared.api, ctx.inputs.gui_context));
}
// Passed on to the builds worker unchanged; dropped once its channel is closed.
asio::awaitable<void> handle_load_builds(ServiceContext& ctx, commands::LoadBuilds command) {
  (void)ctx.loop.builds_worker.send(BuildsWorkerCommand(builds_worker::Load{std::move(command.s2v_cli_path), command.account_id}));
  // Load, save and backup requests go through this one channel, so the worker is handed them in
  // the order of the commands.
  co_return;
}
// Passed on to the builds worker unchanged; dropped once its channel is closed.
asio::awaitable<void> handle_save_builds(ServiceContext& ctx, commands::SaveBuilds command) {
  (void)ctx.loop.builds_worker.send(BuildsWorkerCommand(builds_worker::Save{std::move(command.builds), command.generation}));
  co_return;
}
// Passed on to the builds worker unchanged; dropped once its channel is closed.
asio::awaitable<void> handle_list_build_backups(ServiceContext& ctx, commands::ListBuildBackups command) {
  (void)ctx.loop.builds_worker.send(BuildsWorkerCommand(builds_worker::ListBackups{std::move(command.builds), std::move(command.s2v_cli_path)}));
  co_return;
}
// One blocking job per command; the job waits for the asset index's extraction lock.
asio::awaitable<void> handle_load_hero_info(ServiceContext& ctx, commands::LoadHeroInfo command) {
  // The whole command is moved into the task. The asset context is passed without a null check, as
  // start_up sets it before the first command is handled.
  ctx.runtime.spawn(load_hero_info_task(std::move(command), ctx.inputs.data_dir, ctx.shared.vpk_assets,
                                        ctx.runtime.shared_pool(), ctx.inputs.event_sender, ctx.inputs.gui_context));
  co_return;
}
// The shared settings replaced (or switched off), then a run whose turn is fixed here, in
// command order.
asio::awaitable<void> handle_set_server_block(ServiceContext& ctx, commands::SetServerBlock command) {
  // Replaced as a whole under the lock, and before the run is started, so the run does not begin
  // with the settings from before this command.
  ctx.shared.server_block->with_lock([&](ServerBlockerSettings& s) { s = std::move(command.settings); });
  start_server_block_run(ctx, command.interactive);
  co_return;
}
// Answers "Clear All Rules", so it may ask for rights.
asio::awaitable<void> handle_disable_server_block(ServiceContext& ctx, commands::DisableServerBlock) {
  // Only the switch is cleared; the other settings stay, so the shared state still holds the
  // user's earlier choices.
  ctx.shared.server_block->with_lock([](ServerBlockerSettings& s) { s.enabled = false; });
  start_server_block_run(ctx, true);
  co_return;
}
// One fetch per command; fetches may overlap.
asio::awaitable<void> handle_fetch_sdr_config(ServiceContext& ctx, commands::FetchSdrConfig) {
  // No turn at the gate is taken in this handler, unlike for the block runs above, so the order of
  // commands fixes nothing here. The address is built from the Steam Web API's service base.
  SdrFetchArgs args{server_block_task_args(ctx, false, true), ctx.inputs.data_dir,
                    sdr_config_url(endpoints::service_base(endpoints::Service::SteamWebApi)), kSdrFetchTimeout};
  ctx.runtime.spawn(fetch_sdr_config_task(std::move(args)));
  co_return;
}

namespace {

// Wraps a handler for one command type in the common signature, so that handlers of different
// types fit in one table.
template <class C>
CommandHandler adapt(asio::awaitable<void> (*fn)(ServiceContext&, C)) {
  // The lambda is itself a coroutine, and fn lives in the closure, not in the coroutine's frame.
  // The table entry must therefore stay alive while the call runs; it does, as the service owns
  // the table until its loop has ended.
  return [fn](ServiceContext& ctx, BackendCommand command) -> asio::awaitable<void> {
    // std::get throws std::bad_variant_access when the command holds another type, which is what
    // happens if an entry stands at the wrong place in the table.
    co_await fn(ctx, std::move(std::get<C>(command.value)));
  };
}

}  // namespace

// The position of an entry is the kind number it serves, because dispatch_command indexes the
// table with kind(): handle_fetch_profile answers kind 0, handle_sync_match_history kind 1. The
// entries share one type, so the compiler does not notice two that are swapped. A new command
// needs its entry at the place of its kind.
CommandHandlerTable default_command_handlers() {
  return {
      adapt(&handle_fetch_profile),
      adapt(&handle_sync_match_history),
      adapt(&handle_resolve_pending_match),
      adapt(&handle_refresh_history_rows),
      adapt(&handle_fetch_average_badges),
      adapt(&handle_download_image),
      adapt(&handle_apply_config_mode),
      adapt(&handle_set_mod_enabled),
      adapt(&handle_import_vpk),
      adapt(&handle_scan_console_log),
      adapt(&handle_refresh_live_view),
      adapt(&handle_fetch_match_metadata),
      adapt(&handle_refetch_match_metadata),
      adapt(&handle_lookup_match),
      adapt(&handle_download_replay),
      adapt(&handle_remove_watched_match),
      adapt(&handle_reset_live_view),
      adapt(&handle_detect_tools),
      adapt(&handle_install_tools),
      adapt(&handle_check_for_update),
      adapt(&handle_replay_asset_job),
      adapt(&handle_extract_studio_hero),
      adapt(&handle_extract_showcase_map),
      adapt(&handle_load_builds_catalog),
      adapt(&handle_load_builds),
      adapt(&handle_save_builds),
      adapt(&handle_list_build_backups),
      adapt(&handle_load_hero_info),
      adapt(&handle_set_server_block),
      adapt(&handle_disable_server_block),
      adapt(&handle_fetch_sdr_config),
  };
}

}  // namespace vv
