// Sections:
//   Slot names
//   Reading the model
//   Slot matching
//   Building the rig

#include "src/replays/models_cache/rig_build.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "src/core/text.h"
#include "src/gltf/gltf_accessors.h"
#include "src/gltf/gltf_nodes.h"
#include "src/replays/models_cache/gltf_model_convert.h"
#include "src/replays/models_cache/gltf_model_import.h"
#include "src/replays/models_cache/model_filters.h"
#include "src/replays/models_cache/model_materials.h"

namespace vv {

// ---- Slot names ----

const std::array<std::vector<std::string_view>, JOINT_SLOT_COUNT> JOINT_SLOT_NAMES{{
    {"root_motion"},
    {"pelvis", "bip01_pelvis"},
    {"spine_0", "spine0", "spine"},
    {"spine_1", "spine1"},
    {"spine_2", "spine2"},
    {"spine_3", "spine3"},
    {"neck_0", "neck0", "neck"},
    {"head"},
    {"clavicle_l"},
    {"clavicle_r"},
    {"arm_upper_l", "upperarm_l"},
    {"arm_upper_r", "upperarm_r"},
    {"arm_lower_l", "forearm_l"},
    {"arm_lower_r", "forearm_r"},
    {"hand_l"},
    {"hand_r"},
    {"leg_upper_l", "thigh_l"},
    {"leg_upper_r", "thigh_r"},
    {"leg_lower_l", "calf_l"},
    {"leg_lower_r", "calf_r"},
    {"ankle_l", "foot_l"},
    {"ankle_r", "foot_r"},
}};

namespace {

using Names = std::vector<std::string>;

// Puts the direction into each pattern and keeps the order of the patterns, which is the order of
// preference. "weapon_run_{}" with "n" gives "weapon_run_n". The patterns are only known at run
// time here, so a malformed one would throw instead of failing to compile.
Names directed(std::initializer_list<std::string_view> formats, std::string_view d) {
  Names out;
  for (std::string_view f : formats) out.push_back(fmt::format(fmt::runtime(f), d));
  return out;
}

// Index k holds the clip names that can fill motion slot k, the best first; find_motion_slots
// takes the first one the model has. The names must be in lower case without a folder, as
// clip_name_of makes them. A name may stand under several slots, which then share one clip.
std::array<Names, MOTION_SLOT_COUNT> make_motion_slot_names() {
  std::array<Names, MOTION_SLOT_COUNT> s;
  s[0] = {"weapon_stand_idle", "out_of_combat_stand_idle", "outofcombat_stand_idle", "primary_stand_idle",
          "stand_idle", "idle_01", "idle", "ui_hero_select"};
  // Fills the slots from 1 up to the fixed slot 9, so there is room for eight directions; a ninth
  // would be overwritten by the jump names below.
  for (size_t i = 0; i < RUN_DIRECTIONS.size(); ++i)
    s[1 + i] = directed({"weapon_run_{}", "out_of_combat_run_{}", "item_run_{}"}, RUN_DIRECTIONS[i]);
  // Added at the end, so these plain names serve only when none of the directed ones is there.
  s[1].insert(s[1].end(), {"primary_run_n", "run_n"});
  s[9] = {"jump_ground", "jump_forced"};
  s[10] = {"jump_air", "jump_forced", "jump_ground"};
  s[11] = {"dash_ground", "ground_dash", "jump_dash"};
  s[12] = {"dash_air_forward", "dash_ground", "ground_dash"};
  s[13] = {"dash_air_back", "dash_air_backward"};
  s[14] = {"dash_air_left"};
  s[15] = {"dash_air_right"};
  s[16] = {"wall_attach_forward"};
  s[17] = {"wall_attach_left"};
  s[18] = {"wall_attach_right"};
  s[19] = {"weapon_crouch_idle", "out_of_combat_crouch_idle", "crouch_idle", "item_crouch_idle", "item_idle_crouch"};
  // Likewise limited to four directions, slots 20 to 23, because slot 24 is assigned afterwards.
  for (size_t i = 0; i < CROUCH_DIRECTIONS.size(); ++i)
    s[20 + i] = directed({"weapon_crouch_run_{}", "out_of_combat_crouch_walk_{}", "out_of_combat_crouch_run_{}",
                          "item_crouch_run_{}"},
                         CROUCH_DIRECTIONS[i]);
  s[24] = {"aim_weapon_idle", "aim_weapon_idle_center"};
  s[25] = {"aim_weapon_idle_up", "aim_weapon_idle_high"};
  s[26] = {"aim_weapon_idle_down", "aim_weapon_idle_low"};
  s[27] = {"melee_quick_1", "melee_combo_hit_one", "melee_hit", "melee_in_air_hit"};
  s[28] = {"melee_quick_2", "melee_combo_hit_two", "melee_quick_1", "melee_hit"};
  s[29] = {"melee_dash", "melee_in_air_dash", "melee_start", "melee_in_air_start"};
  s[30] = {"melee_hit", "melee_in_air_hit", "melee_combo_hit_two", "melee_quick_2"};
  // The mantle slots fall back to neighbouring heights when their own is missing, and at each
  // height the "primary_" clip is preferred.
  s[31] = {"primary_mantle_32", "mantle_32", "primary_mantle_64", "mantle_64"};
  s[32] = {"primary_mantle_64", "mantle_64", "primary_mantle_96", "mantle_96", "primary_mantle_32", "mantle_32"};
  s[33] = {"primary_mantle_96", "mantle_96", "primary_mantle_64", "mantle_64", "primary_mantle_128", "mantle_128"};
  s[34] = {"primary_mantle_128", "mantle_128", "primary_mantle_96", "mantle_96", "primary_mantle_64", "mantle_64"};
  return s;
}

// The first part of the rank in find_joint_by_names, where the lower number wins: a "baba_" joint
// is taken before a "rider_" one, and both before a joint with some other prefix.
int prefix_class(std::string_view name) {
  if (name.starts_with("baba_")) return 0;
  if (name.size() >= 6 && name.starts_with("rider_")) return 1;
  return 2;
}

// ---- Reading the model ----

bool is_float_accessor(const tinygltf::Model& model, int a, int type) {
  if (a < 0 || static_cast<size_t>(a) >= model.accessors.size()) return false;
  const auto& acc = model.accessors[static_cast<size_t>(a)];
  return acc.type == type && acc.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT;
}

// Looser than is_float_accessor because glTF also allows rotations stored as normalised integers.
// Only the unsigned int type is refused here.
bool is_rotation_accessor(const tinygltf::Model& model, int a) {
  if (a < 0 || static_cast<size_t>(a) >= model.accessors.size()) return false;
  const auto& acc = model.accessors[static_cast<size_t>(a)];
  return acc.type == TINYGLTF_TYPE_VEC4 && acc.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
}

RigJoint joint_of(const tinygltf::Node& node, std::optional<uint32_t> parent) {
  const NodeTransform t = gltf_node_rest_transform(node);
  return RigJoint{node.name, parent, t.translation, t.rotation, t.scale};
}

std::vector<RigSkin> read_skins(GltfModelFile& m) {
  const tinygltf::Model& model = m.doc.model;
  std::vector<RigSkin> out;
  out.reserve(model.skins.size());
  for (const auto& skin : model.skins) {
    RigSkin s;
    s.joints.assign(skin.joints.begin(), skin.joints.end());
    std::optional<std::vector<float>> values;
    // Without usable matrices the joints get identity ones below, which is also glTF's meaning for
    // a skin that names none.
    if (is_float_accessor(model, skin.inverseBindMatrices, TINYGLTF_TYPE_MAT4))
      if (auto read = gltf::read_float_accessor(m.doc, m.files, static_cast<size_t>(skin.inverseBindMatrices)))
        values = std::move(*read);
    if (values) {
      // Sixteen floats to a matrix; the division drops an incomplete one at the end.
      s.inverse_binds.resize(values->size() / 16);
      for (size_t k = 0; k < s.inverse_binds.size(); ++k)
        std::copy_n(values->begin() + static_cast<ptrdiff_t>(16 * k), 16, s.inverse_binds[k].begin());
    } else {
      s.inverse_binds.assign(s.joints.size(), kIdentityMat4);
    }
    out.push_back(std::move(s));
  }
  return out;
}

// Joins one primitive's attributes and its material into a mesh. The normals, texture coordinates
// and colours must be at least as long as the positions, and with a skin so must the joints and
// weights, since they are read by the same index without a check.
SkinnedMesh skinned_mesh(const PrimitiveAttributes& a, const ModelMaterialFields& f, uint32_t node,
                         std::optional<uint32_t> skin, uint16_t last_joint) {
  SkinnedMesh mesh;
  mesh.node = node;
  mesh.skin = skin;
  mesh.base_color = f.base_color;
  mesh.metallic = f.metallic;
  mesh.roughness = f.roughness;
  mesh.alpha_mode = f.alpha_mode;
  mesh.alpha_cutoff = f.alpha_cutoff;
  mesh.double_sided = f.double_sided;
  mesh.texture = f.texture;
  mesh.vertices.resize(a.positions.size());
  for (size_t i = 0; i < a.positions.size(); ++i) {
    SkinnedVertex& v = mesh.vertices[i];
    std::copy_n(a.positions[i].begin(), 3, v.position);
    std::copy_n(a.normals[i].begin(), 3, v.normal);
    std::copy_n(a.texcoords[i].begin(), 2, v.uv);
    std::copy_n(a.colors[i].begin(), 4, v.color);
    std::fill_n(v.joints, 4, uint16_t{0});
    std::fill_n(v.weights, 4, 0.0f);
    // A mesh without a skin keeps zero joints and weights, and the attribute's joints and weights
    // are not touched, so they may be empty.
    if (!skin) continue;
    const Vec4f& w = a.weights[i];
    const float sum = w[0] + w[1] + w[2] + w[3];
    for (size_t k = 0; k < 4; ++k) {
      // Held to the skin's last joint, so a bad index in the file can't point past the joint list.
      v.joints[k] = std::min(a.joints[i][k], last_joint);
      // Makes the weights add up to one: 0.5, 0.3, 0, 0 has the sum 0.8 and becomes 0.625, 0.375,
      // 0, 0. A sum of nearly zero leaves them at zero instead of dividing by it.
      v.weights[k] = sum > 1e-6f ? w[k] / sum : 0.0f;
    }
  }
  return mesh;
}

// Walks the nodes and turns each triangle primitive that passes the filters into a mesh. Texture
// trouble fails the whole read, while a primitive that can't be read is merely left out. Positions
// stay in the node's own space; the world matrices serve only to detect mirroring.
Result<std::vector<SkinnedMesh>> read_meshes(GltfModelFile& m, const std::vector<RigSkin>& skins,
                                             const std::vector<Mat4>& world) {
  const tinygltf::Model& model = m.doc.model;
  const auto textures = prepare_model_textures(m);
  if (!textures) return fail(textures.error());
  // Collected in a pass of its own, because the filter judges a part against the names of the
  // model's other meshes and needs the full list from the first node on.
  std::vector<std::string> mesh_names;
  for (const auto& node : model.nodes)
    if (node.mesh >= 0) mesh_names.push_back(ascii_lower(model.meshes[static_cast<size_t>(node.mesh)].name));

  std::vector<SkinnedMesh> out;
  for (size_t n = 0; n < model.nodes.size(); ++n) {
    const auto& node = model.nodes[n];
    if (node.mesh < 0) continue;
    const auto& gltf_mesh = model.meshes[static_cast<size_t>(node.mesh)];
    if (is_excluded_model_part(gltf_mesh.name, mesh_names) || is_excluded_model_part(node.name, mesh_names)) continue;
    std::optional<uint32_t> skin;
    uint16_t last_joint = 0;
    // A skin index out of range or a skin without joints makes the mesh an unskinned one. The test
    // for joints also keeps the size() - 1 below from wrapping round.
    if (node.skin >= 0 && static_cast<size_t>(node.skin) < skins.size() &&
        !skins[static_cast<size_t>(node.skin)].joints.empty()) {
      skin = static_cast<uint32_t>(node.skin);
      last_joint = static_cast<uint16_t>(std::min<size_t>(skins[*skin].joints.size() - 1, UINT16_MAX));
    }
    // A negative determinant means the node mirrors its mesh, which turns the triangles inside
    // out. Skinned meshes are left as they are, since glTF ignores the node's own transform for
    // them.
    const bool mirrored = !skin && determinant(world[n]) < 0;
    for (const auto& primitive : gltf_mesh.primitives) {
      if (primitive.mode != TINYGLTF_MODE_TRIANGLES) continue;
      const ModelMaterialSource material = model_material_source(model, primitive.material);
      if (is_excluded_primitive_material(material.name)) continue;
      auto attrs = read_primitive_attributes(m, primitive, skin.has_value(), Vec4f{0, 0, 0, 0});
      if (!attrs || attrs->indices.empty()) continue;
      const ModelMaterialFields fields = map_model_material(material, *textures, attrs->colors_read, attrs->colors);
      SkinnedMesh mesh = skinned_mesh(*attrs, fields, static_cast<uint32_t>(n), skin, last_joint);
      mesh.indices = std::move(attrs->indices);
      // Swapping two corners, so that 0, 1, 2 becomes 0, 2, 1, turns the faces the right way out
      // again.
      if (mirrored)
        for (size_t t = 0; t + 3 <= mesh.indices.size(); t += 3) std::swap(mesh.indices[t + 1], mesh.indices[t + 2]);
      out.push_back(std::move(mesh));
    }
  }
  return out;
}

// Reads the values that go with `times`, N floats to a key. Gives nothing when the accessor has
// the wrong type, can't be read, doesn't match the times or only repeats the rest pose; the caller
// then leaves that part of the channel as it was.
template <size_t N>
std::optional<KeyTrack<N>> read_track(GltfModelFile& m, int output, std::vector<float> times, bool rotation,
                                      const std::array<float, N>& rest) {
  const tinygltf::Model& model = m.doc.model;
  if (rotation ? !is_rotation_accessor(model, output) : !is_float_accessor(model, output, TINYGLTF_TYPE_VEC3))
    return std::nullopt;
  auto raw = gltf::read_float_accessor(m.doc, m.files, static_cast<size_t>(output));
  // One value per key time is required. This also drops cubic spline tracks, which in glTF store
  // three values per key: 10 times would come with 30 values.
  if (!raw || raw->size() / N != times.size()) return std::nullopt;
  KeyTrack<N> track;
  track.values.resize(times.size());
  for (size_t k = 0; k < times.size(); ++k) std::copy_n(raw->begin() + static_cast<ptrdiff_t>(k * N), N, track.values[k].begin());
  if constexpr (N == 4)
    for (auto& q : track.values) q = normalize_rotation(q);
  // A single key equal to the joint's rest value moves nothing, so no track is kept for it.
  if (track.values.size() == 1) {
    const auto& v = track.values[0];
    float d = 0;
    // For a rotation this is the dot product with the rest rotation, compared by size alone
    // because q and -q are the same rotation; 0.99999 is a turn of about half a degree. For the
    // others it is the squared distance, so 1e-10 means 0.00001 units.
    for (size_t c = 0; c < N; ++c) d += N == 4 ? v[c] * rest[c] : (v[c] - rest[c]) * (v[c] - rest[c]);
    if (N == 4 ? std::fabs(d) > 0.99999f : d < 1e-10f) return std::nullopt;
  }
  track.times = std::move(times);
  return track;
}

RigClip read_clip(GltfModelFile& m, const tinygltf::Animation& anim, std::string name,
                  const std::vector<RigJoint>& joints) {
  const tinygltf::Model& model = m.doc.model;
  // Gathers a joint's translation, rotation and scale, which glTF keeps in separate channels, into
  // one. The map is ordered, so the clip's channels come out by rising joint number.
  std::map<uint32_t, RigChannel> channels;
  float max_time = 0;
  for (const auto& channel : anim.channels) {
    if (channel.sampler < 0 || static_cast<size_t>(channel.sampler) >= anim.samplers.size()) continue;
    const auto& sampler = anim.samplers[static_cast<size_t>(channel.sampler)];
    if (!is_float_accessor(model, sampler.input, TINYGLTF_TYPE_SCALAR)) continue;
    auto times = gltf::read_float_accessor(m.doc, m.files, static_cast<size_t>(sampler.input));
    if (!times || times->empty()) continue;
    // Taken before the target is checked, so a channel that is dropped afterwards still counts
    // towards the clip's length. Only the last key is looked at, since glTF key times rise.
    if (!std::isnan(times->back())) max_time = std::max(max_time, times->back());
    if (channel.target_node < 0 || static_cast<size_t>(channel.target_node) >= joints.size()) continue;
    const auto joint = static_cast<uint32_t>(channel.target_node);
    const RigJoint& rest = joints[joint];
    RigChannel& c = channels[joint];
    c.joint = joint;
    // times is moved into read_track, so it must not be used after this. Other target paths, such
    // as morph weights, match no branch and are ignored.
    if (channel.target_path == "translation") {
      if (auto t = read_track<3>(m, sampler.output, std::move(*times), false, rest.translation)) c.translation = std::move(*t);
    } else if (channel.target_path == "scale") {
      if (auto t = read_track<3>(m, sampler.output, std::move(*times), false, rest.scale)) c.scale = std::move(*t);
    } else if (channel.target_path == "rotation") {
      if (auto t = read_track<4>(m, sampler.output, std::move(*times), true, rest.rotation)) c.rotation = std::move(*t);
    }
  }
  RigClip clip;
  // Read before the name is moved into the clip on the next line.
  clip.is_aim = name.size() >= 4 && name.starts_with("aim_");
  clip.name = std::move(name);
  clip.duration = std::max(max_time, MIN_CLIP_DURATION);
  // An entry was made for a joint even if none of its tracks could be used, so the empty ones are
  // left out here.
  for (auto& [joint, c] : channels)
    if (!c.translation.times.empty() || !c.rotation.times.empty() || !c.scale.times.empty())
      clip.channels.push_back(std::move(c));
  return clip;
}

// One clip per name: a later one replaces an earlier only with more channels.
std::vector<RigClip> read_clips(GltfModelFile& m, const std::vector<RigJoint>& joints) {
  std::vector<RigClip> clips;
  std::unordered_map<std::string, size_t> by_name;
  for (const auto& anim : m.doc.model.animations) {
    std::string name = clip_name_of(anim.name);
    if (name.empty()) continue;
    RigClip clip = read_clip(m, anim, std::move(name), joints);
    // clips.size() is the index the clip gets if its name is new. When a clip of the same name has
    // as many channels, the one read first stays.
    const auto [it, fresh] = by_name.try_emplace(clip.name, clips.size());
    if (fresh) clips.push_back(std::move(clip));
    else if (clip.channels.size() > clips[it->second].channels.size()) clips[it->second] = std::move(clip);
  }
  return clips;
}

}  // namespace

// ---- Slot matching ----

const std::array<std::vector<std::string>, MOTION_SLOT_COUNT>& motion_slot_names() {
  static const auto names = make_motion_slot_names();
  return names;
}

// Helper joints are found by a marker anywhere in the name or by the ending "_ik". They must not
// fill a slot even when their name fits it. The name has to be in lower case for the ending to
// match.
bool is_helper_joint(std::string_view name) {
  for (std::string_view marker : JOINT_HELPER_MARKERS)
    if (name.find(marker) != std::string_view::npos) return true;
  return name.size() >= 3 && name.ends_with("_ik");
}

// Looks for an exact name first, where the order of the candidates decides. Failing that, it
// accepts a joint with a prefix before a candidate and picks the best rank over all the candidates
// together, so their order no longer matters. Both lists must be in lower case.
std::optional<uint32_t> find_joint_by_names(std::span<const std::string> names,
                                            std::span<const std::string_view> candidates) {
  for (std::string_view c : candidates)
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == c && !is_helper_joint(names[i])) return static_cast<uint32_t>(i);
  std::optional<uint32_t> best;
  // Prefix class first, then the shorter name: "baba_head" (0, 9) beats "rider_head" (1, 10),
  // which beats "x_head" (2, 6) in spite of its length.
  auto rank = [&](size_t i) { return std::pair{prefix_class(names[i]), names[i].size()}; };
  for (std::string_view c : candidates)
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string& n = names[i];
      // The candidate must follow an underscore, so "x_head" fits "head" and "forehead" does not.
      // The length test comes first so that the index of that underscore can't wrap below zero.
      if (n.size() < c.size() + 1 || !n.ends_with(c) || n[n.size() - c.size() - 1] != '_' || is_helper_joint(n)) continue;
      if (!best || rank(i) < rank(*best) || (rank(i) == rank(*best) && i < *best)) best = static_cast<uint32_t>(i);
    }
  return best;
}

std::array<std::optional<uint32_t>, JOINT_SLOT_COUNT> find_joint_slots(std::span<const std::string> names) {
  std::array<std::optional<uint32_t>, JOINT_SLOT_COUNT> slots;
  for (size_t k = 0; k < JOINT_SLOT_COUNT; ++k) slots[k] = find_joint_by_names(names, JOINT_SLOT_NAMES[k]);
  return slots;
}

// Finds the joints of a second figure by exact name only, in the order of RIDER_JOINT_NAMES,
// without helpers or repeats.
std::vector<uint32_t> find_rider_joints(std::span<const std::string> names,
                                        const std::array<std::optional<uint32_t>, JOINT_SLOT_COUNT>& slots) {
  std::vector<uint32_t> out;
  for (std::string_view rider : RIDER_JOINT_NAMES) {
    const auto it = std::find_if(names.begin(), names.end(),
                                 [&](const std::string& n) { return n == rider && !is_helper_joint(n); });
    if (it == names.end()) continue;
    const auto j = static_cast<uint32_t>(it - names.begin());
    // Slots 2 to 7 are the spine, neck and head. A rider joint that already fills one of them
    // belongs to the main figure's chain and is left out.
    const bool in_slot = std::any_of(slots.begin() + 2, slots.begin() + 8, [&](const auto& s) { return s == j; });
    if (!in_slot && std::find(out.begin(), out.end(), j) == out.end()) out.push_back(j);
  }
  return out;
}

// Cuts the folder, trims white space and lowers the case: "anims/Run_N " becomes "run_n". A name
// that ends in a slash becomes empty, and read_clips skips it.
std::string clip_name_of(std::string_view name) {
  const size_t slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  return ascii_lower(trim_white_space(name));
}

// The order of the table decides, not that of the clips: for slot 11, a model with "jump_dash" and
// "ground_dash" gets "ground_dash". The result is an index into clip_names, or nothing when no
// candidate is there.
std::array<std::optional<size_t>, MOTION_SLOT_COUNT> find_motion_slots(std::span<const std::string> clip_names) {
  std::array<std::optional<size_t>, MOTION_SLOT_COUNT> slots;
  const auto& table = motion_slot_names();
  for (size_t k = 0; k < MOTION_SLOT_COUNT; ++k)
    for (const std::string& candidate : table[k]) {
      const auto it = std::find(clip_names.begin(), clip_names.end(), candidate);
      if (it == clip_names.end()) continue;
      slots[k] = static_cast<size_t>(it - clip_names.begin());
      break;
    }
  return slots;
}

// Moves a chosen clip from `full` to `kept` the first time a slot asks for it and returns its new
// index. If slots 9 and 10 both chose clip 14 and nothing is kept yet, the first call moves it to
// 0 and the second finds 0 in the map. full[14] is moved from by then and must not be read again.
std::optional<uint16_t> remap_motion_slot(std::optional<size_t> slot, std::vector<RigClip>& full,
                                          std::vector<RigClip>& kept, std::unordered_map<size_t, uint16_t>& map) {
  if (!slot) return std::nullopt;
  const auto [it, fresh] = map.try_emplace(*slot, static_cast<uint16_t>(kept.size()));
  if (fresh) kept.push_back(std::move(full[*slot]));
  return it->second;
}

// ---- Building the rig ----

std::vector<Mat4> rig_node_world_matrices(std::span<const RigJoint> joints) {
  std::vector<std::optional<uint32_t>> parents;
  std::vector<Mat4> locals;
  parents.reserve(joints.size());
  locals.reserve(joints.size());
  for (const RigJoint& j : joints) {
    // A parent index outside the list is dropped, so that joint is treated as a root.
    parents.push_back(j.parent && *j.parent < joints.size() ? j.parent : std::nullopt);
    locals.push_back(mat4_from_trs(j.translation, j.rotation, j.scale));
  }
  std::vector<Mat4> world(joints.size(), kIdentityMat4);
  std::vector<bool> done(joints.size(), false);
  for (size_t i = 0; i < joints.size(); ++i) gltf::walk_gltf_nodes(i, parents, locals, world, done);
  return world;
}

// Reads a GLB into a rig in a fixed order: joints, world matrices, skins, meshes, then clips and
// slots. Missing geometry is an error, whereas missing clips or joint names only leave slots
// empty.
Result<AnimatedRig> build_animated_rig(const std::filesystem::path& path, uint32_t hero_id,
                                       const gltf::GltfBudget& budget) {
  auto import_failed = [&](const std::string& reason) {
    return fail(fmt::format("Failed importing GLB {}: {}", path.string(), reason));
  };
  auto imported = import_gltf_model(path, budget);
  if (!imported) return import_failed(imported.error());
  GltfModelFile& m = *imported;
  const tinygltf::Model& model = m.doc.model;
  if (model.nodes.empty()) return fail(fmt::format("GLB {} contains 0 nodes", path.string()));

  AnimatedRig rig;
  rig.hero_id = hero_id;
  const auto parents = gltf::gltf_node_parents(model);
  rig.joints.reserve(model.nodes.size());
  // Each node becomes a joint under the same index, hidden or not. Skin joints, mesh nodes and
  // animation targets are node indices in the file and can so be used on rig.joints without
  // translation; leaving a node out would break all three.
  for (size_t i = 0; i < model.nodes.size(); ++i) rig.joints.push_back(joint_of(model.nodes[i], parents[i]));
  const std::vector<Mat4> world = rig_node_world_matrices(rig.joints);
  rig.skins = read_skins(m);
  auto meshes = read_meshes(m, rig.skins, world);
  if (!meshes) return import_failed(meshes.error());
  // read_meshes skips primitives it can't read, so running out of budget there could pass for a
  // model with fewer parts. It is checked before the test for empty geometry so that the true
  // reason is reported.
  if (auto ok = m.files.budget.status(); !ok) return import_failed(ok.error());
  rig.meshes = std::move(*meshes);
  if (rig.meshes.empty()) return fail(fmt::format("No renderable geometry in {}", path.string()));

  std::vector<RigClip> full = read_clips(m, rig.joints);
  // Checked again because read_clips also drops unreadable tracks without an error.
  if (auto ok = m.files.budget.status(); !ok) return import_failed(ok.error());
  std::vector<std::string> clip_names;
  clip_names.reserve(full.size());
  for (const RigClip& c : full) clip_names.push_back(c.name);
  const auto slots = find_motion_slots(clip_names);
  std::unordered_map<size_t, uint16_t> kept_index;
  // Only clips that a slot chose end up in the rig. The slots had to be found first, from the
  // copied names, because this moves clips out of `full`.
  for (size_t k = 0; k < MOTION_SLOT_COUNT; ++k) rig.motion_slots[k] = remap_motion_slot(slots[k], full, rig.clips, kept_index);

  // Lower-case copies for matching only; the rig's joints keep their names as written in the file.
  std::vector<std::string> lower;
  lower.reserve(rig.joints.size());
  for (const RigJoint& j : rig.joints) lower.push_back(ascii_lower(j.name));
  rig.joint_slots = find_joint_slots(lower);
  rig.rider_joints = find_rider_joints(lower, rig.joint_slots);
  return rig;
}

}  // namespace vv
