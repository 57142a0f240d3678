/*
 * Loads a skinned hero from a glTF file into one model: nodes, skins, textures, mesh parts,
 * generated expressions, clips and bone classes. The order in load_skinned_hero_gltf matters: rest
 * matrices need the nodes, parts check their skin index against the skins already read, and
 * expressions are added to finished parts. Reads draw on a budget held in the file object, and the
 * helpers mostly answer a failed read by skipping or filling in, so the loader asks for the
 * budget's status after the parts and again after the clips.
 */
#include "src/studio/rig/hero_loader.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "src/core/atomic_file.h"
#include "src/core/text.h"
#include "src/gltf/gltf_accessors.h"
#include "src/gltf/gltf_nodes.h"
#include "src/gltf/gltf_uri.h"
#include "src/replays/models_cache/gltf_model_import.h"
#include "src/studio/rig/clip_sampling.h"
#include "src/studio/rig/face_expressions.h"
#include "src/studio/rig/rig_quat.h"
#include "src/studio/rig/studio_gltf.h"
#include "src/studio/rig/texture_prep.h"

namespace vv {
namespace {

using rig::quat_unit_or_identity;

namespace fs = std::filesystem;

constexpr uint32_t kHeroTextureLimit = 512;
constexpr int kTriangles = TINYGLTF_MODE_TRIANGLES;

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

std::vector<RigNode> read_nodes(const tinygltf::Model& model, std::map<std::string, uint32_t>& by_name) {
  const auto parents = gltf::gltf_node_parents(model);
  std::vector<RigNode> nodes(model.nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    const tinygltf::Node& src = model.nodes[i];
    RigNode& node = nodes[i];
    node = rig_node_from_gltf(src);
    node.parent = parents[i];
    // An unnamed node gets its index as a name, such as node_3, so that it can still be looked up.
    node.name = src.name.empty() ? fmt::format("node_{}", i) : src.name;
    // When two nodes have the same name apart from case, the later one wins the lookup entry; both
    // stay in the list.
    by_name[ascii_lower(node.name)] = static_cast<uint32_t>(i);
  }
  return nodes;
}

std::vector<RigSkin> read_skins(GltfModelFile& file) {
  const tinygltf::Model& model = file.doc.model;
  std::vector<RigSkin> skins;
  for (const tinygltf::Skin& src : model.skins) {
    RigSkin skin;
    for (int j : src.joints)
      if (j >= 0 && static_cast<size_t>(j) < model.nodes.size()) skin.joints.push_back(static_cast<uint32_t>(j));
    const int a = src.inverseBindMatrices;
    if (a >= 0 && model.accessors[static_cast<size_t>(a)].type == TINYGLTF_TYPE_MAT4)
      if (auto values = gltf::read_float_accessor(file.doc, file.files, static_cast<size_t>(a))) {
        // Only whole matrices are taken: 40 floats give two, and the last 8 are dropped.
        for (size_t k = 0; k + 16 <= values->size(); k += 16) {
          std::array<float, 16> m;
          std::copy_n(values->begin() + static_cast<std::ptrdiff_t>(k), 16, m.begin());
          skin.inverse_binds.push_back(m);
        }
      }
    // glTF defines missing inverse bind matrices as identity. The same default covers an accessor
    // of another type and one that could not be read.
    if (skin.inverse_binds.empty()) skin.inverse_binds.assign(skin.joints.size(), kIdentityMat4);
    skins.push_back(std::move(skin));
  }
  return skins;
}

// Image indices of one material; a member is empty when the material has no such texture.
struct MaterialImages {
  std::optional<size_t> base_color, normal;
};

MaterialImages material_images(const tinygltf::Model& model, int material) {
  if (material < 0 || static_cast<size_t>(material) >= model.materials.size()) return {};
  const auto& m = model.materials[static_cast<size_t>(material)];
  return {gltf_texture_image(model, m.pbrMetallicRoughness.baseColorTexture.index),
          gltf_texture_image(model, m.normalTexture.index)};
}

Result<std::vector<SharedTexture>> prepare_textures(GltfModelFile& file) {
  const tinygltf::Model& model = file.doc.model;
  // An image starts at 0 and is raised to the hero limit once a triangle primitive of a mesh
  // placed by some node uses it as base colour or normal map. Images used in no such way keep 0.
  std::vector<uint32_t> limits(model.images.size(), 0);
  for (const auto& node : model.nodes) {
    if (node.mesh < 0) continue;
    for (const auto& p : model.meshes[static_cast<size_t>(node.mesh)].primitives) {
      if (p.mode != kTriangles) continue;
      const MaterialImages used = material_images(model, p.material);
      for (const auto& i : {used.base_color, used.normal})
        if (i) limits[*i] = std::max(limits[*i], kHeroTextureLimit);
    }
  }
  return prepare_studio_textures(file, limits);
}

// glTF has no field of its own for morph target names; by convention they sit in the mesh extras.
// Without a usable array the list is empty and read_parts makes up names.
std::vector<std::string> target_names(const tinygltf::Mesh& mesh) {
  std::vector<std::string> out;
  if (!mesh.extras.IsObject() || !mesh.extras.Has("targetNames")) return out;
  const tinygltf::Value& names = mesh.extras.Get("targetNames");
  if (!names.IsArray()) return out;
  for (size_t k = 0; k < names.ArrayLen(); ++k)
    if (names.Get(static_cast<int>(k)).IsString()) out.push_back(names.Get(static_cast<int>(k)).Get<std::string>());
  return out;
}

std::vector<Vec3f> morph_deltas(GltfModelFile& file, const std::map<std::string, int>& target, const char* name,
                                size_t n) {
  std::vector<Vec3f> out;
  // Every target holds n deltas, read or not: a refusal leaves it empty and fails the file.
  if (!file.files.budget.take_bytes(uint64_t{n} * sizeof(Vec3f))) return out;
  if (const auto it = target.find(name); it != target.end() && it->second >= 0)
    if (auto values = gltf::read_vec3_accessor(file.doc, file.files, static_cast<size_t>(it->second)))
      out = std::move(*values);
  // Brings the list to one delta per vertex: an absent or unreadable attribute gives n zeros, a
  // short one is padded with zeros and a long one is cut.
  out.resize(n, Vec3f{0, 0, 0});
  return out;
}

void read_parts(GltfModelFile& file, const std::vector<SharedTexture>& textures, LoadedHeroModel& out) {
  const tinygltf::Model& model = file.doc.model;
  std::vector<std::string> all_names;
  // Only meshes placed by a node are considered, since an unplaced one produces no part and cannot
  // stand in for a skipped variant.
  for (const auto& node : model.nodes)
    if (node.mesh >= 0) all_names.push_back(ascii_lower(model.meshes[static_cast<size_t>(node.mesh)].name));
  // These flags decide which duplicate variants may be skipped. A variant is dropped only when the
  // file also holds a mesh to show instead: a file with nothing but hero_picker meshes keeps them
  // all. They must be complete before the loop below, since the replacement may come later in the
  // node order.
  bool some_not_picker = false, some_facedef = false, some_plain = false;
  for (const std::string& n : all_names) {
    some_not_picker = some_not_picker || !contains(n, "hero_picker");
    some_facedef = some_facedef || contains(n, "_head_facedef");
    // Props do not count as plain: a body named "_with_knees" next to nothing but a weapon mesh
    // must still be loaded.
    some_plain = some_plain || (!contains(n, "hero_picker") && !contains(n, "_with_knees") &&
                                !contains(n, "_head_static") && !prop_mesh_kind(n));
  }

  for (size_t node_index = 0; node_index < model.nodes.size(); ++node_index) {
    const tinygltf::Node& node = model.nodes[node_index];
    if (node.mesh < 0) continue;
    const tinygltf::Mesh& mesh = model.meshes[static_cast<size_t>(node.mesh)];
    const std::string name = ascii_lower(mesh.name);
    if ((some_not_picker && contains(name, "hero_picker")) || (some_facedef && contains(name, "_head_static")) ||
        (some_plain && contains(name, "_with_knees")))
      continue;
    const auto kind = prop_mesh_kind(mesh.name);
    const auto names = target_names(mesh);
    for (const tinygltf::Primitive& p : mesh.primitives) {
      if (p.mode != kTriangles) continue;
      auto attrs = read_primitive_attributes(file, p, true);
      // A primitive whose attributes cannot be read is left out, and the rest of the mesh is still
      // loaded.
      if (!attrs) continue;
      const size_t n = attrs->positions.size();
      HeroMeshPart part;
      // A part without a valid skin stays unskinned, and add_face_expressions passes over it.
      if (node.skin >= 0 && static_cast<size_t>(node.skin) < out.skins.size()) part.skin = static_cast<uint32_t>(node.skin);
      part.node = static_cast<uint32_t>(node_index);
      part.positions = std::move(attrs->positions);
      part.normals = std::move(attrs->normals);
      part.uvs = std::move(attrs->texcoords);
      part.joints = std::move(attrs->joints);
      part.weights = std::move(attrs->weights);
      part.indices = std::move(attrs->indices);
      part.prop_kind = kind;

      const ModelMaterialSource material = model_material_source(model, p.material);
      part.base_color = material.base_color_factor;
      part.metallic = material.metallic_factor;
      part.roughness = material.roughness_factor;
      const MaterialImages used = material_images(model, p.material);
      // The texture list is indexed by image, so the index from the material can be used directly.
      if (used.base_color && *used.base_color < textures.size()) part.base_color_texture = textures[*used.base_color];
      if (used.normal && *used.normal < textures.size()) part.normal_texture = textures[*used.normal];

      for (size_t k = 0; k < p.targets.size(); ++k) {
        HeroMorphTarget target;
        // Targets beyond the list of names are called by their index: with two names, the third
        // target becomes morph_2.
        target.name = k < names.size() ? names[k] : fmt::format("morph_{}", k);
        target.position_deltas = morph_deltas(file, p.targets[k], "POSITION", n);
        target.normal_deltas = morph_deltas(file, p.targets[k], "NORMAL", n);
        // morph_names holds each name once for the whole model, in the order first met, while each
        // part keeps its own targets.
        if (std::find(out.morph_names.begin(), out.morph_names.end(), target.name) == out.morph_names.end())
          out.morph_names.push_back(target.name);
        part.morph_targets.push_back(std::move(target));
      }
      out.meshes.push_back(std::move(part));
    }
  }
}

std::optional<HeroChannelPath> channel_path(const std::string& path) {
  if (path == "translation") return HeroChannelPath::Translation;
  if (path == "rotation") return HeroChannelPath::Rotation;
  if (path == "scale") return HeroChannelPath::Scale;
  return std::nullopt;
}

// The clip of one animation; an empty channel map when nothing is kept.
HeroClip read_clip(GltfModelFile& file, const tinygltf::Animation& anim, size_t node_count) {
  const tinygltf::Model& model = file.doc.model;
  HeroClip clip;
  clip.name = anim.name.empty() ? "clip" : anim.name;
  for (const tinygltf::AnimationChannel& ch : anim.channels) {
    // A channel that cannot be used is skipped on its own, and the other channels of the clip are
    // still read.
    if (ch.target_node < 0 || static_cast<size_t>(ch.target_node) >= node_count) continue;
    if (ch.sampler < 0 || static_cast<size_t>(ch.sampler) >= anim.samplers.size()) continue;
    const tinygltf::AnimationSampler& sampler = anim.samplers[static_cast<size_t>(ch.sampler)];
    if (sampler.input < 0 || sampler.output < 0) continue;
    if (model.accessors[static_cast<size_t>(sampler.input)].type != TINYGLTF_TYPE_SCALAR) continue;
    auto times = gltf::read_float_accessor(file.doc, file.files, static_cast<size_t>(sampler.input));
    if (!times) continue;
    // The duration grows before the path is checked, so channels that are not kept still count:
    // translation keys up to 1.0 s and morph weights up to 1.5 s give a clip of 1.5 s. A NaN end
    // time is ignored.
    if (!times->empty() && !std::isnan(times->back())) clip.duration = std::max(clip.duration, times->back());
    const auto path = channel_path(ch.target_path);
    if (!path) continue;  // morph weights are not kept
    const size_t components = *path == HeroChannelPath::Rotation ? 4 : 3;
    // The output type must fit the path, four components for rotation and three otherwise, or the
    // key arithmetic below would read across values.
    if (gltf::gltf_component_count(model.accessors[static_cast<size_t>(sampler.output)].type) != components)
      continue;
    auto values = gltf::read_float_accessor(file.doc, file.files, static_cast<size_t>(sampler.output));
    if (!values) continue;
    // Cubic splines store in-tangent, value, out-tangent per key: the value is the middle one.
    const bool cubic = sampler.interpolation == "CUBICSPLINE";
    const size_t per_key = cubic ? 3 : 1;
    // For a cubic rotation, 24 floats make 24 / 4 / 3 = 2 keys.
    const size_t keys = values->size() / components / per_key;
    if (keys < times->size()) continue;  // a key without a value
    HeroChannel channel;
    channel.path = *path;
    channel.times = std::move(*times);
    channel.values.reserve(channel.times.size());
    for (size_t k = 0; k < channel.times.size(); ++k) {
      // Key 1 of a cubic rotation starts at float (1 * 3 + 1) * 4 = 16, past the three entries of
      // key 0 and its own in-tangent. The check on keys above keeps this inside the data.
      const float* v = values->data() + (k * per_key + (cubic ? 1 : 0)) * components;
      Vec4f value{v[0], v[1], v[2], components == 4 ? v[3] : 0.0f};
      // Rotations are normalised once here, so that sampling interpolates between unit
      // quaternions.
      if (*path == HeroChannelPath::Rotation) value = quat_unit_or_identity(value);
      channel.values.push_back(value);
    }
    // Channels are grouped by node, so the size of the map is the number of animated nodes;
    // read_hero_clips compares clips by it.
    clip.channels[static_cast<uint32_t>(ch.target_node)].push_back(std::move(channel));
  }
  return clip;
}

bool ends_with(std::string_view s, std::string_view tail) { return s.size() >= tail.size() && s.ends_with(tail); }

bool contains_any(std::string_view s, std::initializer_list<std::string_view> parts) {
  return std::any_of(parts.begin(), parts.end(), [&](std::string_view p) { return contains(s, p); });
}

}  // namespace

// The tests run in order and the first match wins: a name holding both "_weapon" and "_grenade" is
// a weapon. Case is ignored, and a mesh without any of the markers is not a prop.
std::optional<std::string> prop_mesh_kind(std::string_view mesh_name) {
  const std::string l = ascii_lower(mesh_name);
  if (contains(l, "_leech_jar")) return "leech_jar";
  if (contains_any(l, {"_flask", "_vial", "_bottle"})) return "flask";
  if (contains(l, "_weapon")) return "weapon";
  if (contains_any(l, {"_grenade", "_projectile"})) return "ability_prop";
  return std::nullopt;
}

HeroClipSet read_hero_clips(GltfModelFile& file, size_t node_count) {
  HeroClipSet out;
  for (const tinygltf::Animation& anim : file.doc.model.animations) {
    HeroClip clip = read_clip(file, anim, node_count);
    // A clip with no usable channel would hold the rest pose, so it is not listed.
    if (clip.channels.empty()) continue;
    const std::string lower = ascii_lower(clip.name);
    const auto same = std::find_if(out.clips.begin(), out.clips.end(),
                                   [&](const HeroClip& kept) { return ascii_lower(kept.name) == lower; });
    // Of clips whose names differ only in case, the one animating more nodes is kept, and a tie
    // keeps the earlier one. If "Idle" moves 40 nodes and a later "idle" 55, the later clip takes
    // over the same place in the list.
    if (same == out.clips.end())
      out.clips.push_back(std::move(clip));
    else if (same->channels.size() < clip.channels.size())
      *same = std::move(clip);
  }
  if (!out.clips.empty()) {
    // The first clip with this text anywhere in its name is preferred; without one, the first clip
    // in the list is.
    const auto preferred = std::find_if(out.clips.begin(), out.clips.end(), [](const HeroClip& c) {
      return contains(ascii_lower(c.name), "ui_hero_select");
    });
    const HeroClip& chosen = preferred == out.clips.end() ? out.clips.front() : *preferred;
    out.preferred_name = chosen.name;
    out.preferred_duration = chosen.duration;
  }
  return out;
}

// Sorts bones into body groups by name. The distinct joint names of all skins are used, or all
// node names when no skin has a usable joint, so helper nodes outside the skins normally stay out.
BoneClassLists classify_bone_names(std::span<const RigNode> nodes, std::span<const RigSkin> skins) {
  std::vector<std::string> source;
  for (const RigSkin& skin : skins)
    for (uint32_t j : skin.joints)
      if (j < nodes.size() && std::find(source.begin(), source.end(), nodes[j].name) == source.end())
        source.push_back(nodes[j].name);
  if (source.empty())
    for (const RigNode& node : nodes) source.push_back(node.name);

  BoneClassLists out;
  for (const std::string& name : source) {
    const std::string l = ascii_lower(name);
    const bool left = ends_with(l, "_l"), right = ends_with(l, "_r");
    std::vector<std::string>* list = &out.other;
    // End, twist and helper bones are left out of every list. This comes first because a name such
    // as arm_upper_l_twist would otherwise match a body group or land in other.
    if (l.size() >= 4 && l.ends_with("_end")) continue;
    if (contains_any(l, {"_twist", "_hlp_", "helper", "iktarget"})) continue;
    // The order of the tests decides where mixed names go. Fingers come before arms, so
    // hand_finger_0_l counts as a finger, and the face words come before the core ones. An arm or
    // leg name without an _l or _r ending falls through to other.
    if (contains_any(l, {"finger_", "thumb_"}))
      list = left ? &out.left_fingers : right ? &out.right_fingers : &out.other;
    else if (contains_any(l, {"eye_", "jaw", "mouth", "brow", "lip", "cheek", "lid", "bag_"}))
      list = &out.face;
    else if (l == "pelvis" || l.starts_with("spine") || l.starts_with("neck") || l == "head")
      list = &out.core;
    else if (contains_any(l, {"clavicle", "arm_", "hand_"}) && (left || right))
      list = left ? &out.left_arm : &out.right_arm;
    else if (contains_any(l, {"leg_", "ankle", "ball"}) && (left || right))
      list = left ? &out.left_leg : &out.right_leg;
    list->push_back(name);
  }
  return out;
}

Result<LoadedHeroModel> load_skinned_hero_gltf(const fs::path& model_path, const std::string& hero_key,
                                               const gltf::GltfBudget& budget) {
  // Gives every failure the same wording with the path, whichever step it came from.
  auto import_failed = [&](const std::string& reason) {
    return fail(fmt::format("Failed importing glTF {}: {}", utf8_lossy(model_path.native()), reason));
  };
  auto file = import_studio_gltf(model_path, budget);
  if (!file) return import_failed(file.error());

  LoadedHeroModel out;
  out.nodes = read_nodes(file->doc.model, out.node_by_name);
  out.skins = read_skins(*file);
  // One matrix per node, in node order, so indices from node_by_name are valid in it. It is used
  // for the face anchors and for the heights at the end.
  const std::vector<Mat4> rest = rig_rest_transforms(out.nodes);
  const auto textures = prepare_textures(*file);
  if (!textures) return import_failed(textures.error());
  read_parts(*file, *textures, out);
  // read_parts returns nothing, so running out of budget shows only in this status. Without the
  // check, a model with missing parts or empty morph deltas would pass as complete.
  if (auto ok = file->files.budget.status(); !ok) return import_failed(ok.error());
  // Runs after the file's own morph targets are read, so those keep their place in morph_names and
  // win over a generated one of the same name.
  add_face_expressions(out, rest);
  HeroClipSet clips = read_hero_clips(*file, out.nodes.size());
  if (auto ok = file->files.budget.status(); !ok) return import_failed(ok.error());
  out.clips = std::move(clips.clips);
  out.bone_classes = classify_bone_names(out.nodes, out.skins);
  out.preferred_clip_name = std::move(clips.preferred_name);
  out.preferred_clip_duration = clips.preferred_duration;

  auto rest_y = [&](const char* name) -> std::optional<float> {
    const auto it = out.node_by_name.find(name);
    if (it == out.node_by_name.end()) return std::nullopt;
    // Element 13 is the y translation, as the matrices keep their translation in elements 12 to
    // 14.
    return rest[it->second][13];
  };
  out.head_height = rest_y("head").value_or(1.55f);
  // The chest is taken from spine_2, then spine_1, and only then from the fixed height.
  out.chest_height = rest_y("spine_2").value_or(rest_y("spine_1").value_or(1.22f));
  out.hero_key = hero_key;
  return out;
}

}  // namespace vv
