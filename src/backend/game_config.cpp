/*
 * Turns preset and mod commands into file jobs that run one after another, away from the command
 * loop. A handler looks up the mod manager's operations, then copies them, the game paths and the
 * command into a job, which start_in_turn queues with a turn from the loop's game_config gate.
 * run_in_turn waits for that turn, runs the job on the blocking pool, sends its event and then
 * lets the next job start. Except for the folder check, a job first asks whether the game is
 * running and refuses if so.
 */
#include "src/backend/game_config.h"

#include <fmt/format.h>

#include <functional>
#include <utility>

#include "src/config_manager/folder_check.h"
#include "src/config_manager/work_progress.h"
#include "src/core/not_built.h"
#include "src/steam/steam.h"

namespace vv {

// The file operations read the process environment when they are called, not when the table is
// made. Those with a notice pass its address on, so its text reaches the caller whether the
// operation succeeds or fails.
ModManagerOps make_mod_manager_ops() {
  ModManagerOps ops;
  ops.apply_config_mode = [](const ModManagerPaths& paths, const commands::ApplyConfigMode& c, std::string& notice) {
    return vv::apply_config_mode(c.config, paths, platform::process_environment(), &notice);
  };
  ops.set_mod_enabled = [](const ModManagerPaths& paths, const commands::SetModEnabled& c, std::string& notice) {
    return update_mod_enabled(paths, c.mod_id, c.enabled, c.config, platform::process_environment(), &notice);
  };
  ops.import_vpk = [](const ModManagerPaths& paths, const commands::ImportVpk& c, std::string& notice) {
    return vv::import_vpk(paths, c.source_path, c.config, platform::process_environment(), &notice);
  };
  ops.delete_mod = [](const ModManagerPaths& paths, const commands::DeleteMod& c, std::string& notice) {
    return vv::delete_mod(paths, c.mod_id, c.config, platform::process_environment(), &notice, c.for_good);
  };
  ops.choose_mod_version = [](const ModManagerPaths& paths, const commands::ChooseModVersion& c, std::string& notice) {
    return vv::choose_mod_version(paths, c.mod_id, c.new_version, c.config, platform::process_environment(), &notice);
  };
  ops.check_game_folder = [](const ModManagerPaths& paths, const commands::CheckGameFolder& c) {
    return vv::check_game_folder(paths, c.config, platform::process_environment());
  };
  // The builds editor's rule: the game keeps its addon archives and config files open.
  ops.game_running = [] { return is_deadlock_running(); };
  return ops;
}

namespace {

constexpr std::string_view kNoModManager = "Game config and mods";

// Without the mod manager the three commands change nothing; each is answered with that, so
// that nobody waits for it.
const ModManagerOps* mod_manager(ServiceContext& ctx) {
  // The pointer leads into ctx.services, so the handlers copy the operations into their jobs
  // instead of keeping it.
  if (ctx.services.mod_manager) return &*ctx.services.mod_manager;
  report_not_built_plural(kNoModManager);
  send_and_repaint(ctx.inputs.event_sender,
                   backend_events::ActionFailed{fmt::format("{} are not built yet.", kNoModManager), {}},
                   ctx.inputs.gui_context.get());
  // Null tells the handler to stop without sending anything, since the failure has just been sent.
  return nullptr;
}

// The new list, with what the command could not do beside it.
BackendEvent mods_answer(Result<ModsAnswer> result, std::string notice, std::string mod_id = {}) {
  // The notice goes out with a failure too, as the operation may have filled it before it failed.
  if (!result) return backend_events::ActionFailed{std::move(result.error()), std::move(notice)};
  backend_events::ModsChanged changed{std::move(result->mods), std::move(notice), std::move(result->failure),
                                      std::move(result->message)};
  // The two fields are set as a pair: no_trash_mod is filled only when there is something in
  // no_trash. Only the delete handler passes an id.
  if (!result->no_trash.empty()) {
    changed.no_trash = std::move(result->no_trash);
    changed.no_trash_mod = std::move(mod_id);
  }
  return changed;
}

// What each command says while the game runs; the folder is not even opened.
constexpr std::string_view kCloseBeforeApply =
    "Close Deadlock before changing the config preset: the game keeps its files open while it runs. Nothing was "
    "changed.";
// Used both for switching a mod and for choosing its version.
constexpr std::string_view kCloseBeforeSwitch =
    "Close Deadlock before switching mods on or off: the game keeps its addon files open while it runs. Nothing was "
    "changed.";
constexpr std::string_view kCloseBeforeImport =
    "Close Deadlock before importing a mod: the game keeps its addon files open while it runs. Nothing was changed.";
constexpr std::string_view kCloseBeforeDelete =
    "Close Deadlock before deleting a mod: the game keeps its addon files open while it runs. Nothing was changed.";

// The refusal while the game runs, asked when the job's turn comes (an earlier job may have run
// for a while); none when it does not run.
std::optional<BackendEvent> refused_while_running(const ModManagerOps& ops, std::string_view refusal) {
  // A table without game_running counts as the game not running, and the job goes ahead.
  if (!ops.game_running || !ops.game_running()) return std::nullopt;
  return BackendEvent(backend_events::ActionFailed{std::string(refusal), {}});
}

// The job on the blocking pool once every earlier game-config job has answered; its answer is
// sent before the turn passes on.
asio::awaitable<void> run_in_turn(BackendRuntime& runtime, SerialGate::Turn turn, std::function<BackendEvent()> job,
                                  Sender<BackendEvent> events, std::shared_ptr<platform::GuiContext> gui) {
  // The job is handed to the pool only after its turn has come, so waiting jobs take up no pool
  // thread.
  co_await turn.wait();
  // There are two layers of failure: an error here means the job produced no event at all, while
  // an operation that failed or was refused arrives as a value already holding ActionFailed. The
  // runtime is held by reference and must outlive this coroutine.
  Result<BackendEvent> answer = co_await runtime.run_blocking(std::move(job));
  if (answer)
    send_and_repaint(events, std::move(*answer), gui.get());
  else
    send_and_repaint(events, backend_events::ActionFailed{fmt::format("Game config task failed: {}", answer.error()), {}},
                     gui.get());
  // Reached after either kind of answer, so a failed job does not hold up the next one.
  turn.finish();
}

// The turn is taken here, in command order; the job runs later, telling its progress as it goes.
void start_in_turn(ServiceContext& ctx, std::function<BackendEvent()> job) {
  // The sink owns its copies of the sender and the GUI context, because the job runs after the
  // handler that started it has returned.
  WorkProgressSink told = [events = ctx.inputs.event_sender, gui = ctx.inputs.gui_context](const WorkProgress& p) {
    send_and_repaint(events, backend_events::ModsWorkProgress{p}, gui.get());
  };
  // The scope is opened inside the job, so it covers exactly the job's run; one opened in
  // start_in_turn would be gone before the job began.
  auto watched = [job = std::move(job), told = std::move(told)] {
    WorkProgressScope scope(told);
    return job();
  };
  // take() is evaluated as an argument, before the coroutine exists. Taken inside the coroutine,
  // the turns would follow the order in which the tasks happen to start.
  ctx.runtime.spawn(run_in_turn(ctx.runtime, ctx.loop.game_config.take(), std::move(watched), ctx.inputs.event_sender,
                                ctx.inputs.gui_context));
}

}  // namespace

asio::awaitable<void> handle(ServiceContext& ctx, commands::ApplyConfigMode command) {
  const ModManagerOps* ops = mod_manager(ctx);
  if (!ops) co_return;
  // The return type is spelled out because the branches return different event types, which a
  // deduced type would not allow.
  start_in_turn(ctx, [ops = *ops, paths = ctx.inputs.game_paths, command = std::move(command)]() -> BackendEvent {
    if (auto refused = refused_while_running(ops, kCloseBeforeApply)) return std::move(*refused);
    std::string notice;
    auto applied = ops.apply_config_mode(paths, command, notice);
    if (!applied) return backend_events::ActionFailed{std::move(applied.error()), std::move(notice)};
    return backend_events::ConfigApplied{command.config.mode, std::move(applied->mods), std::move(applied->message),
                                         std::move(notice)};
  });
}

// One path serves both directions: the command's enabled flag says which, and the refusal is
// worded for both.
asio::awaitable<void> handle(ServiceContext& ctx, commands::SetModEnabled command) {
  const ModManagerOps* ops = mod_manager(ctx);
  if (!ops) co_return;
  start_in_turn(ctx, [ops = *ops, paths = ctx.inputs.game_paths, command = std::move(command)] {
    if (auto refused = refused_while_running(ops, kCloseBeforeSwitch)) return std::move(*refused);
    std::string notice;
    auto answer = ops.set_mod_enabled(paths, command, notice);
    return mods_answer(std::move(answer), std::move(notice));
  });
}

asio::awaitable<void> handle(ServiceContext& ctx, commands::ImportVpk command) {
  const ModManagerOps* ops = mod_manager(ctx);
  if (!ops) co_return;
  // The source file is not touched until the job's turn comes, so it must still be in place then.
  start_in_turn(ctx, [ops = *ops, paths = ctx.inputs.game_paths, command = std::move(command)] {
    if (auto refused = refused_while_running(ops, kCloseBeforeImport)) return std::move(*refused);
    std::string notice;
    auto answer = ops.import_vpk(paths, command, notice);
    return mods_answer(std::move(answer), std::move(notice));
  });
}

asio::awaitable<void> handle(ServiceContext& ctx, commands::DeleteMod command) {
  const ModManagerOps* ops = mod_manager(ctx);
  if (!ops) co_return;
  start_in_turn(ctx, [ops = *ops, paths = ctx.inputs.game_paths, command = std::move(command)] {
    if (auto refused = refused_while_running(ops, kCloseBeforeDelete)) return std::move(*refused);
    // A table may lack this operation, so it is tested before the call. The test comes after the
    // running check, so while the game runs the refusal is the answer either way.
    if (!ops.delete_mod) {
      report_not_built("Deleting a mod");
      // Wrapped in BackendEvent so that all returns of this lambda have one type, which lets it be
      // deduced.
      return BackendEvent(backend_events::ActionFailed{"Deleting a mod is not built yet.", {}});
    }
    std::string notice;
    auto answer = ops.delete_mod(paths, command, notice);
    // The id goes along so that an answer with no_trash names the mod it is about.
    return mods_answer(std::move(answer), std::move(notice), command.mod_id);
  });
}

asio::awaitable<void> handle(ServiceContext& ctx, commands::ChooseModVersion command) {
  const ModManagerOps* ops = mod_manager(ctx);
  if (!ops) co_return;
  start_in_turn(ctx, [ops = *ops, paths = ctx.inputs.game_paths, command = std::move(command)] {
    if (auto refused = refused_while_running(ops, kCloseBeforeSwitch)) return std::move(*refused);
    if (!ops.choose_mod_version) {
      report_not_built("Choosing a mod's version");
      return BackendEvent(backend_events::ActionFailed{"Choosing a mod's version is not built yet.", {}});
    }
    std::string notice;
    auto answer = ops.choose_mod_version(paths, command, notice);
    return mods_answer(std::move(answer), std::move(notice));
  });
}

asio::awaitable<void> handle(ServiceContext& ctx, commands::CheckGameFolder command) {
  const ModManagerOps* ops = mod_manager(ctx);
  if (!ops) co_return;
  // Tested before a turn is taken, so an absent operation never enters the queue.
  if (!ops->check_game_folder) {
    report_not_built("Checking the game folder's mods");
    co_return;
  }
  // Taking a turn keeps the check from reading the folder in the middle of another job's changes.
  start_in_turn(ctx, [ops = *ops, paths = ctx.inputs.game_paths, command = std::move(command)] {
    return BackendEvent(backend_events::GameFolderChecked{std::filesystem::path(command.config.deadlock_dir),
                                                          ops.check_game_folder(paths, command)});
  });
}

}  // namespace vv
