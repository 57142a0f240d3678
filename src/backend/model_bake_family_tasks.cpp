/*
 * Answers requests for game models, using a cached model where possible and otherwise baking one
 * on the worker pool. A public task builds its family's body coroutine and hands it to bake_frame,
 * which starts it only once a permit and the cache file's lock are held. Most bodies follow one
 * path: check the cache against the current game build, refresh the exported source, then bake. An
 * outcome with a model becomes the family's ready event and an empty one its failed event. The
 * pool jobs come from a shared ModelBakeJobs table, wired up here with the defaults.
 */
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "src/backend/model_tasks.h"
#include "src/backend/model_tasks_studio.h"
#include "src/replays/models_cache/model_bake_jobs.h"
#include "src/replays/models_cache/model_bake_tasks.h"
#include "src/replays/models_cache/model_cache_file.h"
#include "src/replays/models_cache/model_kinds.h"
#include "src/replays/models_cache/placeholders.h"
#include "src/replays/vpk_assets/asset_cache.h"
#include "src/studio/extractor.h"
#include "src/studio/hero_poser.h"

namespace vv {

// A kind's cache file that reads: `current` when it was made from the game build now (or
// cannot be made again), else `stale`, which serves only when no new one can be had. Outside
// the unnamed namespace: coroutine frames hold it.
struct CacheCheck {
  // At most one of the two is set; both are empty when there is no cache path or no readable
  // model.
  std::optional<LoadedModel> current;
  std::optional<LoadedModel> stale;
};

namespace {

namespace fs = std::filesystem;

// A bake's answer: the model with the cache file it came from or went to, or a failure.
using BakeOutcome = std::optional<LoadedModel>;

template <class Kind>
LoadedModel loaded(Kind kind, std::string path, CachedModel model) {
  // The model is shared as const, so its holders can read the same data without copying it.
  return LoadedModel{std::string(model_kind_label(kind)), std::move(path),
                     std::make_shared<const CachedModel>(std::move(model))};
}

// The model a bake job answered: the cache file's path when the job wrote it, none for a
// placeholder it answered instead.
template <class Kind>
LoadedModel baked(Kind kind, const fs::path& cache_file, CachedModel model) {
  // The job's result does not say whether it wrote the file, so the disk is asked after the job
  // ends. An empty path tells the receiver that no cache file backs this model.
  return loaded(kind, is_plain_regular_file(cache_file) ? cache_file.string() : std::string(), std::move(model));
}

bool metadata_readable(const fs::path& path) {
  std::error_code ec;
  (void)fs::status(path, ec);
  return !ec;
}

// The jobs run on the pool behind one function type per result, so that each wait is
// compiled once per result type rather than once per job.
using ModelJob = std::function<CachedModel()>;
using ExportJob = std::function<Result<bool>()>;
using TextureJob = std::function<ModelTexture()>;

template <class Failed>
AssetEvent failed_event(uint8_t kind) {
  Failed failed;
  failed.kind = kind;
  return AssetEvent(std::move(failed));
}

// Plain function pointers hide a family's event types, so bake_frame can be one ordinary coroutine
// shared by the families instead of a template compiled for each.
struct BakeEvents {
  AssetEvent (*ready)(uint8_t kind, LoadedModel model);
  AssetEvent (*failed)(uint8_t kind);
};

template <class Ready, class Failed>
constexpr BakeEvents bake_events{&ready_event<Ready>, &failed_event<Failed>};

// The common frame: one permit, the body, exactly one event, a repaint, the permit back.
// A bake of a kind with a cache file also holds that file's in-flight key.
asio::awaitable<void> bake_frame(BakeEvents events, ModelTaskContext ctx, uint8_t kind,
                                 std::optional<fs::path> cache_file, asio::awaitable<BakeOutcome> body) {
  // The permit is taken before the file's lock, so a task that holds a lock is never itself
  // waiting for a permit. If acquire fails, the body never starts and the failed event goes out.
  Result<SemaphorePermit> permit = co_await ctx.permits->acquire();
  BakeOutcome outcome;
  if (permit) {
    try {
      // The guard lives inside the try block, so the file is released before the event is sent,
      // also when the body throws.
      KeyedAsyncMutex::Guard in_flight;
      if (cache_file) in_flight = co_await model_bakes_in_flight().lock(cache_file->string());
      // An awaitable does nothing until awaited, so the body's cache check happens here, under the
      // lock. When two tasks want the same file, the second waits, then checks the cache after the
      // first has finished and can take the model just written.
      outcome = co_await std::move(body);
    } catch (...) {
      // An exception from the body becomes an ordinary failure, so the requester still gets its
      // event.
      outcome.reset();
    }
  }
  if (outcome)
    (void)send_model_event(ctx, events.ready(kind, std::move(*outcome)));
  else
    (void)send_model_event(ctx, events.failed(kind));
  if (ctx.gui) ctx.gui->request_repaint();
}

template <class Kind>
CacheCheck cache_check(Kind kind, const std::optional<fs::path>& cache_file, const GameBuild& build) {
  if (!cache_file) return {};
  // A file that is missing or cannot be used counts as no cache at all, not as a stale one.
  auto model = read_usable_model(*cache_file);
  if (!model) return {};
  LoadedModel loaded_model{std::string(model_kind_label(kind)), cache_file->string(), std::move(model)};
  // The model is already loaded at this point, so a file of another build can still serve later
  // without a second read.
  if (model_file_current(*cache_file, build)) return {std::move(loaded_model), std::nullopt};
  return {std::nullopt, std::move(loaded_model)};
}

template <class Kind, class Placeholder>
BakeOutcome stale_or_placeholder(CacheCheck& cached, Kind kind, Placeholder& placeholder) {
  // The placeholder is built only when there is no stale model, and it goes out with an empty
  // path.
  if (cached.stale) return std::move(cached.stale);
  return loaded(kind, {}, placeholder());
}

asio::awaitable<BakeOutcome> npc_body(ModelTaskContext ctx, NpcModelKind kind) {
  // No cache check here, unlike the other bodies: bake_npc_model gets the game, tool and data
  // directories and answers with the finished model.
  Result<CachedModel> model = co_await bake_npc_model(*ctx.pool, ctx.game_dir, ctx.s2v_exe, ctx.data_dir, kind);
  if (!model) co_return std::nullopt;
  co_return baked(kind, npc_model_cache_path(ctx.data_dir, kind), std::move(*model));
}

// Extract-if-missing-then-bake: `extract` and `bake` are the family's jobs bound to the kind.
template <class Kind, class Extract, class Bake, class Placeholder>
asio::awaitable<BakeOutcome> extract_then_bake(ModelTaskContext ctx, Kind kind, std::optional<fs::path> cache_file,
                                               std::optional<fs::path> src_dir, Extract extract, Bake bake,
                                               Placeholder placeholder) {
  // One build value serves both the cache check and the source check, so the two are judged
  // against the same game build.
  const GameBuild build = model_build(ctx.game_dir, ctx.s2v_exe);
  CacheCheck cached = cache_check(kind, cache_file, build);
  if (cached.current) co_return std::move(cached.current);
  // Without a new model the one of another build stays in place of the placeholder.
  if (!cache_file || !src_dir) co_return stale_or_placeholder(cached, kind, placeholder);
  const fs::path source_model = *src_dir / kSourceModelFile;
  // A source already exported from this build is baked again as it is; this is the case when the
  // cache file was removed but the export was kept.
  if (!model_file_current(source_model, build)) {
    // Exporting needs both the game folder and a tool that can be reached. Without them the
    // request is still answered with a model, not with a failure.
    if (!ctx.game_dir || !ctx.s2v_exe || !metadata_readable(*ctx.s2v_exe))
      co_return stale_or_placeholder(cached, kind, placeholder);
    // The job moves its paths out, so it is mutable and good for one call only.
    ExportJob job = [extract, paths = ModelExportPaths{*src_dir, *ctx.game_dir, *ctx.s2v_exe, source_model}]() mutable {
      return extract(std::move(paths));
    };
    Result<Result<bool>> exported = co_await run_on_pool(*ctx.pool, std::move(job));
    // Two layers can fail: the outer Result is the pool run's, the inner one the export's own.
    // Either leaves only the stale model, and without one the outcome is empty and becomes the
    // failed event.
    if (!exported || !*exported) co_return std::move(cached.stale);
    // An export that answers false did not fail, so here a placeholder may stand in when there is
    // no stale model.
    if (!**exported) co_return stale_or_placeholder(cached, kind, placeholder);
  }
  // The paths are captured by value because the job runs on a pool thread, apart from this
  // coroutine's locals.
  ModelJob job = [bake, source_model, file = *cache_file] { return bake(source_model, file); };
  Result<CachedModel> model = co_await run_on_pool(*ctx.pool, std::move(job));
  if (!model) co_return std::nullopt;
  co_return baked(kind, *cache_file, std::move(*model));
}

asio::awaitable<BakeOutcome> neutral_body(ModelTaskContext ctx, NeutralModelKind kind) {
  // The lambdas share ownership of the job table, so it stays alive while a pool thread is using
  // it.
  auto jobs = ctx.jobs;
  auto extract = [jobs, kind](ModelExportPaths paths) { return jobs->neutral_extract(std::move(paths), kind); };
  auto bake = [jobs](fs::path source, fs::path file) { return jobs->neutral_bake(std::move(source), std::move(file)); };
  auto placeholder = [] { return build_npc_placeholder_model(NpcModelKind{6}); };
  // Both paths are worked out before ctx is moved into the call, since the order in which
  // arguments are evaluated is not fixed.
  std::optional<fs::path> cache_file = neutral_model_cache_path(ctx.data_dir, kind);
  std::optional<fs::path> src_dir = model_source_dir(ctx.data_dir, kind);
  return extract_then_bake(std::move(ctx), kind, std::move(cache_file), std::move(src_dir), extract, bake,
                           placeholder);
}

// Built like neutral_body, but the bake job and the placeholder depend on the kind too. Neither
// function is a coroutine: the paths are computed at the call, and only extract_then_bake waits to
// be awaited.
asio::awaitable<BakeOutcome> prop_body(ModelTaskContext ctx, WorldPropModelKind kind) {
  auto jobs = ctx.jobs;
  auto extract = [jobs, kind](ModelExportPaths paths) { return jobs->prop_extract(std::move(paths), kind); };
  auto bake = [jobs, kind](fs::path source, fs::path file) {
    return jobs->prop_bake(std::move(source), std::move(file), kind);
  };
  auto placeholder = [kind] { return build_world_prop_placeholder_model(kind); };
  std::optional<fs::path> cache_file = prop_model_cache_path(ctx.data_dir, kind);
  std::optional<fs::path> src_dir = model_source_dir(ctx.data_dir, kind);
  return extract_then_bake(std::move(ctx), kind, std::move(cache_file), std::move(src_dir), extract, bake,
                           placeholder);
}

std::vector<std::string> candidate_list(std::span<const std::string_view> names) {
  // The views are copied into strings the list owns, so it does not depend on the storage behind
  // them.
  return {names.begin(), names.end()};
}

asio::awaitable<BakeOutcome> orb_body(ModelTaskContext ctx, OrbModelKind kind) {
  const fs::path cache_file = orb_model_cache_path(ctx.data_dir, kind);
  CacheCheck cached = cache_check(kind, std::optional(cache_file), model_build(ctx.game_dir, ctx.s2v_exe));
  if (cached.current) co_return std::move(cached.current);
  const fs::path src_dir = model_source_dir(ctx.data_dir, kind);
  const fs::path source_model = src_dir / kSourceModelFile;
  // The result matters only when a stale model exists. Without one the bake job runs even if the
  // source is not current, and whatever it answers without writing the cache file goes out with an
  // empty path.
  const bool source_current = co_await ensure_model_source(*ctx.pool, ctx.game_dir, ctx.s2v_exe, src_dir, source_model,
                                                           candidate_list(model_export_candidates(kind)));
  // No new source: the model of another build stays in place of the placeholder.
  if (cached.stale && !source_current) co_return std::move(cached.stale);
  // Stays a default texture when the kind's rule takes none or when loading fails; a missing
  // texture does not stop the bake.
  ModelTexture texture;
  if (orb_bake_rule(kind).takes_orb_texture) {
    TextureJob job = [jobs = ctx.jobs, data = ctx.data_dir, game = ctx.game_dir, tool = ctx.s2v_exe] {
      return jobs->orb_texture(data, game, tool);
    };
    Result<ModelTexture> loaded_texture = co_await run_on_pool(*ctx.pool, std::move(job));
    if (loaded_texture) texture = std::move(*loaded_texture);
  }
  ModelJob job = [jobs = ctx.jobs, source_model, cache_file, kind, texture] {
    return jobs->orb_bake(source_model, cache_file, kind, texture);
  };
  Result<CachedModel> model = co_await run_on_pool(*ctx.pool, std::move(job));
  if (!model) co_return std::nullopt;
  co_return baked(kind, cache_file, std::move(*model));
}

asio::awaitable<BakeOutcome> ability_body(ModelTaskContext ctx, AbilityModelKind kind) {
  const std::optional<fs::path> cache_file = ability_model_cache_path(ctx.data_dir, kind);
  const std::optional<fs::path> src_dir = model_source_dir(ctx.data_dir, kind);
  // With nowhere to cache or export, the answer is an empty model with an empty path. That is a
  // ready event, not a failed one.
  if (!cache_file || !src_dir) co_return loaded(kind, {}, CachedModel{});
  CacheCheck cached = cache_check(kind, cache_file, model_build(ctx.game_dir, ctx.s2v_exe));
  if (cached.current) co_return std::move(cached.current);
  const fs::path source_model = *src_dir / kSourceModelFile;
  const bool source_current = co_await ensure_model_source(*ctx.pool, ctx.game_dir, ctx.s2v_exe, *src_dir, source_model,
                                                           candidate_list(model_export_candidates(kind)));
  // As for the orbs, an older model is preferred to baking from a source that could not be
  // refreshed; with no older model the bake goes ahead.
  if (cached.stale && !source_current) co_return std::move(cached.stale);
  ModelJob job = [jobs = ctx.jobs, source_model, file = *cache_file, kind] {
    return jobs->ability_bake(source_model, file, kind);
  };
  Result<CachedModel> model = co_await run_on_pool(*ctx.pool, std::move(job));
  if (!model) co_return std::nullopt;
  co_return baked(kind, *cache_file, std::move(*model));
}

}  // namespace

std::shared_ptr<const ModelBakeJobs> default_model_bake_jobs() { return default_model_bake_jobs(default_hero_poser()); }

// Fills the job table with the real jobs. It is returned as pointer to const, so tasks on several
// threads can share it without changing it.
std::shared_ptr<const ModelBakeJobs> default_model_bake_jobs(const HeroPoser& poser) {
  auto jobs = std::make_shared<ModelBakeJobs>();
  jobs->neutral_extract = neutral_extract_job;
  jobs->prop_extract = world_prop_extract_job;
  jobs->neutral_bake = neutral_bake_job;
  jobs->prop_bake = world_prop_bake_job;
  jobs->orb_bake = orb_bake_job;
  jobs->ability_bake = ability_bake_job;
  jobs->orb_texture = orb_texture_job;
  jobs->effect_sprite = effect_sprite_job;
  jobs->extract_replay_hero = extract_replay_hero_model;
  jobs->extract_studio_hero = extract_studio_hero_model;
  // The poser is captured by reference, so it has to outlive the returned table and every copy of
  // this job.
  jobs->studio_bake = [&poser](fs::path model, std::string name, fs::path cache) {
    return bake_studio_model_cache_task(poser, std::move(model), std::move(name), std::move(cache));
  };
  return jobs;
}

// Plain calls: the frame's coroutine owns the context and the body; the tasks add no frame.
asio::awaitable<void> bake_npc_models_task(ModelTaskContext ctx, NpcModelKind kind) {
  // The body takes its own copy of ctx, because the original is moved into bake_frame afterwards.
  auto body = npc_body(ctx, kind);
  // This has to be the same path the body writes to, as it is the key that keeps two bakes of one
  // file apart. It is computed before the call below, which moves ctx away.
  std::optional<fs::path> cache_file = npc_model_cache_path(ctx.data_dir, kind);
  return bake_frame(bake_events<asset_events::NpcModels, asset_events::NpcModelsFailed>, std::move(ctx), uint8_t(kind),
                    std::move(cache_file), std::move(body));
}

asio::awaitable<void> bake_neutral_models_task(ModelTaskContext ctx, NeutralModelKind kind) {
  auto body = neutral_body(ctx, kind);
  std::optional<fs::path> cache_file = neutral_model_cache_path(ctx.data_dir, kind);
  return bake_frame(bake_events<asset_events::NeutralModels, asset_events::NeutralModelsFailed>, std::move(ctx), uint8_t(kind),
                    std::move(cache_file), std::move(body));
}

asio::awaitable<void> bake_world_prop_models_task(ModelTaskContext ctx, WorldPropModelKind kind) {
  auto body = prop_body(ctx, kind);
  std::optional<fs::path> cache_file = prop_model_cache_path(ctx.data_dir, kind);
  return bake_frame(bake_events<asset_events::PropModels, asset_events::PropModelsFailed>, std::move(ctx), uint8_t(kind),
                    std::move(cache_file), std::move(body));
}

asio::awaitable<void> bake_orb_models_task(ModelTaskContext ctx, OrbModelKind kind) {
  auto body = orb_body(ctx, kind);
  std::optional<fs::path> cache_file = orb_model_cache_path(ctx.data_dir, kind);
  return bake_frame(bake_events<asset_events::OrbModels, asset_events::OrbModelsFailed>, std::move(ctx), uint8_t(kind),
                    std::move(cache_file), std::move(body));
}

asio::awaitable<void> bake_ability_models_task(ModelTaskContext ctx, AbilityModelKind kind) {
  auto body = ability_body(ctx, kind);
  // This path can be absent for a kind; bake_frame then takes no file lock, and ability_body
  // answers with its empty model.
  std::optional<fs::path> cache_file = ability_model_cache_path(ctx.data_dir, kind);
  return bake_frame(bake_events<asset_events::AbilityModels, asset_events::AbilityModelsFailed>, std::move(ctx), uint8_t(kind),
                    std::move(cache_file), std::move(body));
}

}  // namespace vv
