/*
 * Works out which hero and ability-object models the open replay needs, asks the backend for those
 * not yet asked for, and books the answers as they arrive. The state lives in `replays.view`: an
 * id or kind enters a requested set when it is asked for and a settled set when an answer comes,
 * and separate sets tell real models from failures or placeholders. Arriving models are moved out
 * of their events and handed to the viewport renderer. A retry takes the unsuccessful entries out
 * of those sets and then runs the ordinary request again, so both go through the same filtering.
 */
#include "src/ui/replays/model_results.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "src/replays/viewport/renderer_state.h"

namespace vv {
namespace {

// One row of the hero table. Only the first `count` entries of `kinds` are real and the rest are
// zero padding, so `count` has to match the kinds written in the row.
struct HeroKinds {
  uint32_t hero_id;
  std::array<uint8_t, 4> kinds;
  uint8_t count;
};
// The same kind may stand in several rows, such as 22 for heroes 4 and 25; add_kind removes the
// repeats when the rows are merged.
constexpr HeroKinds kHeroKinds[] = {
    {3, {19}, 1},      {4, {22}, 1},      {7, {18}, 1},  {8, {5, 6}, 2},   {12, {8, 7}, 2},  {13, {16}, 1},
    {14, {14, 24}, 2}, {15, {12, 13}, 2}, {16, {21}, 1}, {17, {11}, 1},    {19, {17}, 1},    {20, {15}, 1},
    {25, {22}, 1},     {35, {9, 10}, 2},  {50, {20}, 1}, {60, {25, 5}, 2}, {85, {26}, 1},    {87, {1, 2, 3, 4}, 4},
};

// Keeps `kinds` free of duplicates and in first-seen order. Kind 0 means no object and is dropped
// here, so callers can pass cast and deployable kinds unchecked.
void add_kind(std::vector<uint8_t>& kinds, uint8_t kind) {
  if (kind != 0 && std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(kind);
}

// A kind 1 cast or deployable brings the kind-2 pieces it leaves.
void add_placed_kind(std::vector<uint8_t>& kinds, uint8_t kind) {
  add_kind(kinds, kind);
  if (kind == 1) add_kind(kinds, 2);
}

// Merges three sources: the table rows of the replay's heroes, the casts and the deployables. The
// last two add kinds that no row of these heroes lists. A replay with hero 8 and one cast of kind
// 1 gives 5, 6, 1, 2.
std::vector<uint8_t> ability_kinds_of(const ReplayTimeline& tl) {
  std::vector<uint8_t> kinds;
  for (const ReplayPlayer& p : tl.players)
    for (uint8_t k : hero_ability_object_kinds(p.hero_id)) add_kind(kinds, k);
  for (const AbilityCast& c : tl.ability_casts) add_placed_kind(kinds, c.effect_kind);
  for (const DeployableFrame& f : tl.deployable_frames)
    for (const TimelineDeployable& d : f.deployables) add_placed_kind(kinds, d.deployable_kind);
  return kinds;
}

// Hero models arrive as a static model; a model of the other mesh form drops its colours.
[[maybe_unused]] HeroStaticModel hero_static_model(HeroStaticModel&& model) { return std::move(model); }
// The type of the event's model picks between the two overloads, so one of them has no caller.
// This one repacks each vertex into the shorter static layout and takes over the source's indices
// and texture.
[[maybe_unused]] HeroStaticModel hero_static_model(CachedModel&& model) {
  HeroStaticModel out;
  for (ModelMesh& m : model.meshes) {
    ModelMeshV1 v;
    v.vertices.reserve(m.vertex_count() * kHeroStaticVertexFloats);
    // Steps by the full vertex and copies only its leading floats, which must therefore have the
    // same layout in both forms. The bound skips an incomplete vertex at the end.
    for (size_t i = 0; i + kModelVertexFloats <= m.vertices.size(); i += kModelVertexFloats)
      v.vertices.insert(v.vertices.end(), m.vertices.begin() + i, m.vertices.begin() + i + kHeroStaticVertexFloats);
    // Vertices keep their order and number, so the indices stay valid and can be moved unchanged.
    v.indices = std::move(m.indices);
    v.base_color = m.base_color;
    v.texture = std::move(m.texture);
    v.metallic = m.metallic;
    v.roughness = m.roughness;
    out.meshes.push_back(std::move(v));
  }
  return out;
}

// Empties the `model` of every entry but leaves its `path` alone.
void queue_models(ReplaysState& replays, ModelFamily family, uint8_t kind, std::vector<LoadedModel>& models) {
  for (LoadedModel& m : models) hand_over_kind_model(replays.view.viewport_renderer, family, kind, std::move(m.model));
}

// A hero settled without a model.
bool hero_failed(const ReplayViewState& v) {
  // With heroes 3 and 7 settled and only 3 loaded, 7 makes this true. Heroes still waiting for an
  // answer don't count.
  return std::any_of(v.settled_hero_models.begin(), v.settled_hero_models.end(),
                     [&](uint32_t id) { return !v.loaded_hero_models.contains(id); });
}

// Both inserts come before the check; a hero settled but not yet marked loaded would count as
// failed itself and keep the failure alive.
void hero_model_arrived(ReplayViewState& v, uint32_t hero_id) {
  v.loaded_hero_models.insert(hero_id);
  v.settled_hero_models.insert(hero_id);
  if (!hero_failed(v)) v.hero_model_failure.reset();
}

}  // namespace

// The span points into the static table, so it stays valid for the whole run. Hero 14 gives 14 and
// 24.
std::span<const uint8_t> hero_ability_object_kinds(uint32_t hero_id) {
  for (const HeroKinds& h : kHeroKinds)
    if (h.hero_id == hero_id) return std::span<const uint8_t>(h.kinds.data(), h.count);
  return {};
}

void request_replay_models(ReplaysState& replays, const std::map<uint32_t, HeroAsset>& hero_assets,
                           const ReplayAssetSources& sources, const Sender<BackendCommand>& commands) {
  ReplayViewState& v = replays.view;
  if (!v.timeline) return;
  const ReplayTimeline& tl = *v.timeline;
  std::vector<HeroAsset> heroes;
  // With no hero assets yet, no hero is marked as requested and the count keeps its old value, so
  // a later call can still ask for them.
  if (!hero_assets.empty()) {
    std::vector<uint32_t> ids;
    for (const ReplayPlayer& p : tl.players)
      if (hero_assets.contains(p.hero_id) && std::find(ids.begin(), ids.end(), p.hero_id) == ids.end())
        ids.push_back(p.hero_id);
    // Counts every distinct known hero of this replay, including those asked for earlier, while
    // `heroes` gets only the new ones.
    v.requested_hero_count = ids.size();
    for (uint32_t id : ids)
      if (v.requested_hero_models.insert(id).second) heroes.push_back(hero_assets.at(id));
  }
  const std::vector<uint8_t> all_kinds = ability_kinds_of(tl);
  v.requested_ability_count = all_kinds.size();
  std::vector<uint8_t> kinds;
  for (uint8_t k : all_kinds) {
    if (v.requested_ability_models.insert(k).second)
      kinds.push_back(k);
    else
      v.settled_ability_models.insert(k);  // an earlier request covered it
  }
  // Nothing new normally ends here. While `models_requested` is false, the job goes out even with
  // both lists empty, which retry_replay_models relies on.
  if (heroes.empty() && kinds.empty() && v.models_requested) return;
  v.models_requested = true;
  (void)commands.send(commands::ReplayAssetJob{
      replay_jobs::LoadModels{std::move(heroes), std::move(kinds), sources.game_dir, sources.s2v_cli}});
}

void retry_replay_models(ReplaysState& replays, const std::map<uint32_t, HeroAsset>& hero_assets,
                         const ReplayAssetSources& sources, const Sender<BackendCommand>& commands) {
  ReplayViewState& v = replays.view;
  // The predicate also edits the requested set: a hero without a model leaves both sets, otherwise
  // the request below would take it as already asked for. Loaded heroes stay in both.
  std::erase_if(v.settled_hero_models, [&](uint32_t id) {
    if (v.loaded_hero_models.contains(id)) return false;
    v.requested_hero_models.erase(id);
    return true;
  });
  for (uint8_t kind : v.unmade_ability_models) {
    v.requested_ability_models.erase(kind);
    v.settled_ability_models.erase(kind);
  }
  // Cleared only after the loop, which is still walking this set.
  v.unmade_ability_models.clear();
  // HeroModelFailed stores a failure only when none is held, so this reset lets the next attempt
  // report its own.
  v.hero_model_failure.reset();
  v.models_requested = false;
  request_replay_models(replays, hero_assets, sources, commands);
}

std::optional<std::chrono::steady_clock::time_point> retry_models_when_room_returns(
    ReplaysState& replays, const std::map<uint32_t, HeroAsset>& hero_assets, const ReplayAssetSources& sources,
    const Sender<BackendCommand>& commands, std::chrono::steady_clock::time_point now, const FreeRoom& free_room) {
  // Looks before any retry, because the retry clears the failure that is passed in here.
  const RoomLook look = look_for_room(replays.models_room, replays.view.hero_model_failure, false, now, free_room);
  if (look.returned) retry_replay_models(replays, hero_assets, sources, commands);
  return look.next;
}

void apply_result(ReplaysState& replays, asset_events::HeroModel& event) {
  hero_model_arrived(replays.view, event.hero_id);
  hand_over_hero_model(replays.view.viewport_renderer, event.hero_id, hero_static_model(std::move(event.model)));
}

// An event without a model still marks the hero as loaded; only the hand-over is skipped.
void apply_result(ReplaysState& replays, asset_events::HeroRiggedModel& event) {
  hero_model_arrived(replays.view, event.hero_id);
  if (event.model) hand_over_hero_rig(replays.view.viewport_renderer, event.hero_id, std::move(*event.model));
}

// The first failure is kept and brings the card back into view. Later ones only settle their hero
// until the stored failure is cleared.
void apply_result(ReplaysState& replays, asset_events::HeroModelFailed& event) {
  replays.view.settled_hero_models.insert(event.hero_id);
  if (!replays.view.hero_model_failure) {
    replays.view.hero_model_failure = std::move(event.failure);
    replays.view.models_card_hidden = false;
  }
}

// Kinds in the loaded set had models delivered; a failed kind enters only the settled set.
void apply_result(ReplaysState& replays, asset_events::NpcModels& event) {
  replays.view.loaded_npc_models.insert(event.kind);
  replays.view.settled_npc_models.insert(event.kind);
  queue_models(replays, ModelFamily::Npc, event.kind, event.models);
}

void apply_result(ReplaysState& replays, asset_events::NpcModelsFailed& event) {
  replays.view.settled_npc_models.insert(event.kind);
}

// Success and failure settle a neutral kind alike, with no separate record of which it was. Props
// and orbs work the same way.
void apply_result(ReplaysState& replays, asset_events::NeutralModels& event) {
  replays.view.settled_neutral_models.insert(event.kind);
  queue_models(replays, ModelFamily::Neutral, event.kind, event.models);
}

void apply_result(ReplaysState& replays, asset_events::NeutralModelsFailed& event) {
  replays.view.settled_neutral_models.insert(event.kind);
}

void apply_result(ReplaysState& replays, asset_events::PropModels& event) {
  replays.view.settled_prop_models.insert(event.kind);
  queue_models(replays, ModelFamily::Prop, event.kind, event.models);
}

void apply_result(ReplaysState& replays, asset_events::PropModelsFailed& event) {
  replays.view.settled_prop_models.insert(event.kind);
}

void apply_result(ReplaysState& replays, asset_events::OrbModels& event) {
  replays.view.settled_orb_models.insert(event.kind);
  queue_models(replays, ModelFamily::Orb, event.kind, event.models);
}

void apply_result(ReplaysState& replays, asset_events::OrbModelsFailed& event) {
  replays.view.settled_orb_models.insert(event.kind);
}

// Moves the pixels out of the event and settles nothing, since no kind belongs to this image.
void apply_result(ReplaysState& replays, asset_events::ParticleTexture& event) {
  hand_over_glow_image(replays.view.viewport_renderer,
                       platform::RgbaImage{event.width, event.height, std::move(event.rgba)});
}

void apply_result(ReplaysState& replays, asset_events::AbilityModels& event) {
  replays.view.settled_ability_models.insert(event.kind);
  // One model with an empty path is enough to make the whole kind unmade, while an empty list
  // counts as made. The placeholder is still queued below, so it can be drawn until a retry brings
  // something better.
  const bool made = std::all_of(event.models.begin(), event.models.end(), [](const LoadedModel& m) { return !m.path.empty(); });
  if (made) replays.view.unmade_ability_models.erase(event.kind);
  else replays.view.unmade_ability_models.insert(event.kind);
  queue_models(replays, ModelFamily::Ability, event.kind, event.models);
}

// Entering the unmade set is what makes retry_replay_models ask for this kind again.
void apply_result(ReplaysState& replays, asset_events::AbilityModelsFailed& event) {
  replays.view.settled_ability_models.insert(event.kind);
  replays.view.unmade_ability_models.insert(event.kind);
}

}  // namespace vv
