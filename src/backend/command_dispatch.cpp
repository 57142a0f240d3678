#include "src/backend/command_dispatch.h"

#include "src/core/not_built.h"
#include "src/history/watched_matches.h"
#include "src/backend/task_adapters.h"
#include "src/backend/studio.h"
#include "src/backend/tools.h"

namespace vv {

// Drops every record of the match, the rest in their order; only a change is written and sent.
// The list goes out in the same turn as its write, so a newer list already on disk is never
// followed by this older one.
asio::awaitable<void> handle_remove_watched_match(ServiceContext& ctx, commands::RemoveWatchedMatch command) {
  if (!ctx.shared.watched_matches) co_return;
  auto changed = ctx.shared.watched_matches->change_if([&](std::vector<WatchedMatchRecord>& list) {
    return std::erase_if(list, [&](const WatchedMatchRecord& r) { return r.match_id == command.match_id; }) != 0;
  });
  if (!changed) co_return;
  ctx.shared.watched_matches->write_in_order(*changed, [&](const std::vector<WatchedMatchRecord>& list) {
    if (auto saved = save_watched_matches(list, ctx.shared.watched_matches_path); !saved)
      send_and_repaint(ctx.inputs.event_sender, backend_events::SyncNotice{false, 0, std::move(saved.error())}, ctx.gui());
    send_and_repaint(ctx.inputs.event_sender, backend_events::WatchedMatches{list}, ctx.gui());
  });
}
asio::awaitable<void> handle_detect_tools(ServiceContext& ctx, commands::DetectTools command) {
  send_and_repaint(ctx.inputs.tool_event_sender,
                   detect_tools(ctx.inputs.data_dir, command.s2v_cli_path, command.blender_path), ctx.gui());
  co_return;
}
asio::awaitable<void> handle_install_tools(ServiceContext& ctx, commands::InstallTools) {
  ctx.runtime.spawn(run_tool_setup_task(ctx.runtime, ctx.inputs.tool_event_sender, ctx.inputs.data_dir,
                                        ctx.inputs.gui_context, default_s2v_install_config()));
  co_return;
}
asio::awaitable<void> handle_extract_studio_hero(ServiceContext& ctx, commands::ExtractStudioHero command) {
  ctx.runtime.spawn(run_studio_hero_extract_task(ctx.runtime.shared_pool(), ctx.inputs.studio_event_sender,
                                                 std::move(command.hero), ctx.inputs.data_dir,
                                                 std::move(command.deadlock_dir), std::move(command.s2v_cli_path),
                                                 ctx.inputs.gui_context));
  co_return;
}
asio::awaitable<void> handle_extract_showcase_map(ServiceContext& ctx, commands::ExtractShowcaseMap command) {
  ShowcaseMapArgs args{ctx.inputs.data_dir, std::move(command.deadlock_dir), command.s2v_cli_path.value_or(Path()),
                       command.blender_path.value_or(Path()), std::move(command.preset)};
  ctx.runtime.spawn(
      run_showcase_map_task(ctx.runtime, ctx.inputs.studio_event_sender, std::move(args), ctx.inputs.gui_context));
  co_return;
}
// Passed on to the builds worker unchanged; dropped once its channel is closed.
asio::awaitable<void> handle_load_builds(ServiceContext& ctx, commands::LoadBuilds command) {
  (void)ctx.loop.builds_worker.send(BuildsWorkerCommand(builds_worker::Load{std::move(command.s2v_cli_path), command.account_id}));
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
namespace {

template <class F>
struct HandlerCommand;
template <class C>
struct HandlerCommand<asio::awaitable<void> (*)(ServiceContext&, C)> {
  using type = C;
};

// A plain call: the handler's frame takes the moved alternative before the command goes. Each
// entry is a function pointer, so the table's std::function holds one callable type.
template <auto Fn>
asio::awaitable<void> adapt(ServiceContext& ctx, BackendCommand command) {
  using C = typename HandlerCommand<decltype(Fn)>::type;
  return Fn(ctx, std::move(std::get<C>(command.value)));
}

}  // namespace

CommandHandlerTable default_command_handlers() {
  return {
      &adapt<&handle_fetch_profile>,
      &adapt<&handle_sync_match_history>,
      &adapt<&handle_resolve_pending_match>,
      &adapt<&handle_refresh_history_rows>,
      &adapt<&handle_fetch_average_badges>,
      &adapt<&handle_download_image>,
      &adapt<&handle_apply_config_mode>,
      &adapt<&handle_set_mod_enabled>,
      &adapt<&handle_import_vpk>,
      &adapt<&handle_scan_console_log>,
      &adapt<&handle_refresh_live_view>,
      &adapt<&handle_fetch_match_metadata>,
      &adapt<&handle_refetch_match_metadata>,
      &adapt<&handle_lookup_match>,
      &adapt<&handle_download_replay>,
      &adapt<&handle_remove_watched_match>,
      &adapt<&handle_reset_live_view>,
      &adapt<&handle_detect_tools>,
      &adapt<&handle_install_tools>,
      &adapt<&handle_check_for_update>,
      &adapt<&handle_replay_asset_job>,
      &adapt<&handle_extract_studio_hero>,
      &adapt<&handle_extract_showcase_map>,
      &adapt<&handle_load_builds_catalog>,
      &adapt<&handle_load_builds>,
      &adapt<&handle_save_builds>,
      &adapt<&handle_list_build_backups>,
      &adapt<&handle_load_hero_info>,
      &adapt<&handle_set_server_block>,
      &adapt<&handle_disable_server_block>,
      &adapt<&handle_fetch_sdr_config>,
  };
}

}  // namespace vv
