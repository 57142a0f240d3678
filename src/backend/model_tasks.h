#pragma once
// The backend's answer to one LoadModels job: every usable cached model is sent at once, and
// every missing, unreadable, empty or outdated one gets its family's bake task.
//
// dispatch_cached_models walks orbs 0..3, the requested ability kinds as sent, NPCs 0..16,
// neutrals 1..26, world props 0..3 and then the heroes. A model cache counts only when its path
// is a plain regular file that reads with at least one mesh; a rig cache only when it reads
// with at least one joint and one skinned mesh. A usable rig whose motion slots 1 to 8 are all
// empty is outdated: it is rebaked when both tool paths are given and sent as it is otherwise.
// Each send is followed by a repaint request, also when the window has gone. The answer lists
// the tasks to start, in start order: the model load job first, then one per missing model.
// Each family's cache reads run as one blocking job, so decoding cached textures never holds
// an async worker; the events keep family and kind order.
#include <asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "src/protocol/channel.h"
#include "src/protocol/commands.h"
#include "src/protocol/asset_events.h"
#include "src/platform/gui_context.h"
#include "src/replays/models_cache/model_export.h"
#include "src/runtime/async_tools.h"
#include "src/runtime/runtime.h"

namespace vv {

class HeroPoser;

enum class ModelTaskFamily : uint8_t { ModelLoad, Orb, Ability, Npc, Neutral, Prop, Hero };

struct ModelTaskStart {
  ModelTaskFamily family = ModelTaskFamily::ModelLoad;
  uint8_t kind = 0;               // the family's kind; unused for the load job and heroes
  std::optional<HeroAsset> hero;  // heroes only, moved out of the request
};

// The game folder the window asks models of now, one per data folder: a run asked of another
// (the folder setting changed while its bakes went on) still makes its caches in its own build's
// root, but sends nothing, so that no model of the other install is drawn.
class ModelAsks {
 public:
  void ask(const std::optional<std::filesystem::path>& game_dir);
  // Sends `event` unless a newer ask is of another game folder than `game_dir`.
  bool send(const std::optional<std::filesystem::path>& game_dir, const Sender<AssetEvent>& to, AssetEvent event);

 private:
  std::mutex mutex_;
  bool asked_ = false;
  std::optional<std::filesystem::path> game_dir_;
};
std::shared_ptr<ModelAsks> model_asks(const std::filesystem::path& data_dir);

// A model cache file that is a plain regular file and reads with at least one mesh, or none.
std::shared_ptr<const CachedModel> read_usable_model(const std::filesystem::path& path);

// A rig the window can draw: at least one joint and one skinned mesh.
bool rig_usable(const AnimatedRig& rig);
// Motion slots 1 to 8 (the directional runs) all empty: baked before those slots existed.
bool rig_outdated(const AnimatedRig& rig);

// `data_dir` is the build's model root; a model missing there is read from `other_roots` (in
// their order) and sent as of another build, unless it is of this one: then it moves into the
// root and counts as made.
asio::awaitable<std::vector<ModelTaskStart>> dispatch_cached_models(
    replay_jobs::LoadModels& request, const std::filesystem::path& data_dir, const Sender<AssetEvent>& sender,
    platform::GuiContext* gui, BlockingPool& pool, const std::vector<std::filesystem::path>& other_roots = {},
    ModelAsks* asks = nullptr);

// The blocking jobs of the bake tasks, run on the pool; tests put stubs in their place.
struct ModelBakeJobs {
  std::function<Result<bool>(ModelExportPaths, NeutralModelKind)> neutral_extract;
  std::function<Result<bool>(ModelExportPaths, WorldPropModelKind)> prop_extract;
  std::function<CachedModel(std::filesystem::path, std::filesystem::path)> neutral_bake;
  std::function<CachedModel(std::filesystem::path, std::filesystem::path, WorldPropModelKind)> prop_bake;
  std::function<CachedModel(std::filesystem::path, std::filesystem::path, OrbModelKind, ModelTexture)> orb_bake;
  std::function<CachedModel(std::filesystem::path, std::filesystem::path, AbilityModelKind)> ability_bake;
  // The orb texture of orb kinds 1 and 2, or none.
  std::function<ModelTexture(std::filesystem::path, std::optional<std::filesystem::path>,
                             std::optional<std::filesystem::path>)>
      orb_texture;
  // The effect sprite the load job sends, or none.
  std::function<std::optional<platform::RgbaImage>(std::filesystem::path, std::optional<std::filesystem::path>,
                                                   std::optional<std::filesystem::path>)>
      effect_sprite;
  // The hero's rig, and the path of its studio source model; awaited on the task.
  std::function<asio::awaitable<ResultOf<AnimatedRig, AssetFailure>>(
      BlockingPool&, std::optional<std::filesystem::path>, std::optional<std::filesystem::path>, std::filesystem::path,
      HeroAsset)>
      extract_replay_hero;
  std::function<asio::awaitable<ResultOf<std::filesystem::path, AssetFailure>>(
      BlockingPool&, std::optional<std::filesystem::path>, std::optional<std::filesystem::path>, std::filesystem::path,
      HeroAsset)>
      extract_studio_hero;
  // The static model baked from a studio source model (model path, hero name, cache path).
  std::function<Result<HeroStaticModel>(std::filesystem::path, std::string, std::filesystem::path)> studio_bake;
};
// The real jobs; the static hero bake poses with `poser`, which must outlive them.
std::shared_ptr<const ModelBakeJobs> default_model_bake_jobs();
std::shared_ptr<const ModelBakeJobs> default_model_bake_jobs(const HeroPoser& poser);

// What every bake task of one request shares; each task holds its own copy.
struct ModelTaskContext {
  Sender<AssetEvent> events;
  std::filesystem::path data_dir;  // the game build's model root (model_roots.h)
  std::optional<std::filesystem::path> game_dir;
  std::optional<std::filesystem::path> s2v_exe;
  std::shared_ptr<AsyncSemaphore> permits;  // the request's four bake permits
  std::shared_ptr<platform::GuiContext> gui;
  std::shared_ptr<BlockingPool> pool;
  std::shared_ptr<const ModelBakeJobs> jobs;
  std::filesystem::path shown_dir{};  // the data folder a full disk is named by; empty: data_dir
  std::vector<std::filesystem::path> other_roots{};  // where a model not made yet is drawn from meanwhile
  std::shared_ptr<ModelAsks> asks{};  // none: every event is sent
  std::shared_ptr<const void> root_use{};  // keeps data_dir from being removed while the run goes on
};

// The event, sent as the run's asks allow.
bool send_model_event(const ModelTaskContext& ctx, AssetEvent event);

// Each bake task takes a permit before anything else, sends exactly one ready or failed event
// (also when a job throws), asks for a repaint and only then gives the permit back. Neutral
// kinds and world props use an existing model.glb or extract one; without both tool paths, a
// readable executable or an exported model they answer their placeholder (neutrals: NPC kind
// 6), not written to the cache. Orbs and ability objects bring their source up to date and
// leave the placeholder to their bake job; ability kind 0 is an empty model at once.
asio::awaitable<void> bake_npc_models_task(ModelTaskContext ctx, NpcModelKind kind);
asio::awaitable<void> bake_neutral_models_task(ModelTaskContext ctx, NeutralModelKind kind);
asio::awaitable<void> bake_world_prop_models_task(ModelTaskContext ctx, WorldPropModelKind kind);
asio::awaitable<void> bake_orb_models_task(ModelTaskContext ctx, OrbModelKind kind);
asio::awaitable<void> bake_ability_models_task(ModelTaskContext ctx, AbilityModelKind kind);

// The effect sprite: one blocking job, then ParticleTexture and a repaint when it gave an
// image; nothing at all otherwise (also when the job throws). Takes no permit.
asio::awaitable<void> run_model_load_job(ModelTaskContext ctx);

// A hero without a usable rig cache, under one permit and the in-flight key of its rig cache:
//   1. extract_replay_hero: a rig is sent as HeroRiggedModel; an error goes on;
//   2. the static cache (hero_{id}_v1.vtm), when a plain regular file that reads with a mesh
//      (read as a blocking job), is sent as HeroModel;
//   3. the studio source data_dir/studio/heroes/hero_{id}/model.glb when a plain regular file,
//      else extract_studio_hero's path; its error ends in HeroModelFailed with tool_job_failure
//      of the rig's error (the studio's when the rig's is empty), a full disk named at the
//      folder that export wrote to (replay_hero_src_dir, studio_hero_dir);
//   4. studio_bake on the pool: its model is sent as HeroModel; its error ends in
//      HeroModelFailed (DamagedFile).
// Exactly one event, then a repaint, then the permit back; a throw anywhere is the failure
// (Other, "Hero model bake failed: {}").
asio::awaitable<void> bake_hero_models_task(ModelTaskContext ctx, HeroAsset hero);
using HeroBakeTask = std::function<asio::awaitable<void>(ModelTaskContext, HeroAsset)>;

// data_dir/studio/heroes/hero_{id}/model.glb.
std::filesystem::path studio_hero_model_path(const std::filesystem::path& data_dir, uint32_t hero_id);

// One LoadModels run: the ask noted (model_asks), the game folder noted (note_game_install) and
// the build roots no noted install has any more removed (but those a run uses), then
// dispatch_cached_models in the build's root (model_roots.h), then every listed bake task
// started on the caller's executor with one shared four-permit semaphore; ends once all of them
// have ended.
// Sends nothing itself beyond the cached models but, once a bake task ran (models_baked), the 3D
// caches measured again for Settings' footprint (AssetCachesMeasured, then a repaint request).
asio::awaitable<void> load_replay_models_task(replay_jobs::LoadModels request, std::filesystem::path data_dir,
                                              Sender<AssetEvent> events, std::shared_ptr<platform::GuiContext> gui,
                                              std::shared_ptr<BlockingPool> pool,
                                              std::shared_ptr<const ModelBakeJobs> jobs = default_model_bake_jobs(),
                                              HeroBakeTask hero_task = bake_hero_models_task);

// Some model of the run was baked: a task other than the model load job was started.
bool models_baked(const std::vector<ModelTaskStart>& starts);

// Starts one run on the run time with the real jobs and the default poser, and forgets it.
void start_load_replay_models(BackendRuntime& runtime, replay_jobs::LoadModels request, std::filesystem::path data_dir,
                              Sender<AssetEvent> events, std::shared_ptr<platform::GuiContext> gui);

// The ready event of one family's kind (`Ready`, e.g. asset_events::OrbModels) with one model.
template <class Ready>
AssetEvent ready_event(uint8_t kind, LoadedModel model) {
  Ready ready;
  ready.kind = kind;
  ready.models.push_back(std::move(model));
  return AssetEvent(std::move(ready));
}

}  // namespace vv
