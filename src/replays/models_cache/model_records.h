#pragma once
// Models of the 3D replay view.
//
// CachedModel is every non-hero model (NPCs, neutrals, soul orbs, world props, ability objects):
// static meshes already in model space (metres, +Y up, standing on y = 0 unless a builder says
// otherwise), each with its material and an optional shared base-colour texture. It comes from
// a glTF conversion, a placeholder builder or a VTMD0004 cache file (model_cache_file.h) and
// goes to the renderer's upload.
//
// HeroStaticModel is a hero posed in its idle stance, as kept in a VTMD0003 file: 8-float
// vertices and no alpha fields.
//
// Textures are shared, immutable RGBA8 images. Meshes that use one decoded image hold the same
// pointer, and the cache writers key their texture tables on that identity, not on content.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "src/platform/gui_context.h"

namespace vv {

// 8-bit RGBA, rows from the top, width × height × 4 bytes; never changed once shared.
using ModelTexture = std::shared_ptr<const platform::RgbaImage>;

// Floats per vertex: position x y z, normal x y z, texture u v, colour r g b a (0..1).
inline constexpr size_t kModelVertexFloats = 12;
// Floats per vertex of a HeroStaticModel mesh: position, normal, texture u v.
inline constexpr size_t kHeroStaticVertexFloats = 8;

// ModelMesh::alpha_mode values.
inline constexpr uint8_t kAlphaOpaque = 0;
inline constexpr uint8_t kAlphaMask = 1;   // alpha test against alpha_cutoff
inline constexpr uint8_t kAlphaBlend = 2;

// Producers keep: vertices.size() a multiple of 12, every index below the vertex count, three
// indices per triangle, alpha_mode 0, 1 or 2. The cache readers drop triangles that break the
// index rule.
struct ModelMesh {
  std::vector<float> vertices;
  std::vector<uint32_t> indices;  // triangle list
  std::array<float, 4> base_color{1.0f, 1.0f, 1.0f, 1.0f};
  ModelTexture texture;  // none: untextured
  float metallic = 0.0f;   // carried, not drawn
  float roughness = 1.0f;  // carried, not drawn
  float alpha_cutoff = 0.5f;
  bool double_sided = false;  // drawn without back-face culling
  uint8_t alpha_mode = kAlphaOpaque;

  size_t vertex_count() const { return vertices.size() / kModelVertexFloats; }
};

struct CachedModel {
  std::vector<ModelMesh> meshes;  // in drawing order; empty means no model
};

// One mesh of a hero's static model.
struct ModelMeshV1 {
  std::vector<float> vertices;  // 8 floats per vertex
  std::vector<uint32_t> indices;
  std::array<float, 4> base_color{1.0f, 1.0f, 1.0f, 1.0f};
  ModelTexture texture;
  // A further image the studio's posed meshes carry; never stored in a VTMD0003 file, so a
  // model read from one has none.
  ModelTexture second_texture;
  float metallic = 0.0f;
  float roughness = 1.0f;

  size_t vertex_count() const { return vertices.size() / kHeroStaticVertexFloats; }
};

struct HeroStaticModel {
  std::vector<ModelMeshV1> meshes;
};

// A hero's animated model for the replay view (rig_build.h builds it from the hero's glTF
// export, rig_cache_file.h keeps it in a .vtrg file). Never changed once built.
//
// Invariants of a built rig (a rig read from a cache file is checked to the same): parents,
// skin joints, mesh nodes, joint slots, rider joints and channel joints are below the joint
// count; a mesh's skin is below the skin count; vertex joints are below its skin's joint count
// (0 for a rigid mesh); indices are whole triangles below the vertex count; motion slots are
// below the clip count and every clip is named by some slot.
struct RigJoint {
  std::string name;  // the node's name as in the file, or empty
  std::optional<uint32_t> parent;
  std::array<float, 3> translation{0, 0, 0};
  std::array<float, 4> rotation{0, 0, 0, 1};  // x, y, z, w; unit length
  std::array<float, 3> scale{1, 1, 1};
};

struct RigSkin {
  std::vector<uint32_t> joints;
  // Column-major, paired with `joints` by position; consumers use the shorter length.
  std::vector<std::array<float, 16>> inverse_binds;
};

// Also the GPU vertex layout.
struct SkinnedVertex {
  float position[3];
  float normal[3];
  float uv[2];
  float color[4];
  uint16_t joints[4];  // positions in the skin's joint list
  float weights[4];
};
static_assert(sizeof(SkinnedVertex) == 72);
static_assert(std::is_standard_layout_v<SkinnedVertex> && std::is_trivially_copyable_v<SkinnedVertex>);

struct SkinnedMesh {
  uint32_t node = 0;            // joint that carries the mesh (a rigid mesh follows it)
  std::optional<uint32_t> skin;  // set only for a skin with at least one joint
  std::array<float, 4> base_color{1.0f, 1.0f, 1.0f, 1.0f};
  float metallic = 0.0f;
  float roughness = 1.0f;
  uint8_t alpha_mode = kAlphaOpaque;
  float alpha_cutoff = 0.5f;
  bool double_sided = false;
  ModelTexture texture;  // shared between meshes of one image
  std::vector<SkinnedVertex> vertices;
  std::vector<uint32_t> indices;  // triangle list
};

// An empty track leaves the property at the joint's rest value.
template <size_t N>
struct KeyTrack {
  std::vector<float> times;  // seconds, as in the source
  std::vector<std::array<float, N>> values;  // one per time
};

struct RigChannel {
  uint32_t joint = 0;
  KeyTrack<3> translation;
  KeyTrack<4> rotation;  // x, y, z, w
  KeyTrack<3> scale;
};

inline constexpr float MIN_CLIP_DURATION = 0.01f;

struct RigClip {
  std::string name;  // lower case, unique within the rig
  float duration = MIN_CLIP_DURATION;
  bool is_aim = false;  // name begins with "aim_"
  std::vector<RigChannel> channels;  // ascending by joint, at most one per joint
};

inline constexpr size_t JOINT_SLOT_COUNT = 22;
inline constexpr size_t MOTION_SLOT_COUNT = 35;

struct AnimatedRig {
  uint32_t hero_id = 0;
  float reserved = 0.0f;
  std::vector<RigJoint> joints;  // joint index = glTF node index
  std::vector<RigSkin> skins;
  std::vector<SkinnedMesh> meshes;
  std::array<std::optional<uint32_t>, JOINT_SLOT_COUNT> joint_slots{};
  std::vector<uint32_t> rider_joints;
  std::array<std::optional<uint16_t>, MOTION_SLOT_COUNT> motion_slots{};
  std::vector<RigClip> clips;
};

}  // namespace vv
