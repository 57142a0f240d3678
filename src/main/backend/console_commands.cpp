// The inline handlers of the console log and the game config: the live state rebuilt from the
// log or reset, the log the loop follows replaced, and the mod manager's file work.
#include <utility>

#include "src/core/not_built.h"
#include "src/log_watcher/live_rebuild.h"
#include "src/main/backend/command_handlers.h"
#include "src/steam/steam.h"

namespace vv {
namespace {

// Without the mod manager the three commands change nothing and answer nothing.
const ModManagerOps* mod_manager(const ServiceContext& ctx) {
  if (ctx.services.mod_manager) return &*ctx.services.mod_manager;
  report_not_built_plural("Game config and mods");
  return nullptr;
}

void send_mods_result(ServiceContext& ctx, Result<std::vector<ManagedMod>> result) {
  if (result)
    send_and_repaint(ctx.inputs.event_sender, backend_events::ModsChanged{std::move(*result)}, ctx.gui());
  else
    send_and_repaint(ctx.inputs.event_sender, backend_events::ActionFailed{std::move(result.error())}, ctx.gui());
}

}  // namespace

asio::awaitable<void> handle_apply_config_mode(ServiceContext& ctx, commands::ApplyConfigMode command) {
  const ModManagerOps* ops = mod_manager(ctx);
  if (!ops) co_return;
  auto applied = ops->apply_config_mode(ctx.inputs.game_paths, command);
  if (applied)
    send_and_repaint(ctx.inputs.event_sender,
                     backend_events::ConfigApplied{command.config.mode, std::move(applied->mods), std::move(applied->message)},
                     ctx.gui());
  else
    send_and_repaint(ctx.inputs.event_sender, backend_events::ActionFailed{std::move(applied.error())}, ctx.gui());
}

asio::awaitable<void> handle_set_mod_enabled(ServiceContext& ctx, commands::SetModEnabled command) {
  const ModManagerOps* ops = mod_manager(ctx);
  if (!ops) co_return;
  send_mods_result(ctx, ops->set_mod_enabled(ctx.inputs.game_paths, command));
}

asio::awaitable<void> handle_import_vpk(ServiceContext& ctx, commands::ImportVpk command) {
  const ModManagerOps* ops = mod_manager(ctx);
  if (!ops) co_return;
  send_mods_result(ctx, ops->import_vpk(ctx.inputs.game_paths, command));
}

// The tasks started from now on get the new log; the live tick follows the new tail. The
// process table is the loop's view of the system, not of the log, so it stays.
asio::awaitable<void> handle_scan_console_log(ServiceContext& ctx, commands::ScanConsoleLog command) {
  ctx.inputs.console_log_path = command.console_log_path;
  if (!ctx.services.scan_console_log_session) co_return;
  platform::ProcessTable processes = std::move(ctx.loop.console_tail.process_table);
  ctx.loop.console_tail = ctx.services.scan_console_log_session(command.console_log_path, ctx.inputs.data_dir);
  ctx.loop.console_tail.process_table = std::move(processes);
}

// A failed rebuild keeps the live state.
asio::awaitable<void> handle_refresh_live_view(ServiceContext& ctx, commands::RefreshLiveView command) {
  Result<std::string> text = read_console_log_tail(command.console_log_path);
  if (!text) {
    send_and_repaint(ctx.inputs.event_sender, backend_events::ActionFailed{std::move(text.error())}, ctx.gui());
    co_return;
  }
  LogWatcherState state = default_log_watcher_state();
  state.game_running = is_deadlock_running(ctx.loop.console_tail.process_table);
  state.from_log = true;
  rebuild_live_state(state, *text, ctx.loop.hero_ids_by_name, ctx.clock.unix_seconds());
  if (!has_roster_rows(state)) {
    send_and_repaint(ctx.inputs.event_sender,
                     backend_events::ActionFailed{"No live match snapshots found in console.log yet."}, ctx.gui());
    co_return;
  }
  state.phase = LivePhase::InMatch;
  state.idle = ctx.loop.console_tail.startup_idle;
  ctx.loop.live_state = make_roster_snapshot(state);
  send_and_repaint(ctx.inputs.event_sender, backend_events::LiveSnapshot{std::move(state)}, ctx.gui());
}

// A fresh state; in the game's menus (the tail's suppress flag) it starts in the hideout.
asio::awaitable<void> handle_reset_live_view(ServiceContext& ctx, commands::ResetLiveView) {
  const bool running = is_deadlock_running(ctx.loop.console_tail.process_table);
  const bool menus = running && ctx.loop.console_tail.startup_idle;
  LogWatcherState& state = ctx.loop.live_state;
  state = default_log_watcher_state();
  state.game_running = running;
  state.idle = menus;
  state.phase = menus ? LivePhase::InHideout : LivePhase::Idle;
  send_and_repaint(ctx.inputs.event_sender, backend_events::LiveSnapshot{make_roster_snapshot(state)}, ctx.gui());
  co_return;
}

}  // namespace vv
