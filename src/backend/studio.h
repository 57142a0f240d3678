#pragma once
// The hideout's studio on the backend. The ExtractShowcaseMap task: the stage export job, then
// the stage's chunk loaded for the studio viewport, each as a blocking job. A cached stage of
// another game build that can be made again (stage_chunk_stale) is loaded and sent first, with
// its sky left out, so that it is drawn while the export runs. A stage that is the one the
// window shows (shown_chunk) is not loaded: its ShowcaseSceneReady has no scene. Then exactly one StudioEvent
// (ShowcaseSceneReady or ShowcaseSceneFailed with its cause: the preset's own error (Other), the
// export's (tool_job_failure), "Map chunk task panicked: {}", "Failed loading the stage: {}"
// (DamagedFile) or "Stage load task panicked: {}" (Other)) and then one repaint request. The studio hero extraction task answers
// with one StudioEvent, a failure with its cause.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <asio/awaitable.hpp>

#include "src/backend/backend_service.h"
#include "src/protocol/channel.h"
#include "src/protocol/studio_events.h"
#include "src/platform/gui_context.h"
#include "src/runtime/runtime.h"
#include "src/records/assets.h"
#include "src/replays/models_cache/model_roots.h"
#include "src/studio/hero_poser.h"
#include "src/studio/rig/studio_records.h"
#include "src/studio/stage_export.h"
#include "src/studio/stage_presets.h"

namespace vv {

// The two jobs; tests stand in for them.
struct ShowcaseMapJobs {
  std::function<StageExportOutcome(const StageExportRequest&)> export_stage = run_stage_export_job;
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
  std::optional<std::filesystem::path> shown_chunk{};  // the stage the window shows
};

asio::awaitable<void> run_showcase_map_task(BackendRuntime& runtime, Sender<StudioEvent> events, ShowcaseMapArgs args,
                                            std::shared_ptr<platform::GuiContext> gui,
                                            ShowcaseMapJobs jobs = {});

// The studio's model loader as a blocking job: model.glb and the hero's name.
using HeroModelLoadJob = std::function<Result<LoadedHeroModel>(std::filesystem::path, std::string)>;

// The hideout hero's place: its game build's model root (model_place); the hero's folder in
// another root that is of this build moves into it. Blocking.
ModelPlace studio_hero_place(const std::filesystem::path& data_dir, const std::optional<std::filesystem::path>& game_dir,
                             uint32_t hero_id);

// In the game build's model root (studio_hero_place), keeps the hero's studio model current
// (extract_studio_hero_model), then loads it on the pool,
// and sends exactly one StudioHeroReady or StudioHeroFailed (the request's hero), whatever
// fails or throws on the way (an export's failure through tool_job_failure, a full disk named at
// studio_hero_dir), each ready one with the model file; the model kept current is not loaded
// when it is `shown_model` (the ready event then has none). Then asks for a repaint. A closed
// receiver is ignored.
asio::awaitable<void> run_studio_hero_extract_task(std::shared_ptr<BlockingPool> pool, Sender<StudioEvent> events,
                                                   HeroAsset hero, std::filesystem::path data_dir,
                                                   std::optional<Path> deadlock_dir, std::optional<Path> s2v_cli,
                                                   std::shared_ptr<platform::GuiContext> gui,
                                                   HeroModelLoadJob load = run_hero_model_load_job,
                                                   std::optional<Path> shown_model = std::nullopt);

// Each starts its task and, once it ends, measures the 3D caches for Settings' footprint
// (measure_asset_caches_job).
asio::awaitable<void> handle(ServiceContext& ctx, commands::ExtractStudioHero command);
asio::awaitable<void> handle(ServiceContext& ctx, commands::ExtractShowcaseMap command);

}  // namespace vv
