#include "src/backend/studio.h"

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <system_error>
#include <utility>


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

}  // namespace vv
