#pragma once
// Which uploaded meshes draw an object: the loaded model of its kind when it has meshes, else the
// kind's placeholder. An entry whose model uploaded no mesh counts as missing, so the object falls
// back to the placeholder instead of vanishing. None when neither has a mesh.
#include <cstdint>
#include <vector>

#include "src/replays/viewport/renderer_state.h"

namespace vv {

inline constexpr uint8_t kNeutralNpcKind = 6;

using MeshList = std::vector<GpuMesh>;

// prefer_real false: the NPC placeholder. Otherwise for the neutral NPC kind the neutral model,
// then the loaded NPC model, then the placeholder; for other kinds the loaded model, then the
// placeholder.
const MeshList* lookup_npc_meshes(const ViewportRendererState& state, uint8_t neutral_kind, uint8_t npc_kind,
                                  bool prefer_real);
const MeshList* lookup_orb_meshes(const ViewportRendererState& state, uint8_t kind);
const MeshList* world_prop_model(const ViewportRendererState& state, uint8_t kind);
const MeshList* ability_object_model(const ViewportRendererState& state, uint8_t kind);

}  // namespace vv
