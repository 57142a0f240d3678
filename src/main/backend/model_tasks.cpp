/*
 * Answers a LoadModels request in two phases. First dispatch_cached_models reads the cache files
 * on the blocking pool, sends an event for each usable model or rig and collects a ModelTaskStart
 * for the rest. Then load_replay_models_task spawns one coroutine per start and waits until the
 * task set is drained. Dispatch carries the sender, the pool and the growing start list through
 * the first phase, so the order of its calls fixes the order of both events and starts.
 */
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

using UsableModels = std::vector<std::shared_ptr<const CachedModel>>;

// Its reference members borrow from dispatch_cached_models's parameters, so the caller must keep
// those arguments alive until that coroutine has finished.
struct Dispatch {
  const fs::path& data_dir;
  const Sender<AssetEvent>& sender;
  platform::GuiContext* gui;
  BlockingPool& pool;
  std::vector<ModelTaskStart> starts;

  // The result of the send is dropped, and a null gui means that the event goes out without a
  // repaint request.
  void send(AssetEvent event) {
    (void)sender.send(std::move(event));
    if (gui) gui->request_repaint();
  }

  // One family: its cache files read in one blocking job, then each kind's ready event or its
  // bake task, in kind order. A kind without a cache path is always baked.
  template <class Ready, class Kind>
  asio::awaitable<void> family(ModelTaskFamily family, std::vector<std::pair<Kind, std::optional<fs::path>>> kinds) {
    // Gives one entry per kind, null where nothing usable was found, so that index i means the
    // same kind in both vectors. The capture by reference relies on kinds staying in this
    // coroutine's frame while the job is awaited.
    auto read_all = [&kinds] {
      UsableModels out;
      for (const auto& [kind, path] : kinds) out.push_back(path ? read_usable_model(*path) : nullptr);
      return out;
    };
    Result<UsableModels> models = co_await run_on_pool(pool, read_all);
    for (size_t i = 0; i < kinds.size(); ++i) {
      const auto& [k, path] = kinds[i];
      // If the pool job itself fails, models holds no list and the whole family falls through to
      // baking.
      if (models && (*models)[i]) {
        Ready ready;
        ready.kind = static_cast<uint8_t>(k);
        // path has a value here, since read_all gives a non-null model only for a kind that has
        // one.
        ready.models.push_back(LoadedModel{std::string(model_kind_label(k)), path->string(), (*models)[i]});
        send(AssetEvent(std::move(ready)));
      } else {
        starts.push_back({family, static_cast<uint8_t>(k), std::nullopt});
      }
    }
  }
};

// The rig to send for each hero, or none; read in one blocking job.
std::vector<std::unique_ptr<AnimatedRig>> read_usable_rigs(const fs::path& data_dir, const std::vector<HeroAsset>& heroes,
                                                           bool rebakeable) {
  std::vector<std::unique_ptr<AnimatedRig>> out;
  for (const HeroAsset& hero : heroes) {
    const fs::path path = rig_cache_path(data_dir, hero.id);
    std::unique_ptr<AnimatedRig> usable;
    if (is_plain_regular_file(path)) {
      Result<AnimatedRig> rig = read_rig_cache(path);
      if (rig && rig_usable(*rig) && !(rebakeable && rig_outdated(*rig)))
        usable = std::make_unique<AnimatedRig>(std::move(*rig));
    }
    // Pushed for unusable rigs too, as null, because the caller matches rigs to heroes by index.
    out.push_back(std::move(usable));
  }
  return out;
}

}  // namespace

// Null stands for each kind of refusal (not a plain file, a failed read, no meshes), so callers
// need a single test before they choose to bake.
std::shared_ptr<const CachedModel> read_usable_model(const fs::path& path) {
  if (!is_plain_regular_file(path)) return nullptr;
  Result<CachedModel> model = read_model_cache_v2(path);
  if (!model || model->meshes.empty()) return nullptr;
  return std::make_shared<const CachedModel>(std::move(*model));
}

bool rig_usable(const AnimatedRig& rig) { return !rig.joints.empty() && !rig.meshes.empty(); }

// One filled slot from 1 to 8 is enough to make a rig current. A rig with motion only in slot 0 is
// outdated; one that also has slot 3 is not.
bool rig_outdated(const AnimatedRig& rig) {
  for (size_t slot = 1; slot <= 8; ++slot) {
    if (rig.motion_slots[slot]) return false;
  }
  return true;
}

// Awaits the families one after another, so a later family's files are read after the earlier
// family's events have gone out. Heroes that need a bake are moved out of the request, which
// leaves their entries in request.heroes moved-from, while the tool paths stay intact for the
// caller.
asio::awaitable<std::vector<ModelTaskStart>> dispatch_cached_models(replay_jobs::LoadModels& request,
                                                                   const fs::path& data_dir,
                                                                   const Sender<AssetEvent>& sender,
                                                                   platform::GuiContext* gui, BlockingPool& pool) {
  Dispatch d{data_dir, sender, gui, pool, {}};
  d.starts.push_back({ModelTaskFamily::ModelLoad, 0, std::nullopt});
  std::vector<std::pair<OrbModelKind, std::optional<fs::path>>> orbs;
  for (uint8_t k = 0; k < kOrbModelKindCount; ++k)
    orbs.emplace_back(OrbModelKind{k}, orb_model_cache_path(data_dir, OrbModelKind{k}));
  co_await d.family<asset_events::OrbModels>(ModelTaskFamily::Orb, std::move(orbs));
  std::vector<std::pair<AbilityModelKind, std::optional<fs::path>>> abilities;
  // These kinds come straight from the request with no check for repeats: a kind listed twice is
  // read twice and gives two events or two bake tasks.
  for (uint8_t k : request.model_kinds)
    abilities.emplace_back(AbilityModelKind{k}, ability_model_cache_path(data_dir, AbilityModelKind{k}));
  co_await d.family<asset_events::AbilityModels>(ModelTaskFamily::Ability, std::move(abilities));
  std::vector<std::pair<NpcModelKind, std::optional<fs::path>>> npcs;
  for (uint8_t k = 0; k < kNpcModelKindCount; ++k)
    npcs.emplace_back(NpcModelKind{k}, npc_model_cache_path(data_dir, NpcModelKind{k}));
  co_await d.family<asset_events::NpcModels>(ModelTaskFamily::Npc, std::move(npcs));
  std::vector<std::pair<NeutralModelKind, std::optional<fs::path>>> neutrals;
  // Starts at 1, so neutral kind 0 gets neither an event nor a bake task.
  for (uint8_t k = 1; k < kNeutralModelKindCount; ++k)
    neutrals.emplace_back(NeutralModelKind{k}, neutral_model_cache_path(data_dir, NeutralModelKind{k}));
  co_await d.family<asset_events::NeutralModels>(ModelTaskFamily::Neutral, std::move(neutrals));
  std::vector<std::pair<WorldPropModelKind, std::optional<fs::path>>> props;
  for (uint8_t k = 0; k < kWorldPropModelKindCount; ++k)
    props.emplace_back(WorldPropModelKind{k}, prop_model_cache_path(data_dir, WorldPropModelKind{k}));
  co_await d.family<asset_events::PropModels>(ModelTaskFamily::Prop, std::move(props));

  const bool rebakeable = request.deadlock_dir && request.s2v_cli_path;
  // Borrows the hero list, which must stay unchanged until the pool job is done; the loop below
  // starts moving heroes out only after that.
  auto read_rigs = [&data_dir, &heroes = request.heroes, rebakeable] {
    return read_usable_rigs(data_dir, heroes, rebakeable);
  };
  Result<std::vector<std::unique_ptr<AnimatedRig>>> rigs = co_await run_on_pool(pool, read_rigs);
  for (size_t i = 0; i < request.heroes.size(); ++i) {
    HeroAsset& hero = request.heroes[i];
    // A failed pool job sends no rigs, and each requested hero then gets a bake task.
    if (rigs && (*rigs)[i]) {
      d.send(AssetEvent(asset_events::HeroRiggedModel{hero.id, std::move((*rigs)[i])}));
      continue;
    }
    d.starts.push_back({ModelTaskFamily::Hero, 0, std::move(hero)});
  }
  // The move is needed because starts is a member of a local, which a return does not move by
  // itself; without it the list and its heroes would be copied.
  co_return std::move(d.starts);
}

}  // namespace vv

namespace vv {

namespace {
// Gives a void task a value so that it fits TaskSet<bool>. An exception from the task passes
// through unchanged.
asio::awaitable<bool> finished(asio::awaitable<void> task) {
  co_await std::move(task);
  co_return true;
}
}  // namespace

// Takes its parameters by value or shared pointer, so the coroutine owns what it uses after the
// function that spawned it has returned.
asio::awaitable<void> load_replay_models_task(replay_jobs::LoadModels request, fs::path data_dir,
                                              Sender<AssetEvent> events, std::shared_ptr<platform::GuiContext> gui,
                                              std::shared_ptr<BlockingPool> pool,
                                              std::shared_ptr<const ModelBakeJobs> jobs, HeroBakeTask hero_task) {
  // Must come before ctx is built: the dispatch borrows data_dir, gui and pool and reads the tool
  // paths, and the next statement moves them away.
  std::vector<ModelTaskStart> starts = co_await dispatch_cached_models(request, data_dir, events, gui.get(), *pool);
  // The tasks are given this one ctx and so share its semaphore, made with 4. It lives in this
  // frame, which lasts until the set is drained.
  ModelTaskContext ctx{events,   std::move(data_dir), std::move(request.deadlock_dir), std::move(request.s2v_cli_path),
                       std::make_shared<AsyncSemaphore>(4), std::move(gui), std::move(pool), std::move(jobs)};
  TaskSet<bool> tasks(co_await asio::this_coro::executor);
  for (ModelTaskStart& start : starts) {
    switch (start.family) {
      case ModelTaskFamily::ModelLoad: tasks.spawn(finished(run_model_load_job(ctx))); break;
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
      // The hero is present here because dispatch_cached_models fills it for each Hero start it
      // makes.
      case ModelTaskFamily::Hero: tasks.spawn(finished(hero_task(ctx, std::move(*start.hero)))); break;
    }
  }
  // The values are dropped; the loop keeps this coroutine, and ctx with it, alive until the
  // spawned tasks are done.
  while (co_await tasks.next()) {
  }
}

// Moves its arguments into the coroutine and leaves the bake jobs and the hero task at their
// defaults.
void start_load_replay_models(BackendRuntime& runtime, replay_jobs::LoadModels request, fs::path data_dir,
                              Sender<AssetEvent> events, std::shared_ptr<platform::GuiContext> gui) {
  runtime.spawn(load_replay_models_task(std::move(request), std::move(data_dir), std::move(events), std::move(gui),
                                        runtime.shared_pool()));
}

}  // namespace vv
