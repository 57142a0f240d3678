#pragma once
// Uploads of models and hero rigs, and the paint's model stages: hero models, hero rigs, then the
// NPC, neutral, prop, orb and ability models by kind, each replacing (and deleting) an older
// upload of its key. Meshes of one model (or rig) share a texture made once per shared image;
// the textures are kept with the entry and deleted with it. Meshes outside the upload limits or
// whose GL objects are not made are left out; a model may end up with no mesh, which still
// replaces an older entry (the lookups then draw the placeholder). A rig without a drawable mesh,
// or one whose palette is too large, is not stored and leaves an older rig in place.
#include <cstdint>
#include <optional>
#include <span>

#include "src/replays/models_cache/model_records.h"
#include "src/replays/viewport/renderer_state.h"

namespace vv {

// 12-float meshes, vertex colour on.
GpuModel upload_model(std::span<const ModelMesh> meshes, int64_t max_texture_size);
// One 8-float mesh with the given texture: alpha mask at 0.2, no vertex colour, single sided.
std::optional<GpuMesh> upload_v1_mesh(const ModelMeshV1& mesh, uint32_t texture);
// As upload_v1_mesh with the mesh's own texture (made here, 0 when it has none or it fails).
std::optional<GpuMesh> upload_v1_mesh_textured(const ModelMeshV1& mesh, int64_t max_texture_size);
GpuModel upload_hero_model(const HeroStaticModel& model, int64_t max_texture_size);
std::optional<GpuRig> upload_rig(const AnimatedRig& rig, int64_t max_texture_size);

void delete_gpu_model(GpuModel& model);
void delete_gpu_rig(GpuRig& rig);

// Empties the model slots of the inbox into the uploaded maps.
void upload_model_stages(ViewportRendererState& state, int64_t max_texture_size);
// Whether any model slot of the inbox holds something.
bool models_pending(const ViewportRendererState& state);

}  // namespace vv
