/*
 * Detects the studio's tools, installs one and extracts hero models, answering with tool or studio
 * events. The two coroutines send their blocking work to the pool and unwrap two layers of result,
 * the outer for the pool job and the inner for its work, so either failure ends in the same kind
 * of event.
 */
#include "src/main/backend/studio_tasks.h"

#include <utility>

#include "src/core/text.h"
#include "src/runtime/describe_exception.h"
#include "src/studio/extractor.h"
#include "src/studio/tool_locations.h"

namespace vv {
namespace {

// Not coroutines: each job travels inside the pool's initiation, never in a coroutine frame.
auto install_on_pool(BackendRuntime& runtime, S2vInstallContext ctx) {
  return runtime.run_blocking([ctx = std::move(ctx)] { return install_s2v_cli(ctx); });
}

// The lambda is mutable because its captures would otherwise be const, and the moves into load
// would turn into copies. It can therefore run just once.
auto hero_load_on_pool(BlockingPool& pool, HeroModelLoadJob load, std::filesystem::path path, std::string name) {
  return run_on_pool(pool, [load = std::move(load), path = std::move(path), name = std::move(name)]() mutable {
    return load(std::move(path), std::move(name));
  });
}

}  // namespace

// Both lookups run on the calling thread before the event is returned.
tool_events::ToolsDetected detect_tools(const std::filesystem::path& data_dir, const std::optional<Path>& s2v_cli,
                                        const std::optional<Path>& blender) {
  return tool_events::ToolsDetected{locate_s2v_cli(data_dir, s2v_cli), locate_blender(data_dir, blender)};
}

asio::awaitable<void> run_tool_setup_task(BackendRuntime& runtime, Sender<ToolEvent> events,
                                          std::filesystem::path data_dir, std::shared_ptr<platform::GuiContext> gui,
                                          S2vInstallConfig config) {
  S2vInstallContext ctx;
  // Copied and not moved, since data_dir is needed again to locate the tools after the install.
  ctx.data_dir = data_dir;
  ctx.config = std::move(config);
  // Captures the sender and the shared pointer by value, so the callback keeps its own hold on
  // both while the install runs on the pool.
  ctx.progress = [events, gui](std::string message, std::optional<float> fraction) {
    send_and_repaint(events, tool_events::InstallProgress{std::move(message), fraction}, gui.get());
  };
  Result<Result<std::filesystem::path>> done = co_await install_on_pool(runtime, std::move(ctx));
  Result<std::filesystem::path> installed = fail("");
  if (done) installed = std::move(*done);
  else installed = fail(std::move(done.error()));
  if (!installed) {
    send_and_repaint(events, tool_events::InstallFailed{std::move(installed.error())}, gui.get());
    co_return;
  }
  // The tools are located after the install has succeeded, so the lookups run with the new files
  // in place; nullopt gives them no explicit path.
  send_and_repaint(events,
                   tool_events::ToolsInstalled{utf8_lossy(installed->native()), locate_s2v_cli(data_dir, std::nullopt),
                                               locate_blender(data_dir, std::nullopt)},
                   gui.get());
}

asio::awaitable<void> run_studio_hero_extract_task(std::shared_ptr<BlockingPool> pool, Sender<StudioEvent> events,
                                                   HeroAsset hero, std::filesystem::path data_dir,
                                                   std::optional<Path> deadlock_dir, std::optional<Path> s2v_cli,
                                                   std::shared_ptr<platform::GuiContext> gui, HeroModelLoadJob load) {
  const uint32_t hero_id = hero.id;
  // Each path through the try block or its handler fills this, so the single send at the end has a
  // value to take. An exception thrown by that send is not caught here.
  std::optional<StudioEvent> answer;
  try {
    // hero is passed without a move because its name is still needed for the load below.
    Result<std::filesystem::path> model = co_await extract_studio_hero_model(
        *pool, std::move(deadlock_dir), std::move(s2v_cli), std::move(data_dir), hero);
    if (!model) {
      answer.emplace(studio_events::StudioHeroFailed{hero_id, std::move(model.error())});
    } else {
      Result<Result<LoadedHeroModel>> loaded =
          co_await hero_load_on_pool(*pool, std::move(load), std::move(*model), hero.name);
      if (!loaded) answer.emplace(studio_events::StudioHeroFailed{hero_id, std::move(loaded.error())});
      else if (!*loaded) answer.emplace(studio_events::StudioHeroFailed{hero_id, std::move(loaded->error())});
      else
        answer.emplace(studio_events::StudioHeroReady{hero_id, std::make_unique<LoadedHeroModel>(std::move(**loaded))});
    }
  } catch (...) {
    // Turns an exception from the extraction or the load into a failed event, so the studio still
    // gets an answer for this hero id.
    answer.emplace(studio_events::StudioHeroFailed{hero_id, describe_exception(std::current_exception())});
  }
  send_and_repaint(events, std::move(*answer), gui.get());
}

}  // namespace vv
