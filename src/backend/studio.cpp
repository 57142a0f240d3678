#include "src/backend/studio.h"

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <system_error>
#include <utility>

#include "src/runtime/describe_exception.h"
#include "src/studio/extractor.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

void error_line(const std::string& text) {
  std::fputs((text + "\n").c_str(), stderr);
  std::fflush(stderr);
}

void failed(const Sender<StudioEvent>& events, platform::GuiContext* gui, const std::string& line) {
  error_line(line);
  send_and_repaint(events, studio_events::ShowcaseSceneFailed{line}, gui);
}

}  // namespace

fs::path showcase_chunk_to_load(const StageExportResult& stage) {
  std::error_code ec;
  if (stage.chunk_high && fs::exists(*stage.chunk_high, ec)) return *stage.chunk_high;
  if (stage.chunk_low) return *stage.chunk_low;
  return {};
}

asio::awaitable<void> run_showcase_map_task(BackendRuntime& runtime, Sender<StudioEvent> events, ShowcaseMapArgs args,
                                            std::shared_ptr<platform::GuiContext> gui, ShowcaseMapJobs jobs) {
  if (auto valid = validate_stage_preset(args.preset); !valid) {
    failed(events, gui.get(), "[ShowcaseMap] failed extracting map: " + valid.error());
    co_return;
  }
  StageExportRequest request = stage_export_request(args.preset, std::move(args.data_dir), std::move(args.game_dir),
                                                    std::move(args.s2v_cli), std::move(args.blender));
  // Named jobs: g++ 12 mishandles lambdas built inside a co_await operand.
  auto export_job = [export_stage = std::move(jobs.export_stage), request = std::move(request)] {
    return export_stage(request);
  };
  auto exported = co_await runtime.run_blocking(std::move(export_job));
  Result<StageExportResult> stage = fail("");
  if (exported) stage = std::move(*exported);
  else stage = fail(fmt::format("Map chunk task panicked: {}", exported.error()));
  if (!stage) {
    failed(events, gui.get(), "[ShowcaseMap] failed extracting map: " + stage.error());
    co_return;
  }

  auto load_job = [load = std::move(jobs.load_chunk), path = showcase_chunk_to_load(*stage),
                   sky = stage->skybox_preview_png] { return load(path, sky); };
  auto loaded = co_await runtime.run_blocking(std::move(load_job));
  if (!loaded) {
    failed(events, gui.get(), "[ShowcaseMap] task panicked: " + loaded.error());
  } else if (!*loaded) {
    failed(events, gui.get(), "[ShowcaseMap] failed loading chunk: " + loaded->error());
  } else {
    send_and_repaint(events, studio_events::ShowcaseSceneReady{std::make_unique<StageChunk>(std::move(**loaded))},
                     gui.get());
  }
}

asio::awaitable<void> run_studio_hero_extract_task(std::shared_ptr<BlockingPool> pool, Sender<StudioEvent> events,
                                                   HeroAsset hero, std::filesystem::path data_dir,
                                                   std::optional<Path> deadlock_dir, std::optional<Path> s2v_cli,
                                                   std::shared_ptr<platform::GuiContext> gui, HeroModelLoadJob load) {
  const uint32_t hero_id = hero.id;
  std::optional<StudioEvent> answer;
  try {
    Result<std::filesystem::path> model = co_await extract_studio_hero_model(
        *pool, std::move(deadlock_dir), std::move(s2v_cli), std::move(data_dir), hero);
    if (!model) {
      answer.emplace(studio_events::StudioHeroFailed{hero_id, std::move(model.error())});
    } else {
      auto job = [load = std::move(load), path = std::move(*model), name = hero.name]() mutable {
        return load(std::move(path), std::move(name));
      };
      Result<Result<LoadedHeroModel>> loaded = co_await run_on_pool(*pool, std::move(job));
      if (!loaded) answer.emplace(studio_events::StudioHeroFailed{hero_id, std::move(loaded.error())});
      else if (!*loaded) answer.emplace(studio_events::StudioHeroFailed{hero_id, std::move(loaded->error())});
      else
        answer.emplace(studio_events::StudioHeroReady{hero_id, std::make_unique<LoadedHeroModel>(std::move(**loaded))});
    }
  } catch (...) {
    answer.emplace(studio_events::StudioHeroFailed{hero_id, describe_exception(std::current_exception())});
  }
  send_and_repaint(events, std::move(*answer), gui.get());
}

asio::awaitable<void> handle(ServiceContext& ctx, commands::ExtractStudioHero command) {
  ctx.runtime.spawn(run_studio_hero_extract_task(ctx.runtime.shared_pool(), ctx.inputs.studio_event_sender,
                                                 std::move(command.hero), ctx.inputs.data_dir,
                                                 std::move(command.deadlock_dir), std::move(command.s2v_cli_path),
                                                 ctx.inputs.gui_context));
  co_return;
}
asio::awaitable<void> handle(ServiceContext& ctx, commands::ExtractShowcaseMap command) {
  ShowcaseMapArgs args{ctx.inputs.data_dir, std::move(command.deadlock_dir), command.s2v_cli_path.value_or(Path()),
                       command.blender_path.value_or(Path()), std::move(command.preset)};
  ctx.runtime.spawn(
      run_showcase_map_task(ctx.runtime, ctx.inputs.studio_event_sender, std::move(args), ctx.inputs.gui_context));
  co_return;
}

}  // namespace vv
