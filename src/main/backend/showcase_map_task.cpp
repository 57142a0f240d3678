/*
 * Exports a stage and then loads its chunk for display, as two blocking jobs awaited in turn by
 * one coroutine. The preset is checked before either job starts, and the export's result gives the
 * load its chunk path and sky image. The run ends with one scene event, ready or failed, and a
 * failure's text also goes to stderr.
 */
#include "src/main/backend/showcase_map_task.h"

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

// Not coroutines: each job travels inside the pool's initiation, never in a coroutine frame
// (nor is it built inside a co_await operand, which g++ 12 mishandles).
auto showcase_export_on_pool(BackendRuntime& runtime, ShowcaseMapJobs& jobs, StageExportRequest request) {
  return runtime.run_blocking(
      [export_stage = std::move(jobs.export_stage), request = std::move(request)] { return export_stage(request); });
}

auto showcase_load_on_pool(BackendRuntime& runtime, ShowcaseMapJobs& jobs, const StageExportResult& stage) {
  // The path is chosen before the job is queued and the sky path is copied, so the job holds no
  // reference to stage.
  return runtime.run_blocking([load = std::move(jobs.load_chunk), path = showcase_chunk_to_load(stage),
                               sky = stage.skybox_preview_png] { return load(path, sky); });
}

}  // namespace

fs::path showcase_chunk_to_load(const StageExportResult& stage) {
  // With the error code, a failed lookup counts as absent instead of throwing, and the choice
  // falls to chunk_low, which is returned without a check of the disk.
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
  auto exported = co_await showcase_export_on_pool(runtime, jobs, std::move(request));
  // The failure is a placeholder that both branches below replace; they fold a failed pool job and
  // a failed export into one result.
  Result<StageExportResult> stage = fail("");
  if (exported) stage = std::move(*exported);
  else stage = fail(fmt::format("Map chunk task panicked: {}", exported.error()));
  if (!stage) {
    failed(events, gui.get(), "[ShowcaseMap] failed extracting map: " + stage.error());
    co_return;
  }

  auto loaded = co_await showcase_load_on_pool(runtime, jobs, *stage);
  // An error at this level means the job itself failed; the next branch handles an error that the
  // load returned.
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
