#include "src/main/backend/model_tasks.h"

#include <memory>
#include <string>
#include <utility>

#include "src/replays/models_cache/model_bake_jobs.h"
#include "src/replays/models_cache/model_bake_tasks.h"
#include "src/replays/models_cache/model_cache_file.h"
#include "src/replays/models_cache/model_kinds.h"
#include "src/replays/models_cache/placeholders.h"
#include "src/replays/models_cache/rig_cache_file.h"
#include "src/replays/vpk_assets/asset_cache.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

struct Dispatch {
  const fs::path& data_dir;
  const Sender<AssetEvent>& sender;
  platform::GuiContext* gui;
  std::vector<ModelTaskStart> starts;

  void send(AssetEvent event) {
    (void)sender.send(std::move(event));
    if (gui) gui->request_repaint();
  }

  // One kind of a non-hero family: its ready event from the cache, or its bake task.
  template <class Ready, class Kind>
  void kind(ModelTaskFamily family, Kind k, const std::optional<fs::path>& path) {
    if (path) {
      if (auto model = read_usable_model(*path)) {
        Ready ready;
        ready.kind = static_cast<uint8_t>(k);
        ready.models.push_back(LoadedModel{std::string(model_kind_label(k)), path->string(), std::move(model)});
        send(AssetEvent(std::move(ready)));
        return;
      }
    }
    starts.push_back({family, static_cast<uint8_t>(k), std::nullopt});
  }
};

}  // namespace

std::shared_ptr<const CachedModel> read_usable_model(const fs::path& path) {
  if (!is_plain_regular_file(path)) return nullptr;
  Result<CachedModel> model = read_model_cache_v2(path);
  if (!model || model->meshes.empty()) return nullptr;
  return std::make_shared<const CachedModel>(std::move(*model));
}

bool rig_usable(const AnimatedRig& rig) { return !rig.joints.empty() && !rig.meshes.empty(); }

bool rig_outdated(const AnimatedRig& rig) {
  for (size_t slot = 1; slot <= 8; ++slot) {
    if (rig.motion_slots[slot]) return false;
  }
  return true;
}

std::vector<ModelTaskStart> dispatch_cached_models(replay_jobs::LoadModels& request, const fs::path& data_dir,
                                                   const Sender<AssetEvent>& sender, platform::GuiContext* gui) {
  Dispatch d{data_dir, sender, gui, {}};
  d.starts.push_back({ModelTaskFamily::ModelLoad, 0, std::nullopt});
  for (uint8_t k = 0; k < kOrbModelKindCount; ++k) {
    auto kind = static_cast<OrbModelKind>(k);
    d.kind<asset_events::OrbModels>(ModelTaskFamily::Orb, kind, orb_model_cache_path(data_dir, kind));
  }
  for (uint8_t k : request.model_kinds) {
    auto kind = static_cast<AbilityModelKind>(k);
    d.kind<asset_events::AbilityModels>(ModelTaskFamily::Ability, kind, ability_model_cache_path(data_dir, kind));
  }
  for (uint8_t k = 0; k < kNpcModelKindCount; ++k) {
    auto kind = static_cast<NpcModelKind>(k);
    d.kind<asset_events::NpcModels>(ModelTaskFamily::Npc, kind, npc_model_cache_path(data_dir, kind));
  }
  for (uint8_t k = 1; k < kNeutralModelKindCount; ++k) {
    auto kind = static_cast<NeutralModelKind>(k);
    d.kind<asset_events::NeutralModels>(ModelTaskFamily::Neutral, kind, neutral_model_cache_path(data_dir, kind));
  }
  for (uint8_t k = 0; k < kWorldPropModelKindCount; ++k) {
    auto kind = static_cast<WorldPropModelKind>(k);
    d.kind<asset_events::PropModels>(ModelTaskFamily::Prop, kind, prop_model_cache_path(data_dir, kind));
  }
  const bool rebakeable = request.deadlock_dir && request.s2v_cli_path;
  for (HeroAsset& hero : request.heroes) {
    fs::path path = rig_cache_path(data_dir, hero.id);
    if (is_plain_regular_file(path)) {
      Result<AnimatedRig> rig = read_rig_cache(path);
      if (rig && rig_usable(*rig) && !(rebakeable && rig_outdated(*rig))) {
        d.send(AssetEvent(asset_events::HeroRiggedModel{hero.id, std::make_unique<AnimatedRig>(std::move(*rig))}));
        continue;
      }
    }
    d.starts.push_back({ModelTaskFamily::Hero, 0, std::move(hero)});
  }
  return std::move(d.starts);
}

}  // namespace vv

namespace vv {

asio::awaitable<void> hero_model_unavailable_task(ModelTaskContext ctx, HeroAsset hero) {
  Result<SemaphorePermit> permit = co_await ctx.permits->acquire();
  (void)ctx.events.send(AssetEvent(asset_events::HeroModelFailed{hero.id}));
  if (ctx.gui) ctx.gui->request_repaint();
}

namespace {
asio::awaitable<bool> finished(asio::awaitable<void> task) {
  co_await std::move(task);
  co_return true;
}
}  // namespace

asio::awaitable<void> load_replay_models_task(replay_jobs::LoadModels request, fs::path data_dir,
                                              Sender<AssetEvent> events, std::shared_ptr<platform::GuiContext> gui,
                                              std::shared_ptr<BlockingPool> pool,
                                              std::shared_ptr<const ModelBakeJobs> jobs, HeroBakeTask hero_task) {
  std::vector<ModelTaskStart> starts = dispatch_cached_models(request, data_dir, events, gui.get());
  ModelTaskContext ctx{events,   std::move(data_dir), std::move(request.deadlock_dir), std::move(request.s2v_cli_path),
                       std::make_shared<AsyncSemaphore>(4), std::move(gui), std::move(pool), std::move(jobs)};
  TaskSet<bool> tasks(co_await asio::this_coro::executor);
  for (ModelTaskStart& start : starts) {
    switch (start.family) {
      case ModelTaskFamily::ModelLoad: break;  // the effect sprite job is not started yet
      case ModelTaskFamily::Orb: tasks.spawn(finished(bake_orb_models_task(ctx, OrbModelKind{start.kind}))); break;
      case ModelTaskFamily::Ability:
        tasks.spawn(finished(bake_ability_models_task(ctx, AbilityModelKind{start.kind})));
        break;
      case ModelTaskFamily::Npc: tasks.spawn(finished(bake_npc_models_task(ctx, NpcModelKind{start.kind}))); break;
      case ModelTaskFamily::Neutral:
        tasks.spawn(finished(bake_neutral_models_task(ctx, NeutralModelKind{start.kind})));
        break;
      case ModelTaskFamily::Prop:
        tasks.spawn(finished(bake_world_prop_models_task(ctx, WorldPropModelKind{start.kind})));
        break;
      case ModelTaskFamily::Hero: tasks.spawn(finished(hero_task(ctx, std::move(*start.hero)))); break;
    }
  }
  while (co_await tasks.next()) {
  }
}

void start_load_replay_models(BackendRuntime& runtime, replay_jobs::LoadModels request, fs::path data_dir,
                              Sender<AssetEvent> events, std::shared_ptr<platform::GuiContext> gui) {
  runtime.spawn(load_replay_models_task(std::move(request), std::move(data_dir), std::move(events), std::move(gui),
                                        runtime.shared_pool()));
}

}  // namespace vv
