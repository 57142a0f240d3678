#include "src/main/backend/studio_tasks.h"

#include <utility>

#include "src/core/text.h"
#include "src/replays/vpk_assets/asset_failure_cause.h"
#include "src/runtime/describe_exception.h"
#include "src/studio/extractor.h"
#include "src/studio/tool_locations.h"

namespace vv {

tool_events::ToolsDetected detect_tools(const std::filesystem::path& data_dir, const std::optional<Path>& s2v_cli,
                                        const std::optional<Path>& blender) {
  return tool_events::ToolsDetected{locate_s2v_cli(data_dir, s2v_cli), locate_blender(data_dir, blender)};
}

asio::awaitable<void> run_tool_setup_task(BackendRuntime& runtime, Sender<ToolEvent> events,
                                          std::filesystem::path data_dir, std::shared_ptr<platform::GuiContext> gui,
                                          S2vInstallConfig config) {
  S2vInstallContext ctx;
  ctx.data_dir = data_dir;
  ctx.config = std::move(config);
  ctx.progress = [events, gui](std::string message, std::optional<float> fraction) {
    send_and_repaint(events, tool_events::InstallProgress{std::move(message), fraction}, gui.get());
  };
  auto job = [ctx = std::move(ctx)] { return install_s2v_cli(ctx); };
  Result<Result<std::filesystem::path>> done = co_await runtime.run_blocking(std::move(job));
  Result<std::filesystem::path> installed = fail("");
  if (done) installed = std::move(*done);
  else installed = fail(std::move(done.error()));
  if (!installed) {
    send_and_repaint(events, tool_events::InstallFailed{std::move(installed.error())}, gui.get());
    co_return;
  }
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
  std::optional<StudioEvent> answer;
  const std::optional<Path> game_dir = deadlock_dir, tool = s2v_cli;
  try {
    Result<std::filesystem::path> model = co_await extract_studio_hero_model(
        *pool, std::move(deadlock_dir), std::move(s2v_cli), std::move(data_dir), hero);
    if (!model) {
      answer.emplace(
          studio_events::StudioHeroFailed{hero_id, tool_job_failure(game_dir, tool, std::move(model.error()))});
    } else {
      auto job = [load = std::move(load), path = std::move(*model), name = hero.name]() mutable {
        return load(std::move(path), std::move(name));
      };
      Result<Result<LoadedHeroModel>> loaded = co_await run_on_pool(*pool, std::move(job));
      if (!loaded)
        answer.emplace(studio_events::StudioHeroFailed{hero_id, {AssetFailureCause::Other, std::move(loaded.error())}});
      else if (!*loaded)
        answer.emplace(
            studio_events::StudioHeroFailed{hero_id, {AssetFailureCause::DamagedFile, std::move(loaded->error())}});
      else
        answer.emplace(studio_events::StudioHeroReady{hero_id, std::make_unique<LoadedHeroModel>(std::move(**loaded))});
    }
  } catch (...) {
    answer.emplace(studio_events::StudioHeroFailed{
        hero_id, {AssetFailureCause::Other, describe_exception(std::current_exception())}});
  }
  send_and_repaint(events, std::move(*answer), gui.get());
}

}  // namespace vv
