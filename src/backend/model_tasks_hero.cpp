#include <fmt/format.h>

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "src/backend/model_tasks.h"
#include "src/replays/models_cache/model_bake_tasks.h"
#include "src/replays/models_cache/model_cache_file.h"
#include "src/replays/models_cache/model_kinds.h"
#include "src/replays/models_cache/model_roots.h"
#include "src/replays/vpk_assets/asset_cache.h"
#include "src/replays/vpk_assets/asset_failure_cause.h"
#include "src/studio/extractor.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

using HeroOutcome = ResultOf<AssetEvent, AssetFailure>;

// The hero's one event, or why there is none.
asio::awaitable<HeroOutcome> hero_body(const ModelTaskContext& ctx, const HeroAsset& hero) {
  const ModelBakeJobs& jobs = *ctx.jobs;
  ResultOf<AnimatedRig, AssetFailure> rig =
      co_await jobs.extract_replay_hero(*ctx.pool, ctx.game_dir, ctx.s2v_exe, ctx.data_dir, hero);
  if (rig) co_return AssetEvent(asset_events::HeroRiggedModel{hero.id, std::make_unique<AnimatedRig>(std::move(*rig))});
  // A full disk is named by the data folder the failed export wrote in, with the room its kind takes.
  const fs::path& shown = ctx.shown_dir.empty() ? ctx.data_dir : ctx.shown_dir;
  auto tool_failure = [&](AssetFailure failure, const fs::path& wrote_to) {
    return tool_job_failure(ctx.game_dir, ctx.s2v_exe, std::move(failure), ExportPlace{wrote_to, shown});
  };

  const fs::path cache_path = hero_model_cache_path(ctx.data_dir, hero.id);
  // The build's own static model, else another root's (of another build, or of this one, which
  // then moves into the build's root).
  auto read_cache = [cache_path, roots = ModelRoots{ctx.data_dir, ctx.other_roots}, game = ctx.game_dir,
                     tool = ctx.s2v_exe]() -> std::optional<std::pair<HeroStaticModel, bool>> {
    auto read = [](const fs::path& path) -> std::optional<HeroStaticModel> {
      if (!is_plain_regular_file(path)) return std::nullopt;
      Result<HeroStaticModel> model = read_model_cache_v1(path);
      if (!model || model->meshes.empty()) return std::nullopt;
      return std::move(*model);
    };
    const GameBuild build = model_build(game, tool);
    std::vector<fs::path> paths = {cache_path};
    for (fs::path& other : same_file_elsewhere(roots, cache_path)) paths.push_back(std::move(other));
    for (const fs::path& path : paths) {
      std::optional<HeroStaticModel> model = read(path);
      if (!model) continue;
      bool current = model_file_current(path, build);
      if (current && path != cache_path && build) current = move_model_file(path, cache_path);
      return std::pair{std::move(*model), current};
    }
    return std::nullopt;
  };
  Result<std::optional<std::pair<HeroStaticModel, bool>>> cached = co_await run_on_pool(*ctx.pool, read_cache);
  // One of another game build serves only when no new one can be made.
  std::optional<HeroStaticModel> stale;
  if (cached && *cached) {
    if ((*cached)->second) co_return AssetEvent(asset_events::HeroModel{hero.id, std::move((*cached)->first)});
    stale = std::move((*cached)->first);
  }
  auto or_stale = [&](AssetFailure failure) -> HeroOutcome {
    if (stale) return AssetEvent(asset_events::HeroModel{hero.id, std::move(*stale)});
    return std::unexpected(std::move(failure));
  };

  fs::path source = studio_hero_model_path(ctx.data_dir, hero.id);
  if (!is_plain_regular_file(source)) {
    ResultOf<fs::path, AssetFailure> extracted =
        co_await jobs.extract_studio_hero(*ctx.pool, ctx.game_dir, ctx.s2v_exe, ctx.data_dir, hero);
    // The rig's own export names the cause better than the studio's download that followed it.
    if (!extracted) {
      if (rig.error().detail.empty())
        co_return or_stale(tool_failure(std::move(extracted.error()), studio_hero_dir(ctx.data_dir, hero.id)));
      co_return or_stale(tool_failure(std::move(rig.error()), replay_hero_src_dir(ctx.data_dir, hero.id)));
    }
    source = std::move(*extracted);
  }
  auto bake = [&jobs, source, name = hero.name, cache_path] { return jobs.studio_bake(source, name, cache_path); };
  Result<Result<HeroStaticModel>> baked = co_await run_on_pool(*ctx.pool, std::move(bake));
  if (!baked) co_return or_stale(AssetFailure{AssetFailureCause::Other, std::move(baked.error())});
  if (!*baked) co_return or_stale(AssetFailure{AssetFailureCause::DamagedFile, std::move(baked->error())});
  co_return AssetEvent(asset_events::HeroModel{hero.id, std::move(**baked)});
}

// Not a coroutine: the job travels inside the pool's initiation, never in a coroutine frame.
auto effect_sprite_on_pool(const ModelTaskContext& ctx) {
  return run_on_pool(*ctx.pool, [jobs = ctx.jobs, data = ctx.data_dir, game = ctx.game_dir, tool = ctx.s2v_exe] {
    return jobs->effect_sprite(data, game, tool);
  });
}

}  // namespace

fs::path studio_hero_model_path(const fs::path& data_dir, uint32_t hero_id) {
  return data_dir / "studio" / "heroes" / fmt::format("hero_{}", hero_id) / "model.glb";
}

asio::awaitable<void> bake_hero_models_task(ModelTaskContext ctx, HeroAsset hero) {
  Result<SemaphorePermit> permit = co_await ctx.permits->acquire();
  HeroOutcome event = std::unexpected(AssetFailure{AssetFailureCause::Other, "The hero's bake did not start"});
  if (permit) {
    try {
      // Two runs for one hero: the second waits and then finds the rig or the static cache.
      KeyedAsyncMutex::Guard in_flight =
          co_await model_bakes_in_flight().lock(rig_cache_path(ctx.data_dir, hero.id).string());
      event = co_await hero_body(ctx, hero);
    } catch (const std::exception& e) {
      event = std::unexpected(AssetFailure{AssetFailureCause::Other, fmt::format("Hero model bake failed: {}", e.what())});
    } catch (...) {
      event = std::unexpected(AssetFailure{AssetFailureCause::Other, "Hero model bake failed: unknown error"});
    }
  }
  (void)send_model_event(ctx, event ? std::move(*event)
                                     : AssetEvent(asset_events::HeroModelFailed{hero.id, std::move(event.error())}));
  if (ctx.gui) ctx.gui->request_repaint();
}

asio::awaitable<void> run_model_load_job(ModelTaskContext ctx) {
  Result<std::optional<platform::RgbaImage>> sprite = co_await effect_sprite_on_pool(ctx);
  if (!sprite || !*sprite) co_return;
  platform::RgbaImage& image = **sprite;
  (void)send_model_event(ctx, AssetEvent(asset_events::ParticleTexture{image.width, image.height, std::move(image.rgba)}));
  if (ctx.gui) ctx.gui->request_repaint();
}

}  // namespace vv
