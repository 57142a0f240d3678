/*
 * Answers a request for replay models by sending what can be read from cache and baking the rest.
 * load_replay_models_task notes the asked game folder, finds the model root on the pool, then
 * awaits dispatch_cached_models, which reads orbs, abilities, NPCs, neutrals, props and rigs in
 * that order. File reads run as blocking jobs, while events are sent from the coroutine between
 * them. The list of starts that comes back is turned into bake tasks that share one context. Once
 * they have ended, the caches are measured again if something besides the load job was started.
 */
#include "src/backend/model_tasks.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <utility>

#include "src/backend/asset_caches_job.h"
#include "src/replays/models_cache/model_bake_jobs.h"
#include "src/replays/models_cache/model_bake_tasks.h"
#include "src/replays/models_cache/model_cache_file.h"
#include "src/replays/models_cache/model_kinds.h"
#include "src/replays/models_cache/model_roots.h"
#include "src/replays/models_cache/placeholders.h"
#include "src/replays/models_cache/rig_cache_file.h"
#include "src/replays/vpk_assets/asset_cache.h"
#include "src/replays/vpk_assets/game_build.h"

namespace vv {

// Each hero's rig that reads, and whether it was made from the game build now. Outside the
// unnamed namespace: a coroutine frame holds it.
struct UsableRig {
  std::unique_ptr<AnimatedRig> rig;
  bool current = false;
};

namespace {

namespace fs = std::filesystem;

// Each kind's cache that reads, and whether it was made from the game build now.
using UsableModels = std::vector<std::pair<std::shared_ptr<const CachedModel>, bool>>;

// A kind of one family, its label and its cache file: the family's wait is then compiled once
// for every family.
struct FamilyKind {
  uint8_t kind = 0;
  std::string label;
  // Holds the cache path in the build's own root at first; the read job replaces it with the path
  // the model was really read from.
  std::optional<fs::path> path;
};

template <class Kind>
FamilyKind family_kind(Kind kind, std::optional<fs::path> path) {
  // The kind becomes a plain byte here, and the switch in load_replay_models_task turns it back
  // into its family's enum.
  return FamilyKind{static_cast<uint8_t>(kind), std::string(model_kind_label(kind)), std::move(path)};
}

// A model file in the build's root, else the first one that reads in another root: one of this
// build moves into the root first. The path it was read from and whether it is of this build.
template <class Read>
auto read_in_roots(const ModelRoots& roots, const fs::path& path, const GameBuild& build, const Read& read)
    -> std::pair<decltype(read(path)), fs::path> {
  // A file that reads in the own root wins without a look at its build, so an older one here hides
  // a current one elsewhere. The caller tests the build of the returned path.
  if (auto here = read(path)) return {std::move(here), path};
  for (const fs::path& other : same_file_elsewhere(roots, path)) {
    auto there = read(other);
    if (!there) continue;
    // The content is already in memory, so moving the file doesn't disturb it. If the move fails,
    // the next line returns the other path, and the caller judges the build by the file where it
    // still lies.
    if (build && model_file_current(other, build) && move_model_file(other, path)) return {std::move(there), path};
    return {std::move(there), other};
  }
  return {decltype(read(path)){}, path};
}

// Lives in the frame of dispatch_cached_models and holds references to that call's arguments,
// which must stay alive until the coroutine ends. It is filled by position, so the order of the
// fields matters.
struct Dispatch {
  const fs::path& data_dir;
  const std::optional<fs::path>& game_dir;
  const std::optional<fs::path>& s2v_exe;
  const Sender<AssetEvent>& sender;
  platform::GuiContext* gui;
  BlockingPool& pool;
  const std::vector<fs::path>& other_roots;
  ModelAsks* asks;
  std::vector<ModelTaskStart> starts;
  std::optional<GameBuild> build;  // made in the first blocking job, for every one after it

  // On the blocking pool only: the game build is read from disk.
  const GameBuild& game_build() {
    // No lock guards this: every blocking job is awaited before the next one starts, so two jobs
    // don't get here at once.
    if (!build) build = model_build(game_dir, s2v_exe);
    return *build;
  }
  ModelRoots roots() const { return ModelRoots{data_dir, other_roots}; }

  void send(AssetEvent event) {
    // The result is dropped on purpose: a refused or undelivered event doesn't stop the walk, and
    // the list of starts still has to be completed.
    if (asks) (void)asks->send(game_dir, sender, std::move(event));
    else (void)sender.send(std::move(event));
    if (gui) gui->request_repaint();
  }

  // One family: its cache files read in one blocking job, then each kind's ready event or its
  // bake task, in kind order. A kind without a cache path is always baked; a cache of another
  // game build is sent and baked again.
  asio::awaitable<void> family(ModelTaskFamily family, AssetEvent (*ready)(uint8_t kind, LoadedModel model),
                               std::vector<FamilyKind> kinds) {
    // Runs on the pool but writes to `kinds` in the waiting coroutine's frame. That frame stays
    // put until the job is done, and the coroutine reads the changed paths only afterwards.
    auto read_all = [this, &kinds] {
      UsableModels out;
      for (FamilyKind& kind : kinds) {
        if (!kind.path) {
          // An empty entry keeps `out` in step with `kinds`, since the loop after the job pairs
          // them by index.
          out.emplace_back(nullptr, false);
          continue;
        }
        auto [model, from] = read_in_roots(roots(), *kind.path, game_build(), read_usable_model);
        const bool current = model && model_file_current(from, game_build());
        // The build test above needs `from`, so it is moved only now. The ready event then names
        // the file that was read, which may lie in another root.
        kind.path = std::move(from);
        out.emplace_back(std::move(model), current);
      }
      return out;
    };
    Result<UsableModels> models = co_await run_on_pool(pool, read_all);
    for (size_t i = 0; i < kinds.size(); ++i) {
      FamilyKind& k = kinds[i];
      // When the whole read job failed there is no list to index, so each kind of the family
      // counts as missing and is baked.
      const bool usable = models && (*models)[i].first;
      if (usable) send(ready(k.kind, LoadedModel{k.label, k.path->string(), (*models)[i].first}));
      // Three outcomes: a current model is sent and not baked, one of another build is sent and
      // baked, and a missing one is only baked.
      if (!usable || !(*models)[i].second) starts.push_back({family, k.kind, std::nullopt});
    }
  }
};


// The rig to send for each hero, or none; read in one blocking job.
std::vector<UsableRig> read_usable_rigs(const ModelRoots& roots, const std::vector<HeroAsset>& heroes,
                                        bool rebakeable, const GameBuild& build) {
  auto read = [rebakeable](const fs::path& path) -> std::unique_ptr<AnimatedRig> {
    if (!is_plain_regular_file(path)) return nullptr;
    Result<AnimatedRig> rig = read_rig_cache(path);
    // Returning null for an outdated rig also makes read_in_roots go on to the other roots, so a
    // newer rig there can still be used.
    if (!rig || !rig_usable(*rig) || (rebakeable && rig_outdated(*rig))) return nullptr;
    return std::make_unique<AnimatedRig>(std::move(*rig));
  };
  std::vector<UsableRig> out;
  for (const HeroAsset& hero : heroes) {
    auto [rig, from] = read_in_roots(roots, rig_cache_path(roots.own, hero.id), build, read);
    UsableRig usable;
    // Worked out before the rig is moved, because a moved-from pointer is null and would make
    // every rig count as not current.
    usable.current = rig && model_file_current(from, build);
    usable.rig = std::move(rig);
    out.push_back(std::move(usable));
  }
  return out;
}

}  // namespace

std::shared_ptr<const CachedModel> read_usable_model(const fs::path& path) {
  if (!is_plain_regular_file(path)) return nullptr;
  Result<CachedModel> model = read_model_cache_v2(path);
  if (!model || model->meshes.empty()) return nullptr;
  return std::make_shared<const CachedModel>(std::move(*model));
}

bool rig_usable(const AnimatedRig& rig) { return !rig.joints.empty() && !rig.meshes.empty(); }

bool rig_outdated(const AnimatedRig& rig) {
  // Slot 0 is not looked at, and one filled slot is enough: a rig with just slot 5 set is not
  // outdated, one with just slot 0 set is.
  for (size_t slot = 1; slot <= 8; ++slot) {
    if (rig.motion_slots[slot]) return false;
  }
  return true;
}

void ModelAsks::ask(const std::optional<fs::path>& game_dir) {
  std::lock_guard lock(mutex_);
  asked_ = true;
  game_dir_ = game_dir;
}

bool ModelAsks::send(const std::optional<fs::path>& game_dir, const Sender<AssetEvent>& to, AssetEvent event) {
  // Under the lock: an event sent before a new ask reaches the window before any of that ask's.
  std::lock_guard lock(mutex_);
  // Folders are compared, not runs: after asks for A and then B, events of the A run are dropped,
  // but a second ask for A lets both A runs send. Two absent folders count as equal, and before
  // the first ask everything passes.
  if (asked_ && game_dir_ != game_dir) return false;
  return to.send(std::move(event));
}

std::shared_ptr<ModelAsks> model_asks(const fs::path& data_dir) {
  static std::mutex mutex;
  // Entries are never removed, so runs that overlap in time share one object per data folder.
  // Paths are compared as written: two spellings of one folder give two entries.
  static std::map<fs::path, std::shared_ptr<ModelAsks>> asks;
  std::lock_guard lock(mutex);
  auto& slot = asks[data_dir];
  if (!slot) slot = std::make_shared<ModelAsks>();
  return slot;
}

// Unlike Dispatch::send this asks for no repaint; that is left to the caller.
bool send_model_event(const ModelTaskContext& ctx, AssetEvent event) {
  if (ctx.asks) return ctx.asks->send(ctx.game_dir, ctx.events, std::move(event));
  return ctx.events.send(std::move(event));
}

asio::awaitable<std::vector<ModelTaskStart>> dispatch_cached_models(replay_jobs::LoadModels& request,
                                                                   const fs::path& data_dir,
                                                                   const Sender<AssetEvent>& sender,
                                                                   platform::GuiContext* gui, BlockingPool& pool,
                                                                   const std::vector<fs::path>& other_roots,
                                                                   ModelAsks* asks) {
  Dispatch d{data_dir, request.deadlock_dir, request.s2v_cli_path, sender, gui, pool, other_roots, asks, {},
             std::nullopt};
  // Listed even when every model is cached, so the answer is never empty. models_baked leaves this
  // family out for that reason.
  d.starts.push_back({ModelTaskFamily::ModelLoad, 0, std::nullopt});
  std::vector<FamilyKind> orbs;
  for (uint8_t k = 0; k < kOrbModelKindCount; ++k)
    orbs.push_back(family_kind(OrbModelKind{k}, orb_model_cache_path(data_dir, OrbModelKind{k})));
  // Families are awaited one after another, which keeps the events in family order and lets the
  // jobs share the build noted in `d`.
  co_await d.family(ModelTaskFamily::Orb, &ready_event<asset_events::OrbModels>, std::move(orbs));
  std::vector<FamilyKind> abilities;
  // Taken as sent: a kind listed twice is read and sent twice, and baked twice when it is missing.
  for (uint8_t k : request.model_kinds)
    abilities.push_back(family_kind(AbilityModelKind{k}, ability_model_cache_path(data_dir, AbilityModelKind{k})));
  co_await d.family(ModelTaskFamily::Ability, &ready_event<asset_events::AbilityModels>, std::move(abilities));
  std::vector<FamilyKind> npcs;
  for (uint8_t k = 0; k < kNpcModelKindCount; ++k)
    npcs.push_back(family_kind(NpcModelKind{k}, npc_model_cache_path(data_dir, NpcModelKind{k})));
  co_await d.family(ModelTaskFamily::Npc, &ready_event<asset_events::NpcModels>, std::move(npcs));
  std::vector<FamilyKind> neutrals;
  for (uint8_t k = 1; k < kNeutralModelKindCount; ++k)
    neutrals.push_back(family_kind(NeutralModelKind{k}, neutral_model_cache_path(data_dir, NeutralModelKind{k})));
  co_await d.family(ModelTaskFamily::Neutral, &ready_event<asset_events::NeutralModels>, std::move(neutrals));
  std::vector<FamilyKind> props;
  for (uint8_t k = 0; k < kWorldPropModelKindCount; ++k)
    props.push_back(family_kind(WorldPropModelKind{k}, prop_model_cache_path(data_dir, WorldPropModelKind{k})));
  co_await d.family(ModelTaskFamily::Prop, &ready_event<asset_events::PropModels>, std::move(props));

  // Only reads the heroes on the pool; they are moved out of the request further down, after this
  // job has ended.
  auto read_rigs = [&request, &d] {
    const bool rebakeable = request.deadlock_dir && request.s2v_cli_path;
    return read_usable_rigs(d.roots(), request.heroes, rebakeable, d.game_build());
  };
  Result<std::vector<UsableRig>> rigs = co_await run_on_pool(pool, read_rigs);
  for (size_t i = 0; i < request.heroes.size(); ++i) {
    HeroAsset& hero = request.heroes[i];
    // A rig of another game build is drawn while the hero is baked again.
    const bool current = rigs && (*rigs)[i].rig && (*rigs)[i].current;
    // The order matters here: `current` is settled before the rig is moved out, and hero.id is
    // used before the hero itself moves into the start below.
    if (rigs && (*rigs)[i].rig) d.send(AssetEvent(asset_events::HeroRiggedModel{hero.id, std::move((*rigs)[i].rig)}));
    if (!current) d.starts.push_back({ModelTaskFamily::Hero, 0, std::move(hero)});
  }
  // A member is not moved implicitly on return, so without std::move the list and its heroes would
  // be copied.
  co_return std::move(d.starts);
}

}  // namespace vv

namespace vv {

namespace {
// Gives a void task a result, since TaskSet<bool> collects bool values. The value itself is not
// used.
asio::awaitable<bool> finished(asio::awaitable<void> task) {
  co_await std::move(task);
  co_return true;
}
}  // namespace

asio::awaitable<void> load_replay_models_task(replay_jobs::LoadModels request, fs::path data_dir,
                                              Sender<AssetEvent> events, std::shared_ptr<platform::GuiContext> gui,
                                              std::shared_ptr<BlockingPool> pool,
                                              std::shared_ptr<const ModelBakeJobs> jobs, HeroBakeTask hero_task) {
  // Keyed by the data folder as passed in, not by the build's root, so runs for different game
  // builds meet in the same object.
  std::shared_ptr<ModelAsks> asks = model_asks(data_dir);
  // Noted before the first wait, so a run still going for another folder stops sending before this
  // one has read anything.
  asks->ask(request.deadlock_dir);
  auto placing = [&data_dir, game = request.deadlock_dir] { return model_place(data_dir, game); };
  Result<ModelPlace> place = co_await run_on_pool(*pool, std::move(placing));
  // If the root could not be worked out, the data folder itself serves as root, with no other
  // roots to read from and nothing held in use.
  if (!place) place = ModelPlace{ModelRoots{data_dir, {}}, nullptr};
  std::vector<ModelTaskStart> starts = co_await dispatch_cached_models(request, place->roots.own, events, gui.get(),
                                                                       *pool, place->roots.others, asks.get());
  // The request's paths and the pool are moved only now because dispatch_cached_models held
  // references to them. From here on the pool is reached through ctx. With ten bakes started, four
  // hold permits and six wait.
  ModelTaskContext ctx{events,
                       place->roots.own,
                       std::move(request.deadlock_dir),
                       std::move(request.s2v_cli_path),
                       std::make_shared<AsyncSemaphore>(4),
                       std::move(gui),
                       std::move(pool),
                       std::move(jobs),
                       data_dir,
                       place->roots.others,
                       asks,
                       place->use};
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
      // Only starts of this family carry a hero. Moving it out leaves start.family intact, which
      // models_baked still reads after the tasks have ended.
      case ModelTaskFamily::Hero: tasks.spawn(finished(hero_task(ctx, std::move(*start.hero)))); break;
    }
  }
  // Waits for every task, so the measuring below sees the files they wrote.
  while (co_await tasks.next()) {
  }
  // What the bakes wrote counts in Settings' footprint.
  if (!models_baked(starts)) co_return;
  // Measures the data folder as passed in, not just the root of this build.
  auto measure = [data_dir = ctx.shown_dir] { return measure_asset_caches(asset_cache_paths(data_dir)); };
  Result<asset_events::AssetCachesMeasured> measured = co_await run_on_pool(*ctx.pool, std::move(measure));
  // Goes straight to the channel, not through the asks, so a run whose game folder was replaced
  // still reports the sizes. A failed measurement sends nothing.
  if (measured) send_and_repaint(ctx.events, std::move(*measured), ctx.gui.get());
}

// Tells that a bake was started, not that it succeeded: the load job alone gives false, the load
// job and one hero give true.
bool models_baked(const std::vector<ModelTaskStart>& starts) {
  return std::any_of(starts.begin(), starts.end(),
                     [](const ModelTaskStart& s) { return s.family != ModelTaskFamily::ModelLoad; });
}

void start_load_replay_models(BackendRuntime& runtime, replay_jobs::LoadModels request, fs::path data_dir,
                              Sender<AssetEvent> events, std::shared_ptr<platform::GuiContext> gui) {
  // Nothing waits for the task, so it takes its arguments by value and shares ownership of the
  // pool.
  runtime.spawn(load_replay_models_task(std::move(request), std::move(data_dir), std::move(events), std::move(gui),
                                        runtime.shared_pool()));
}

}  // namespace vv
