#pragma once
// The studio's records: a loaded skinned hero model, the pose request that poses it, the static
// meshes that posing and the stage loader produce.
// glTF conventions: metres, +Y up, column-major matrices, quaternions x, y, z, w.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/platform/gui_context.h"
#include "src/replays/models_cache/model_records.h"

namespace vv {

// One decoded 8-bit RGBA image, shared by every mesh that uses it.
using SharedTexture = std::shared_ptr<const platform::RgbaImage>;

// One static mesh as the studio viewport uploads it.
struct StudioMesh {
  std::vector<float> vertices;  // 8 per vertex: position, normal, texture coordinate
  std::vector<uint32_t> indices;
  std::array<float, 4> base_color{1.0f, 1.0f, 1.0f, 1.0f};
  SharedTexture base_color_texture;  // empty: none
  SharedTexture normal_texture;      // empty: none
  float metallic = 1.0f;
  float roughness = 1.0f;
};

// Makes the record that holds it move-only, keeping it an aggregate.
struct MoveOnlyMark {
  MoveOnlyMark() = default;
  MoveOnlyMark(MoveOnlyMark&&) = default;
  MoveOnlyMark& operator=(MoveOnlyMark&&) = default;
  MoveOnlyMark(const MoveOnlyMark&) = delete;
  MoveOnlyMark& operator=(const MoveOnlyMark&) = delete;
};

// A loaded stage chunk in its world space. Move-only: its extras are found again by the
// identity of the meshes' storage, which a copy would not keep.
struct StageChunk {
  std::vector<StudioMesh> meshes;
  std::optional<platform::RgbaImage> sky;
  [[no_unique_address]] MoveOnlyMark move_only{};
};

// One node of the hierarchy in its rest pose.
struct RigNode {
  std::optional<uint32_t> parent;
  std::array<float, 4> rotation{0.0f, 0.0f, 0.0f, 1.0f};
  std::string name;
  std::array<float, 3> translation{0.0f, 0.0f, 0.0f};
  std::array<float, 3> scale{1.0f, 1.0f, 1.0f};
};

struct HeroMorphTarget {
  std::string name;
  std::vector<std::array<float, 3>> position_deltas;
  std::vector<std::array<float, 3>> normal_deltas;
};

// One drawable triangle primitive of one node, its data as read.
struct HeroMeshPart {
  std::optional<uint32_t> skin;
  uint32_t node = 0;
  std::vector<std::array<float, 3>> positions;
  std::vector<std::array<float, 3>> normals;
  std::vector<std::array<float, 2>> uvs;
  std::vector<std::array<uint16_t, 4>> joints;
  std::vector<std::array<float, 4>> weights;
  std::vector<uint32_t> indices;
  std::vector<HeroMorphTarget> morph_targets;
  std::optional<std::string> prop_kind;
  std::array<float, 4> base_color{1.0f, 1.0f, 1.0f, 1.0f};
  float metallic = 1.0f;
  float roughness = 1.0f;
  SharedTexture base_color_texture;
  SharedTexture normal_texture;
};

enum class HeroChannelPath : uint8_t { Translation, Rotation, Scale };

// One animated property of one node; translation and scale use the first three of each value.
struct HeroChannel {
  HeroChannelPath path = HeroChannelPath::Translation;
  std::vector<float> times;
  std::vector<std::array<float, 4>> values;
};

struct HeroClip {
  std::string name;
  std::map<uint32_t, std::vector<HeroChannel>> channels;  // by node index
  float duration = 0.0f;
};

// Bone names sorted into body regions, each list in the order met.
struct BoneClassLists {
  std::vector<std::string> core;
  std::vector<std::string> left_arm;
  std::vector<std::string> right_arm;
  std::vector<std::string> left_fingers;
  std::vector<std::string> right_fingers;
  std::vector<std::string> left_leg;
  std::vector<std::string> right_leg;
  std::vector<std::string> face;
  std::vector<std::string> other;
};

// A skinned hero model as loaded from its glTF file; `skins` share the rig cache's skin record.
struct LoadedHeroModel {
  std::string hero_key;
  std::vector<RigNode> nodes;
  std::vector<RigSkin> skins;
  std::vector<HeroMeshPart> meshes;
  std::vector<HeroClip> clips;
  BoneClassLists bone_classes;
  std::vector<std::string> morph_names;
  std::string preferred_clip_name;
  float preferred_clip_duration = 0.0f;
  bool has_face_expressions = false;
  std::map<std::string, uint32_t> node_by_name;  // key: ASCII-lower-cased node name
  float head_height = 1.55f;
  float chest_height = 1.22f;
};

inline constexpr uint8_t kNoHandPose = 255;

// A pose request; angles in degrees.
struct HeroPose {
  std::optional<std::string> clip_name;
  float time = 0.0f;
  bool animate = false;
  bool aim_eyes = false;
  uint8_t left_hand_pose = kNoHandPose;  // 0-7, or kNoHandPose
  uint8_t right_hand_pose = kNoHandPose;
  std::map<std::string, std::array<float, 3>> bone_rotation_offsets;
  std::map<std::string, std::array<float, 3>> bone_translation_offsets;
  std::map<std::string, float> morph_weights;
  float eye_yaw_deg = 0.0f;
  float eye_pitch_deg = 0.0f;
  float yaw_deg = 0.0f;
  std::array<float, 3> position{0.0f, 0.0f, 0.0f};
  std::vector<std::string> prop_toggles;
};

}  // namespace vv
