#pragma once
// The uploaded form of a hero rig and what it derives once at upload for posing and skinning:
// a parents-first joint order, the rest-pose model matrices, the palette rows of the skins and of
// the rigid meshes, and the unit scale (0.0254 for a rig taller than 150 units, which is in
// inches). The GL side fills `meshes` and `textures`.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "src/core/mat4.h"
#include "src/replays/models_cache/gltf_model_convert.h"
#include "src/replays/models_cache/model_records.h"
#include "src/replays/viewport/gpu_records.h"

namespace vv {

// Rows of a bone palette; a rig needing more is not stored.
inline constexpr uint32_t kMaxPaletteRows = 4096;

struct GpuRig {
  std::vector<RigJoint> joints;
  std::vector<uint32_t> joint_order;
  std::vector<Mat4> bind_pose;
  std::vector<RigSkin> skins;
  std::vector<uint32_t> skin_offsets;
  std::vector<std::pair<uint32_t, uint32_t>> rigid_slots;  // (joint, palette row), in creation order
  uint32_t palette_rows = 1;
  std::array<std::optional<uint32_t>, JOINT_SLOT_COUNT> joint_slots{};
  std::vector<uint32_t> rider_joints;
  std::array<std::optional<uint16_t>, MOTION_SLOT_COUNT> motion_slots{};
  std::vector<RigClip> clips;
  float reserved = 0.0f;
  float unit_scale = 1.0f;
  std::vector<GpuSkinnedMesh> meshes;
  std::vector<uint32_t> textures;  // made for this rig, deleted with it
};

// Depth-first from `joint`: a joint not yet marked is marked in progress, its parent (when below
// the joint count) is visited first, then it is marked done and appended. Called for 0, 1, ...
// with fresh marks it orders every joint once, after its ancestors; a parent cycle is cut where
// it closes. Walks with its own stack, so chains of any length are safe.
void order_joints_parent_first(uint32_t joint, std::span<const RigJoint> joints, std::vector<uint8_t>& marks,
                               std::vector<uint32_t>& order);

// Everything but the GL objects; none when the palette would need more than kMaxPaletteRows.
std::optional<GpuRig> prepare_gpu_rig(const AnimatedRig& rig);

// The palette row of the joint that carries the mesh (its node, at most the last joint).
uint32_t rig_rigid_fallback_row(const GpuRig& rig, const SkinnedMesh& mesh);
// The first palette row of the mesh's skin; -1 without a skin below the skin count.
int32_t rig_bone_offset(const GpuRig& rig, const SkinnedMesh& mesh);

// The mesh's vertices with every influence whose joint is not below its skin's joint count
// weighted 0 (all of them for a mesh without a skin), so no shader reads past the palette.
std::vector<SkinnedVertex> guarded_skinned_vertices(const SkinnedMesh& mesh, std::span<const RigSkin> skins);

}  // namespace vv
