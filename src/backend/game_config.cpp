#include "src/backend/game_config.h"

#include <fmt/format.h>

#include <functional>
#include <utility>

#include "src/core/not_built.h"

namespace vv {

ModManagerOps make_mod_manager_ops() {
  ModManagerOps ops;
  ops.apply_config_mode = [](const ModManagerPaths& paths, const commands::ApplyConfigMode& c) {
    return vv::apply_config_mode(c.config, paths);
  };
  ops.set_mod_enabled = [](const ModManagerPaths& paths, const commands::SetModEnabled& c) {
    return update_mod_enabled(paths, c.mod_id, c.enabled, c.config);
  };
  ops.import_vpk = [](const ModManagerPaths& paths, const commands::ImportVpk& c) {
    return vv::import_vpk(paths, c.source_path, c.config);
  };
  return ops;
}

namespace {

// Without the mod manager the three commands change nothing and answer nothing.
const ModManagerOps* mod_manager(const ServiceContext& ctx) {
  if (ctx.services.mod_manager) return &*ctx.services.mod_manager;
  report_not_built_plural("Game config and mods");
  return nullptr;
}

BackendEvent mods_answer(Result<std::vector<ManagedMod>> result) {
  if (result) return backend_events::ModsChanged{std::move(*result)};
  return backend_events::ActionFailed{std::move(result.error())};
}

// The job on the blocking pool once every earlier game-config job has answered; its answer is
// sent before the turn passes on.
asio::awaitable<void> run_in_turn(BackendRuntime& runtime, SerialGate::Turn turn, std::function<BackendEvent()> job,
                                  Sender<BackendEvent> events, std::shared_ptr<platform::GuiContext> gui) {
  co_await turn.wait();
  Result<BackendEvent> answer = co_await runtime.run_blocking(std::move(job));
  if (answer)
    send_and_repaint(events, std::move(*answer), gui.get());
  else
    send_and_repaint(events, backend_events::ActionFailed{fmt::format("Game config task failed: {}", answer.error())},
                     gui.get());
  turn.finish();
}

// The turn is taken here, in command order; the job runs later.
void start_in_turn(ServiceContext& ctx, std::function<BackendEvent()> job) {
  ctx.runtime.spawn(run_in_turn(ctx.runtime, ctx.loop.game_config.take(), std::move(job), ctx.inputs.event_sender,
                                ctx.inputs.gui_context));
}

}  // namespace

asio::awaitable<void> handle(ServiceContext& ctx, commands::ApplyConfigMode command) {
  const ModManagerOps* ops = mod_manager(ctx);
  if (!ops) co_return;
  start_in_turn(ctx, [apply = ops->apply_config_mode, paths = ctx.inputs.game_paths,
                      command = std::move(command)]() -> BackendEvent {
    auto applied = apply(paths, command);
    if (!applied) return backend_events::ActionFailed{std::move(applied.error())};
    return backend_events::ConfigApplied{command.config.mode, std::move(applied->mods), std::move(applied->message)};
  });
}

asio::awaitable<void> handle(ServiceContext& ctx, commands::SetModEnabled command) {
  const ModManagerOps* ops = mod_manager(ctx);
  if (!ops) co_return;
  start_in_turn(ctx, [set = ops->set_mod_enabled, paths = ctx.inputs.game_paths, command = std::move(command)] {
    return mods_answer(set(paths, command));
  });
}

asio::awaitable<void> handle(ServiceContext& ctx, commands::ImportVpk command) {
  const ModManagerOps* ops = mod_manager(ctx);
  if (!ops) co_return;
  start_in_turn(ctx, [import = ops->import_vpk, paths = ctx.inputs.game_paths, command = std::move(command)] {
    return mods_answer(import(paths, command));
  });
}

}  // namespace vv
