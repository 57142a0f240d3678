/*
 * Makes the showcase stage and the hideout hero's model ready for the window and answers through
 * the studio event channel. Each handle overload builds a task coroutine from its command, wraps
 * it in then_measure and spawns it, so the command loop is not held up by the work. Inside a task,
 * the disk and tool work runs as jobs on the blocking pool, and the coroutine turns their results
 * into events. Those results are often nested: the outer level fails when the job itself broke
 * off, the inner one carries the job's own error.
 */
#include "src/backend/studio.h"

#include <fmt/format.h>

#include <functional>
#include <string>
#include <system_error>
#include <utility>

#include "src/backend/asset_caches_job.h"
#include "src/replays/models_cache/model_bake_tasks.h"
#include "src/replays/models_cache/model_roots.h"
#include "src/replays/vpk_assets/game_build.h"
#include "src/replays/vpk_assets/asset_failure_cause.h"
#include "src/runtime/describe_exception.h"
#include "src/studio/extractor.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

void failed(const Sender<StudioEvent>& events, platform::GuiContext* gui, AssetFailureCause cause, std::string text) {
  send_and_repaint(events, studio_events::ShowcaseSceneFailed{AssetFailure{cause, std::move(text)}}, gui);
}

// ShowcaseMapArgs marks a path not located by leaving it empty, while tool_job_failure is given
// optionals; this turns the one into the other.
std::optional<fs::path> given(const fs::path& path) {
  if (path.empty()) return std::nullopt;
  return path;
}

// Not coroutines: each job travels inside the pool's initiation, never in a coroutine frame
// (nor is it built inside a co_await operand, which g++ 12 mishandles).
auto showcase_export_on_pool(BackendRuntime& runtime, ShowcaseMapJobs& jobs, StageExportRequest request) {
  // Only export_stage is moved out of `jobs`. The caller still needs load_chunk after the export,
  // so it must stay untouched here.
  return runtime.run_blocking(
      [export_stage = std::move(jobs.export_stage), request = std::move(request)] { return export_stage(request); });
}

auto hero_load_on_pool(BlockingPool& pool, HeroModelLoadJob load, std::filesystem::path path, std::string name) {
  // Mutable because the captures are moved on into `load`; the job is therefore good for one run.
  return run_on_pool(pool, [load = std::move(load), path = std::move(path), name = std::move(name)]() mutable {
    return load(std::move(path), std::move(name));
  });
}

auto hero_place_on_pool(BlockingPool& pool, fs::path data_dir, std::optional<fs::path> game_dir, uint32_t hero_id) {
  return run_on_pool(pool, [data_dir = std::move(data_dir), game_dir = std::move(game_dir), hero_id] {
    return studio_hero_place(data_dir, game_dir, hero_id);
  });
}

}  // namespace

// The place returned is the same whether or not a folder was moved: callers work in `roots.own`,
// and the move only decides whether something already lies there.
ModelPlace studio_hero_place(const fs::path& data_dir, const std::optional<fs::path>& game_dir, uint32_t hero_id) {
  ModelPlace place = model_place(data_dir, game_dir);
  const fs::path own = studio_hero_dir(place.roots.own, hero_id);
  const GameBuild build = game_archive_build(game_dir);
  std::error_code ec;
  // Without a known build no folder can be matched to it, and a folder already in the own root is
  // never replaced.
  if (!build || fs::exists(own, ec)) return place;
  for (const fs::path& root : place.roots.others) {
    const fs::path there = studio_hero_dir(root, hero_id);
    if (!model_file_of_build(there / "model.glb", build)) continue;
    // The rename needs the parent folder to exist. Errors from both calls land in `ec` and are not
    // reported; after a failed move the other root keeps its folder and the caller still gets its
    // place. Only the first matching root is tried.
    fs::create_directories(own.parent_path(), ec);
    fs::rename(there, own, ec);
    break;
  }
  return place;
}

// A named job type: local lambda types in a coroutine frame warn in unity builds.
struct StageChunkLoad {
  std::function<Result<StageChunk>(fs::path, std::optional<fs::path>)> load;
  fs::path path;
  std::optional<fs::path> sky;
  Result<StageChunk> operator()() const { return load(path, sky); }
};

// The export job's `stale`: a cached stage of another game build is loaded and sent, with its sky
// left out, so that it is drawn while the new one is made. A failed load sends nothing.
struct StaleStageSend {
  std::function<Result<StageChunk>(fs::path, std::optional<fs::path>)> load;
  Sender<StudioEvent> events;
  // Shared, as this object travels with the export request to a pool thread and keeps its own hold
  // on the context.
  std::shared_ptr<platform::GuiContext> gui;
  std::optional<fs::path> shown;
  void operator()(const fs::path& chunk) const {
    // The stage shown stays as it is.
    if (chunk == shown) {
      // An empty `shown` equals no path, so when the window shows no stage the code goes on to
      // load.
      send_and_repaint(events, studio_events::ShowcaseSceneReady{nullptr, chunk}, gui.get());
      return;
    }
    Result<StageChunk> stale = fail("");
    try {
      stale = load(chunk, std::nullopt);
    } catch (...) {
      // The export job calls this in the middle of its work, so an exception must not pass
      // through: the early picture is optional, the export is not.
      return;
    }
    if (stale)
      send_and_repaint(events, studio_events::ShowcaseSceneReady{std::make_unique<StageChunk>(std::move(*stale)), chunk},
                       gui.get());
  }
};

fs::path showcase_chunk_to_load(const StageExportResult& stage) {
  std::error_code ec;
  // A high chunk may be named without being on disk, hence the check; the low chunk is returned
  // without one.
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
  // Copied before the next statement moves the paths out of `args`; tool_job_failure needs them
  // once the export has failed.
  const std::optional<fs::path> game_dir = given(args.game_dir), tool = given(args.s2v_cli);
  StageExportRequest request = stage_export_request(args.preset, std::move(args.data_dir), std::move(args.game_dir),
                                                    std::move(args.s2v_cli), std::move(args.blender));
  // load_chunk and shown_chunk are copied here, not moved, since both are used again after the
  // export.
  request.stale = StaleStageSend{jobs.load_chunk, events, gui, args.shown_chunk};
  // A full disk is told apart from the job's text as a value of its own.
  auto no_room = std::make_shared<std::optional<AssetFailure>>();
  // The callback runs inside the job and the coroutine reads the value after awaiting it, so both
  // share one object that outlives the request. If it is called more than once, the last failure
  // stands.
  request.no_room = [no_room](const AssetFailure& failure) { *no_room = failure; };
  auto exported = co_await showcase_export_on_pool(runtime, jobs, std::move(request));
  // Starts as a failure only to have a value; both branches below replace it.
  StageExportOutcome stage = std::unexpected(AssetFailure{});
  if (exported) stage = std::move(*exported);
  else stage = std::unexpected(AssetFailure{AssetFailureCause::Other, fmt::format("Map chunk task panicked: {}", exported.error())});
  if (!stage) {
    // A reported full disk goes ahead of the export's own error. It is looked at only when the
    // stage failed, so an export that succeeded anyway is not told as a failure.
    AssetFailure failure = *no_room ? std::move(**no_room) : tool_job_failure(game_dir, tool, std::move(stage.error()));
    send_and_repaint(events, studio_events::ShowcaseSceneFailed{std::move(failure)}, gui.get());
    co_return;
  }

  const fs::path chunk = showcase_chunk_to_load(*stage);
  // An empty chunk means a stage of sky only. Two such stages have equal, empty paths but may
  // differ in their sky, so they are loaded rather than taken for the one shown.
  if (args.shown_chunk && !chunk.empty() && chunk == *args.shown_chunk) {
    send_and_repaint(events, studio_events::ShowcaseSceneReady{nullptr, chunk}, gui.get());
    co_return;
  }
  StageChunkLoad load_job{std::move(jobs.load_chunk), chunk, stage->skybox_preview_png};
  auto loaded = co_await runtime.run_blocking(std::move(load_job));
  // A job that broke off says nothing about the file, so its cause is Other; an error returned by
  // the loader is told as DamagedFile.
  if (!loaded) {
    failed(events, gui.get(), AssetFailureCause::Other, "Stage load task panicked: " + loaded.error());
  } else if (!*loaded) {
    failed(events, gui.get(), AssetFailureCause::DamagedFile, "Failed loading the stage: " + loaded->error());
  } else {
    send_and_repaint(events, studio_events::ShowcaseSceneReady{std::make_unique<StageChunk>(std::move(**loaded)), chunk},
                     gui.get());
  }
}

asio::awaitable<void> run_studio_hero_extract_task(std::shared_ptr<BlockingPool> pool, Sender<StudioEvent> events,
                                                   HeroAsset hero, std::filesystem::path data_dir,
                                                   std::optional<Path> deadlock_dir, std::optional<Path> s2v_cli,
                                                   std::shared_ptr<platform::GuiContext> gui, HeroModelLoadJob load,
                                                   std::optional<Path> shown_model) {
  const uint32_t hero_id = hero.id;
  // Each branch fills this one slot and the single send at the end reads it, which is how the task
  // keeps to one event.
  std::optional<StudioEvent> answer;
  // Kept for tool_job_failure, because the parameters are moved into the extraction below.
  const std::optional<Path> game_dir = deadlock_dir, tool = s2v_cli;
  try {
    Result<ModelPlace> place = co_await hero_place_on_pool(*pool, data_dir, game_dir, hero_id);
    // If the job that finds the place breaks off, the data folder itself serves as the root and
    // the extraction still goes ahead.
    const fs::path root = place ? place->roots.own : data_dir;
    const ExportPlace wrote_to{studio_hero_dir(root, hero_id), data_dir};  // where a full disk is named
    ResultOf<std::filesystem::path, AssetFailure> model =
        co_await extract_studio_hero_model(*pool, std::move(deadlock_dir), std::move(s2v_cli), root, hero);
    if (!model) {
      answer.emplace(
          studio_events::StudioHeroFailed{hero_id, tool_job_failure(game_dir, tool, std::move(model.error()), wrote_to)});
    } else if (shown_model && *model == *shown_model) {
      answer.emplace(studio_events::StudioHeroReady{hero_id, nullptr, *model});  // the hero shown stays
    } else {
      Result<Result<LoadedHeroModel>> loaded = co_await hero_load_on_pool(*pool, std::move(load), *model, hero.name);
      if (!loaded)
        answer.emplace(studio_events::StudioHeroFailed{hero_id, {AssetFailureCause::Other, std::move(loaded.error())}});
      else if (!*loaded)
        answer.emplace(
            studio_events::StudioHeroFailed{hero_id, {AssetFailureCause::DamagedFile, std::move(loaded->error())}});
      else
        answer.emplace(
            studio_events::StudioHeroReady{hero_id, std::make_unique<LoadedHeroModel>(std::move(**loaded)), *model});
    }
  } catch (...) {
    // Catches what is thrown by the awaits as well as by the code between them; emplace replaces
    // an answer already set.
    answer.emplace(studio_events::StudioHeroFailed{
        hero_id, {AssetFailureCause::Other, describe_exception(std::current_exception())}});
  }
  // Dereferenced without a check, as every way through the try block and the handler sets it. A
  // new branch must do so too.
  send_and_repaint(events, std::move(*answer), gui.get());
}

namespace {

// A studio task, then the 3D caches measured again for Settings' footprint: what it made counts.
asio::awaitable<void> then_measure(asio::awaitable<void> task, BackendRuntime& runtime, fs::path data_dir,
                                   Sender<AssetEvent> sender, std::shared_ptr<platform::GuiContext> gui) {
  // A failure told as an event ends the task normally, so the caches are measured after failed
  // runs as well.
  co_await std::move(task);
  measure_asset_caches_job(runtime, std::move(data_dir), std::move(sender), std::move(gui));
}

}  // namespace

asio::awaitable<void> handle(ServiceContext& ctx, commands::ExtractStudioHero command) {
  // Calling the coroutine only sets up its frame; its body starts when then_measure awaits it. The
  // command's parts are moved into that frame, so the task does not depend on `command`, which
  // ends with this handler.
  auto task = run_studio_hero_extract_task(ctx.runtime.shared_pool(), ctx.inputs.studio_event_sender,
                                           std::move(command.hero), ctx.inputs.data_dir,
                                           std::move(command.deadlock_dir), std::move(command.s2v_cli_path),
                                           ctx.inputs.gui_context, run_hero_model_load_job,
                                           std::move(command.shown_model));
  ctx.runtime.spawn(then_measure(std::move(task), ctx.runtime, ctx.inputs.data_dir, ctx.inputs.asset_event_sender,
                                 ctx.inputs.gui_context));
  co_return;
}
asio::awaitable<void> handle(ServiceContext& ctx, commands::ExtractShowcaseMap command) {
  // A tool path the command lacks becomes an empty path, the form `given` later turns back into
  // nullopt.
  ShowcaseMapArgs args{ctx.inputs.data_dir, std::move(command.deadlock_dir), command.s2v_cli_path.value_or(Path()),
                       command.blender_path.value_or(Path()), std::move(command.preset), std::move(command.shown_chunk)};
  // No jobs are passed, so the defaults in ShowcaseMapJobs, the real export and load, are used.
  auto task = run_showcase_map_task(ctx.runtime, ctx.inputs.studio_event_sender, std::move(args), ctx.inputs.gui_context);
  ctx.runtime.spawn(then_measure(std::move(task), ctx.runtime, ctx.inputs.data_dir, ctx.inputs.asset_event_sender,
                                 ctx.inputs.gui_context));
  co_return;
}

}  // namespace vv
