#include "src/main/backend/showcase_map_task.h"

#include <fmt/format.h>

#include <functional>
#include <string>
#include <system_error>
#include <utility>

#include "src/replays/vpk_assets/asset_failure_cause.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

void failed(const Sender<StudioEvent>& events, platform::GuiContext* gui, AssetFailureCause cause, std::string text) {
  send_and_repaint(events, studio_events::ShowcaseSceneFailed{AssetFailure{cause, std::move(text)}}, gui);
}

std::optional<fs::path> given(const fs::path& path) {
  if (path.empty()) return std::nullopt;
  return path;
}

}  // namespace

// A named job type: local lambda types in a coroutine frame warn in unity builds.
struct StageChunkLoad {
  std::function<Result<StageChunk>(fs::path, std::optional<fs::path>)> load;
  fs::path path;
  std::optional<fs::path> sky;
  Result<StageChunk> operator()() const { return load(path, sky); }
};

fs::path showcase_chunk_to_load(const StageExportResult& stage) {
  std::error_code ec;
  if (stage.chunk_high && fs::exists(*stage.chunk_high, ec)) return *stage.chunk_high;
  if (stage.chunk_low) return *stage.chunk_low;
  return {};
}

asio::awaitable<void> run_showcase_map_task(BackendRuntime& runtime, Sender<StudioEvent> events, ShowcaseMapArgs args,
                                            std::shared_ptr<platform::GuiContext> gui, ShowcaseMapJobs jobs) {
  if (auto valid = validate_stage_preset(args.preset); !valid) {
    failed(events, gui.get(), AssetFailureCause::Other, valid.error());
    co_return;
  }
  const std::optional<fs::path> game_dir = given(args.game_dir), tool = given(args.s2v_cli);
  StageExportRequest request = stage_export_request(args.preset, std::move(args.data_dir), std::move(args.game_dir),
                                                    std::move(args.s2v_cli), std::move(args.blender));
  // A stage of another game build is shown while the new one is made.
  if (auto old = stale_stage_chunk(request)) {
    StageChunkLoad stale_job{jobs.load_chunk, std::move(*old), std::nullopt};
    auto stale = co_await runtime.run_blocking(std::move(stale_job));
    if (stale && *stale)
      send_and_repaint(events, studio_events::ShowcaseSceneReady{std::make_unique<StageChunk>(std::move(**stale))},
                       gui.get());
  }
  // Named jobs: g++ 12 mishandles lambdas built inside a co_await operand.
  auto export_job = [export_stage = std::move(jobs.export_stage), request = std::move(request)] {
    return export_stage(request);
  };
  auto exported = co_await runtime.run_blocking(std::move(export_job));
  Result<StageExportResult> stage = fail("");
  if (exported) stage = std::move(*exported);
  else stage = fail(fmt::format("Map chunk task panicked: {}", exported.error()));
  if (!stage) {
    const AssetFailure failure = tool_job_failure(game_dir, tool, std::move(stage.error()));
    failed(events, gui.get(), failure.cause, failure.detail);
    co_return;
  }

  StageChunkLoad load_job{std::move(jobs.load_chunk), showcase_chunk_to_load(*stage), stage->skybox_preview_png};
  auto loaded = co_await runtime.run_blocking(std::move(load_job));
  if (!loaded) {
    failed(events, gui.get(), AssetFailureCause::Other, "Stage load task panicked: " + loaded.error());
  } else if (!*loaded) {
    failed(events, gui.get(), AssetFailureCause::DamagedFile, "Failed loading the stage: " + loaded->error());
  } else {
    send_and_repaint(events, studio_events::ShowcaseSceneReady{std::make_unique<StageChunk>(std::move(**loaded))},
                     gui.get());
  }
}

}  // namespace vv
