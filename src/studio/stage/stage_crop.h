#pragma once
// Cutting a stage out of an exported world: the geometry within a sphere around the stage centre,
// without tool, sky, cloud, fog, smoke and ghost surfaces (is_hidden_world_material), moved so
// that the centre is the origin and turned by the stage yaw about +y, the centre optionally
// dropped (or raised) onto the floor under it, one group per material, then finish_stage_chunk.
//
//   auto center = crop_stage_chunk(dir / "world.gltf", {x, y, z}, yaw, 28, true, high, low);
//
// Selection: a primitive whose POSITION bounds, moved to world space, lie within
// max(1.25 radius, 16) of the centre is read; a triangle stays when a corner, its centroid or its
// own box lies within 1.15 radius. A radius of 2000 or more keeps every visible triangle.
// Nothing non-finite reaches the chunk files: a triangle with a non-finite world position is
// dropped, a non-finite texture coordinate is (0, 0), and a non-finite material factor takes
// the fallback material's value. Errors are the world reader's, "Invalid world.gltf path",
// "Failed parsing {path}: {reason}", or finish_stage_chunk's (a full disk sets `full_disk` as it
// does).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "src/core/mat4.h"
#include "src/core/result.h"
#include "src/gltf/gltf_budget.h"
#include "src/gltf/gltf_materials.h"
#include "src/studio/stage/stage_finish.h"

namespace vv::studio {

inline constexpr float kWholeMapRadius = 2000.0f;
inline constexpr float kStageDegreesToRadians = 0.017453292f;

// Emissive strength (KHR_materials_emissive_strength, clamped to 0 ... 6) and unlit flag
// (KHR_materials_unlit, or extras.unlit = true) of every material, read from the file as plain
// JSON (the JSON chunk of a GLB). Empty when the file cannot be read or parsed.
std::vector<gltf::GltfMaterialExtras> scan_material_extensions(const std::filesystem::path& world_gltf_path);

// The rotation about +y by `yaw_deg`: (x, y, z) -> (cos x + sin z, y, -sin x + cos z).
Mat4 stage_yaw_matrix(float yaw_deg);

// The source vertex data of one primitive, for add_group_vertex.
struct GroupVertexContext {
  Mat4 yaw_matrix = kIdentityMat4;
  std::span<const Vec3f> positions;  // world space
  Vec3f center{};
  std::span<const Vec3f> normals;    // empty: (0, 1, 0)
  std::span<const Vec2f> texcoords;  // empty: (0, 0)
  std::span<const Vec4f> colors;     // empty: the vertex has no colour
  bool world_is_identity = true;
  Mat3 normal_matrix = kIdentityMat3;  // inverse transpose of the world matrix
};

// The group index of source vertex `s` (added on first use within the primitive): position
// yaw x (p - centre), normal through the normal matrix and the yaw (renormalised, (0, 0, 0) when
// it cannot be), texture coordinate, and colour (white for the vertices of a group that gets
// colours only later, and for colourless vertices of a coloured group).
uint32_t add_group_vertex(const GroupVertexContext& ctx, MaterialGroup& group, uint32_t s);

// The whole crop; returns the final centre (the given one, its y moved onto the floor found
// with `auto_floor`). On success both files have been written. Each selected primitive takes its
// vertices and indices, and every read its bytes, from `budget`; a refusal ends the crop.
Result<Vec3f> crop_stage_chunk(const std::filesystem::path& world_gltf_path, Vec3f center, float yaw_deg, float radius,
                               bool auto_floor, const std::filesystem::path& high_path,
                               const std::filesystem::path& low_path, const gltf::GltfBudget& budget = gltf::kWorldGltfBudget,
                               std::optional<DiskShortfall>* full_disk = nullptr);

}  // namespace vv::studio
