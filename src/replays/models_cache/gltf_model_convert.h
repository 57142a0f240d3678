#pragma once
// The static model conversion: one glTF 2.0 export of a game model (.glb or .gltf, as
// Source2Viewer-CLI writes it into a source folder) becomes a CachedModel whose meshes are
// baked into model space, in metres, standing on y = 0. There is no axis conversion: glTF's
// right-handed +Y-up axes are the replay world's.
//
// convert_gltf_model, in order:
//   1. import (gltf_model_import.h): read, validate, open the buffers;
//   2. pose: when the file has animations, the idle clip (IDLE_CLIP_PREFERENCE, else the first
//      animation) is sampled at idle_sample_time of its duration and its tracks overwrite the
//      nodes' local translation, rotation and scale; without animations the rest pose is kept;
//   3. world matrices, each node's computed once (parent world × T·R·S, walked without
//      recursion), and each skin's joint matrices (joint world × inverse bind matrix);
//   4. textures prepared once (meshes using one image share its ModelTexture);
//   5. every mesh node in node order, every TRIANGLES primitive in order, minus the parts and
//      materials the filters drop (model_filters.h): attributes read with their defaults,
//      material mapped (model_materials.h), vertices baked:
//        skinned (the node's skin has joint matrices): M = Σ (w / Σw) · J[min(joint, count - 1)]
//          over the weights above 0, or the node's world matrix when Σw ≤ 1e-6; normal M₃ₓ₃ · n;
//        static: M = the node's world matrix, normal by its inverse transpose (zero when M has
//          no inverse), and the second and third index of each triangle swapped when det M < 0;
//      normals then normalised, (0, 0, 0) when zero or not finite;
//   6. grounding: the lowest y of the model goes to 0, all positions × 0.0254 first when the
//      model is taller than HEIGHT_IN_INCHES_THRESHOLD (the file is in inches).
//
// Errors (as texts, never thrown): "Failed importing GLB {path}: {reason}" when the file cannot
// be read, parsed or validated, or its buffers opened, and when the baked model would hold more
// than kMaxConvertedVertices vertices or kMaxConvertedIndices indices; "No renderable geometry
// in {path}" when no mesh is left. Everything else unusable is skipped: animation channels that
// cannot be read, primitives of other modes or without positions, unreadable optional
// attributes (defaults), unreachable inverse bind matrices (identity), triangles with an index
// past the vertex count. Pure; runs on any thread (callers use a blocking worker).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/mat4.h"
#include "src/core/result.h"
#include "src/gltf/gltf_budget.h"
#include "src/replays/models_cache/model_records.h"

namespace tinygltf {
class Node;
}

namespace vv {

// Model units: a model or rig taller than this is in inches.
inline constexpr float HEIGHT_IN_INCHES_THRESHOLD = 150.0f;
inline constexpr float kInchesToMetres = 0.0254f;

// Clip names tried in order, each against every animation's whole name, ASCII case-insensitive.
inline constexpr std::array<std::string_view, 6> IDLE_CLIP_PREFERENCE{
    "primary_stand_idle", "out_of_combat_stand_idle", "outofcombat_stand_idle", "idle", "ui_hero_select", "ui_pose"};

// Caps on the baked result; a model cache file of that size is still within the reader's cap.
inline constexpr size_t kMaxConvertedVertices = size_t{1} << 22;
inline constexpr size_t kMaxConvertedIndices = size_t{1} << 23;

// The animation to pose with: the first whose name equals the first preference that any
// animation matches; else animation 0; none without animations. Unnamed ones ("") never match.
std::optional<size_t> choose_idle_clip(std::span<const std::string> animation_names);

// Vertex lists of `stride` floats a vertex, position first: the lowest y over all of them (NaN
// ignored) goes to 0, all positions × kInchesToMetres first when the highest is more than
// HEIGHT_IN_INCHES_THRESHOLD above it; nothing changes unless both are finite.
void ground_vertex_lists(std::span<std::vector<float>* const> lists, size_t stride);

// min(0.15 × duration, 0.25) seconds when the duration is above 0.001, else 0.
float idle_sample_time(float duration);

enum class PoseProperty : uint8_t { Translation, Rotation, Scale };

// One usable channel of the idle clip. Rotation keys are unit quaternions (x, y, z, w).
struct PoseTrack {
  uint32_t node = 0;
  PoseProperty property = PoseProperty::Translation;
  std::vector<float> times;   // seconds
  std::vector<float> values;  // 3 floats per key (translation, scale) or 4 (rotation)

  size_t width() const { return property == PoseProperty::Rotation ? 4 : 3; }
  // Keys that have both a time and a value.
  size_t key_count() const { return std::min(times.size(), values.size() / width()); }
};

// The track's value at t (translation and scale in x, y, z; w unused): the first key's value
// up to its time, the last key's from its time on, else the two keys around t (binary search)
// blended linearly, rotations along the shorter arc (slerp_shortest) and renormalised. Needs
// key_count() > 0.
Vec4f sample_pose_track(const PoseTrack& track, float t);

// Spherical blend from a to b by f along the shorter arc (b negated when the dot product is
// negative); a normalised linear blend when |dot| > 1 - 2^-23.
Vec4f slerp_shortest(const Vec4f& a, const Vec4f& b, float f);

// q / |q| when its squared length is above 1e-8, else the identity (0, 0, 0, 1).
Vec4f normalize_rotation(const Vec4f& q);

// A node matrix as translation, rotation and scale (a mirroring matrix negates the x scale).
struct NodeTransform {
  Vec3f translation{0, 0, 0};
  Vec4f rotation{0, 0, 0, 1};
  Vec3f scale{1, 1, 1};
};
NodeTransform decompose_matrix(const Mat4& m);
// A node's rest transform: its `matrix` decomposed, else its translation, rotation
// (normalize_rotation) and scale with glTF's defaults.
NodeTransform gltf_node_rest_transform(const tinygltf::Node& node);

// `budget`: what reading the file may take (gltf_budget.h); a file over it, or whose base-colour
// images decode to more than kModelGltfImageBudget, fails as "Failed importing GLB {path}: {reason}".
Result<CachedModel> convert_gltf_model(const std::filesystem::path& path,
                                       const gltf::GltfBudget& budget = gltf::kModelGltfBudget);

}  // namespace vv
