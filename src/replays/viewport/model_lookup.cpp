/*
 * Picks meshes by walking a short list of model maps in order of preference and returning the
 * first non-empty mesh list. The public lookups differ just in which maps they list and under
 * which kind.
 */
#include "src/replays/viewport/model_lookup.h"

#include <initializer_list>

namespace vv {
namespace {

// The result points into the renderer state's map, so it must not be kept past a change to that
// entry. The map pointers themselves are not checked for null.
const MeshList* first_with_meshes(std::initializer_list<std::pair<const GpuModelMap*, uint8_t>> candidates) {
  for (const auto& [map, kind] : candidates) {
    const auto it = map->find(kind);
    if (it != map->end() && !it->second.meshes.empty()) return &it->second.meshes;
  }
  return nullptr;
}

}  // namespace

const MeshList* lookup_npc_meshes(const ViewportRendererState& s, uint8_t neutral_kind, uint8_t npc_kind,
                                  bool prefer_real) {
  if (!prefer_real) return first_with_meshes({{&s.npc_placeholders, npc_kind}});
  // The neutral map is keyed by the neutral kind, while both fallbacks are keyed by the NPC kind.
  if (npc_kind == kNeutralNpcKind)
    return first_with_meshes(
        {{&s.neutral_models, neutral_kind}, {&s.npc_models, npc_kind}, {&s.npc_placeholders, npc_kind}});
  return first_with_meshes({{&s.npc_models, npc_kind}, {&s.npc_placeholders, npc_kind}});
}

const MeshList* lookup_orb_meshes(const ViewportRendererState& s, uint8_t kind) {
  return first_with_meshes({{&s.orb_models, kind}, {&s.orb_placeholders, kind}});
}

const MeshList* world_prop_model(const ViewportRendererState& s, uint8_t kind) {
  return first_with_meshes({{&s.prop_models, kind}, {&s.prop_placeholders, kind}});
}

const MeshList* ability_object_model(const ViewportRendererState& s, uint8_t kind) {
  return first_with_meshes({{&s.ability_models, kind}, {&s.ability_placeholders, kind}});
}

}  // namespace vv
