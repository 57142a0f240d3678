#pragma once
// The ExtractShowcaseMap task: the stage export job, then the stage's chunk loaded for the
// studio viewport, each as a blocking job. A cached stage of another game build that can be
// made again (stage_chunk_stale) is loaded and sent first, with its sky left out, so that it is
// drawn while the export runs. Then exactly one StudioEvent (ShowcaseSceneReady or
// ShowcaseSceneFailed with its cause: the preset's own error (Other), the export's
// (tool_job_failure), "Failed loading the stage: {}" (DamagedFile) or "Stage load task
// panicked: {}" (Other)) and then one repaint request.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <asio/awaitable.hpp>

#include "src/protocol/channel.h"
#include "src/protocol/studio_events.h"
#include "src/platform/gui_context.h"
#include "src/runtime/runtime.h"
#include "src/studio/hero_poser.h"
#include "src/studio/rig/studio_records.h"
#include "src/studio/stage_export.h"
#include "src/studio/stage_presets.h"

namespace vv {

// The two jobs; tests stand in for them.
struct ShowcaseMapJobs {
  std::function<Result<StageExportResult>(const StageExportRequest&)> export_stage = run_stage_export_job;
  std::function<Result<StageChunk>(std::filesystem::path, std::optional<std::filesystem::path>)> load_chunk =
      run_stage_chunk_load_job;
};

// The chunk to load: chunk_high when something is there, else chunk_low, else empty (sky only).
std::filesystem::path showcase_chunk_to_load(const StageExportResult& stage);

struct ShowcaseMapArgs {
  std::filesystem::path data_dir;
  std::filesystem::path game_dir;
  std::filesystem::path s2v_cli;  // empty: not located
  std::filesystem::path blender;  // empty: not located
  StagePreset preset;
};

asio::awaitable<void> run_showcase_map_task(BackendRuntime& runtime, Sender<StudioEvent> events, ShowcaseMapArgs args,
                                            std::shared_ptr<platform::GuiContext> gui,
                                            ShowcaseMapJobs jobs = {});

}  // namespace vv
