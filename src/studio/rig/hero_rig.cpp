/*
 * Turns a hero model and a pose into world-space triangle meshes in one pass, keeping no state
 * between calls. Local translation, rotation and scale arrays, indexed like the model's nodes,
 * start at the rest pose and are then changed in turn by the clip, the bone offsets and the eye
 * aiming. World matrices are derived from these arrays, so a later edit to the arrays needs the
 * matrices computed again. The final matrices, joined with the inverse binds, drive the skinning
 * of each shown part.
 */
#include "src/studio/rig/hero_rig.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include "src/core/text.h"
#include "src/studio/rig/clip_sampling.h"
#include "src/studio/rig/rig_quat.h"

namespace vv {
namespace {

using rig::quat_mul;
using rig::quat_conj;
using rig::quat_normalize;
using rig::quat_axis_angle;
using rig::quat_from_rotation;

constexpr float kDegToRad = 0.017453292f;
// The cap takes over once the gaze is about 30.8 degrees off the target, since 0.78 x 30.8 is 24.
constexpr float kMaxEyeTurn = 0.41887903f;  // 24 degrees
constexpr Vec4f kNoTurn{0, 0, 0, 1};

// Angles are in degrees; `curl` runs in the order of kFingers, and `spread` is shared out by
// kSpreadShare.
struct HandPreset {
  float curl[5];
  float spread;
};
constexpr HandPreset kHandPresets[8] = {
    {{12, 18, 24, 30, 36}, 2},   {{52, 78, 82, 82, 80}, -2}, {{38, -4, 75, 80, 82}, 0},  {{24, 38, 42, 44, 42}, 9},
    {{42, -5, -5, 78, 80}, 7},   {{35, 56, 60, 62, 60}, 1},  {{20, 35, 68, 72, 75}, 2},  {{-6, -4, -3, -4, -5}, 14},
};
constexpr std::string_view kFingers[5] = {"thumb", "index", "middle", "ring", "pinky"};
// Used at segment 0 only; the opposite signs of index and ring fan them apart while the middle
// finger stays put.
constexpr float kSpreadShare[5] = {-1.0f, 0.6f, 0.0f, -0.6f, -1.0f};
constexpr float kSegmentCurl[3] = {0.75f, 1.0f, 0.85f};

float dot3(const Vec3f& a, const Vec3f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3f cross3(const Vec3f& a, const Vec3f& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3f sub3(const Vec3f& a, const Vec3f& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3f column3(const Mat4& m, int c) { return {m[c * 4], m[c * 4 + 1], m[c * 4 + 2]}; }
float length3(const Vec3f& v) { return std::sqrt(dot3(v, v)); }

// The keys of node_by_name have to be lower-case for this to match. An index past the node list
// counts as not found, so callers index the pose arrays without a further check.
std::optional<uint32_t> find_node(const LoadedHeroModel& model, std::string_view name) {
  const auto it = model.node_by_name.find(ascii_lower(name));
  if (it == model.node_by_name.end() || it->second >= model.nodes.size()) return std::nullopt;
  return it->second;
}

// Rotation of W: its first three columns unit length, the first one signed by the determinant.
Vec4f world_rotation(const Mat4& w) {
  Vec3f c[3];
  for (int k = 0; k < 3; ++k) {
    c[k] = column3(w, k);
    float len = length3(c[k]);
    // A mirroring matrix has no quaternion; negating one column makes the three a proper rotation
    // again.
    if (k == 0 && determinant3(w) < 0.0f) len = -len;
    // A column of zero or non-finite length stays undivided.
    if (len != 0.0f && std::isfinite(len))
      for (float& x : c[k]) x /= len;
  }
  return quat_from_rotation(c[0], c[1], c[2]);
}

// Turns the eye bone towards the target; false when this eye is skipped.
bool aim_eye(const LoadedHeroModel& model, const HeroPose& pose, const Vec3f& target, std::string_view bone,
             std::string_view end_bone, const std::vector<Mat4>& world, std::vector<Vec4f>& rotations) {
  const auto e = find_node(model, bone);
  if (!e) return false;
  const Mat4& we = world[*e];
  const Vec3f p{we[12], we[13], we[14]};
  const Vec3f d = normalize_or_zero(sub3(target, p));
  Vec3f f;
  // The gaze runs from the eye bone to its end bone, or along the eye bone's world Z axis when
  // there is no end bone.
  if (const auto end = find_node(model, end_bone))
    f = normalize_or_zero(sub3({world[*end][12], world[*end][13], world[*end][14]}, p));
  else
    f = normalize_or_zero(column3(we, 2));
  // Both directions are either unit length or zero, so the threshold only picks out the zero case,
  // such as a target lying on the eye itself.
  if (dot3(d, d) <= 0.01f || dot3(f, f) <= 0.01f) return false;

  // Rounding can push the dot product of two unit vectors slightly past 1, where acos gives NaN.
  const float theta = std::acos(std::clamp(dot3(f, d), -1.0f, 1.0f));
  Vec4f aim = kNoTurn;
  const Vec3f axis = cross3(f, d);
  // With the gaze already on the target, or exactly opposite to it, the cross product vanishes and
  // yields no axis, so the aim stays the identity.
  if (theta > 0.0001f && dot3(axis, axis) > 1e-10f)
    aim = quat_axis_angle(normalize_or_zero(axis), std::min(0.78f * theta, kMaxEyeTurn));
  Vec4f pitch = kNoTurn;
  // Horizontal axis at right angles to the target direction: (0, 0, 1) gives (-1, 0, 0), about
  // which a positive pitch raises the gaze. A target straight above or below leaves no such axis,
  // and the pitch is dropped.
  const Vec3f across{-d[2], 0.0f, d[0]};
  if (dot3(across, across) > 1e-8f) pitch = quat_axis_angle(normalize_or_zero(across), pose.eye_pitch_deg * kDegToRad);
  const Vec4f yaw = quat_axis_angle({0, 1, 0}, pose.eye_yaw_deg * kDegToRad);

  const Vec4f wr = world_rotation(we);
  // The world rotation is parent x local, so local x conj(wr) leaves the inverse of the parent's
  // rotation. Read from the right, the product goes to world space, applies aim, pitch and yaw
  // there, and returns to the parent's space. Pitch and yaw come on top of the capped aim and are
  // not limited by kMaxEyeTurn.
  Vec4f q = quat_mul(rotations[*e], quat_conj(wr));
  q = quat_mul(q, yaw);
  q = quat_mul(q, pitch);
  q = quat_mul(q, aim);
  q = quat_mul(q, wr);
  rotations[*e] = quat_normalize(q);
  return true;
}

// Toggles are compared exactly, case included; a kind not named here stays visible.
bool part_shown(const HeroMeshPart& part, const std::vector<std::string>& toggles) {
  if (!part.prop_kind) return true;
  auto toggled = [&](std::string_view word) { return std::find(toggles.begin(), toggles.end(), word) != toggles.end(); };
  const std::string& kind = *part.prop_kind;
  if (kind == "flask" || kind == "leech_jar" || kind == "ability_prop") return toggled(kind);
  if (kind == "weapon") return !toggled("hide_weapon");
  return true;
}

Mat4 weighted_sum(const Mat4& acc, const Mat4& m, float w) {
  Mat4 out;
  for (size_t i = 0; i < 16; ++i) out[i] = acc[i] + m[i] * w;
  return out;
}

Mat3 upper3(const Mat4& m) { return {m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]}; }

StudioMesh skin_part(const HeroMeshPart& part, const HeroPose& pose, const std::vector<Mat4>& world,
                     const std::vector<std::vector<Mat4>>& joint_mats) {
  const size_t n = part.positions.size();
  std::vector<Vec3f> positions = part.positions;
  std::vector<Vec3f> normals = part.normals;
  // The loops below index normals up to the position count, so a shorter list is padded with zeros
  // first.
  normals.resize(n, Vec3f{0, 0, 0});
  for (const HeroMorphTarget& target : part.morph_targets) {
    const auto it = pose.morph_weights.find(target.name);
    if (it == pose.morph_weights.end()) continue;
    const float w = std::clamp(it->second, 0.0f, 1.0f);
    // Written as a negation so that a NaN weight, which clamp passes through, is skipped too.
    // Morph deltas are added before skinning because they belong to the unposed shape.
    if (!(w > 0.001f)) continue;
    for (size_t i = 0; i < n; ++i) {
      for (int c = 0; c < 3; ++c) {
        if (i < target.position_deltas.size()) positions[i][c] += target.position_deltas[i][c] * w;
        if (i < target.normal_deltas.size()) normals[i][c] += target.normal_deltas[i][c] * w;
      }
    }
  }

  const Mat4 node_matrix = part.node < world.size() ? world[part.node] : kIdentityMat4;
  const std::vector<Mat4>* joints =
      part.skin && *part.skin < joint_mats.size() ? &joint_mats[*part.skin] : nullptr;
  // The inverse transpose keeps normals perpendicular to the surface under uneven scaling.
  // Vertices of a skinned part use the plain upper 3x3 of their matrix instead.
  const Mat3 rigid_normal = inverse_transpose3(node_matrix);

  StudioMesh out;
  out.vertices.reserve(n * 8);
  for (size_t i = 0; i < n; ++i) {
    Mat4 m = node_matrix;
    Mat3 nm = rigid_normal;
    if (joints) {
      nm = upper3(node_matrix);
      const size_t count = joints->size();
      if (count > 0 && i < part.weights.size() && i < part.joints.size()) {
        const Vec4f& w = part.weights[i];
        const float sum = w[0] + w[1] + w[2] + w[3];
        // Dividing by the sum makes weights 0.6 and 0.2 act as 0.75 and 0.25. A vertex with
        // practically no weight keeps the node matrix, since the division would blow up.
        if (sum > 0.000001f) {
          // The blend accumulates from a zero matrix, not from the node matrix; a joint index past
          // the list uses the last joint.
          m = Mat4{};
          for (int k = 0; k < 4; ++k)
            if (w[k] > 0.0f) m = weighted_sum(m, (*joints)[std::min<size_t>(part.joints[i][k], count - 1)], w[k] / sum);
          nm = upper3(m);
        }
      }
    }
    const Vec3f p = transform_point(m, positions[i]);
    const Vec3f nrm = normalize_or_zero(transform_vector(nm, normals[i]));
    const Vec2f uv = i < part.uvs.size() ? part.uvs[i] : Vec2f{0, 0};
    out.vertices.insert(out.vertices.end(), {p[0], p[1], p[2], nrm[0], nrm[1], nrm[2], uv[0], uv[1]});
  }
  out.indices = part.indices;
  out.base_color = part.base_color;
  out.base_color_texture = part.base_color_texture;
  out.normal_texture = part.normal_texture;
  out.metallic = part.metallic;
  out.roughness = part.roughness;
  return out;
}

}  // namespace

// Each rule scans the whole list before the next one starts, so an exact "run" beats an earlier
// "legs/run". A name that matches nothing falls through to the defaults. The result points into
// `model.clips` and lasts only as long as that vector is unchanged.
const HeroClip* choose_pose_clip(const LoadedHeroModel& model, const std::optional<std::string>& clip_name) {
  if (clip_name) {
    const std::string wanted = ascii_lower(trim_white_space(*clip_name));
    for (const HeroClip& clip : model.clips)
      if (ascii_lower(clip.name) == wanted) return &clip;
    const std::string suffix = "/" + wanted;
    for (const HeroClip& clip : model.clips)
      if (ascii_lower(clip.name).ends_with(suffix)) return &clip;
  }
  for (const HeroClip& clip : model.clips)
    if (ascii_lower(clip.name).find("ui_hero_select") != std::string::npos) return &clip;
  return model.clips.empty() ? nullptr : &model.clips.front();
}

void apply_hand_pose(uint8_t preset, char side, const std::map<std::string, uint32_t>& node_by_name,
                     std::map<std::string, std::array<float, 3>>& offsets) {
  if (preset >= std::size(kHandPresets)) return;
  const HandPreset& row = kHandPresets[preset];
  // Any letter other than R or r counts as the left side.
  const char lower = static_cast<char>(side == 'R' || side == 'r' ? 'r' : 'l');
  const char upper = static_cast<char>(lower == 'r' ? 'R' : 'L');
  for (size_t finger = 0; finger < 5; ++finger) {
    for (int segment = 0; segment < 3; ++segment) {
      const std::string stem = "finger_" + std::string(kFingers[finger]) + "_" + std::to_string(segment) + "_";
      if (!node_by_name.contains(stem + lower)) continue;
      const float spread = segment == 0 ? row.spread * kSpreadShare[finger] : 0.0f;
      // Preset 1 gives the index finger's segment 0 a spread of -2 x 0.6 = -1.2 and a curl of 78 x
      // 0.75 = 58.5 degrees.
      offsets[stem + upper] = {0.0f, spread, row.curl[finger] * kSegmentCurl[segment]};
    }
  }
}

std::vector<StudioMesh> build_hero_rig(const LoadedHeroModel& model, const HeroPose& pose,
                                       std::array<float, 3> eye_target) {
  std::vector<Vec3f> translations, scales;
  std::vector<Vec4f> rotations;
  rig_rest_pose(model.nodes, translations, rotations, scales);

  if (pose.animate)
    if (const HeroClip* clip = choose_pose_clip(model, pose.clip_name))
      sample_clip_pose(*clip, pose.time, translations, rotations, scales);

  std::map<std::string, std::array<float, 3>> offsets;
  if (pose.left_hand_pose != kNoHandPose) apply_hand_pose(pose.left_hand_pose, 'L', model.node_by_name, offsets);
  if (pose.right_hand_pose != kNoHandPose) apply_hand_pose(pose.right_hand_pose, 'R', model.node_by_name, offsets);
  // Coming after the presets, an entry with the identical key replaces the preset's angles. A key
  // differing only in case stays a separate entry, and both then turn the same bone.
  for (const auto& [name, angles] : pose.bone_rotation_offsets) offsets[name] = angles;
  if (!model.node_by_name.empty()) {
    for (const auto& [name, angles] : offsets) {
      const auto i = find_node(model, name);
      if (!i) continue;
      const Vec4f rx = quat_axis_angle({1, 0, 0}, angles[0] * kDegToRad);
      const Vec4f ry = quat_axis_angle({0, 1, 0}, angles[1] * kDegToRad);
      const Vec4f rz = quat_axis_angle({0, 0, 1}, angles[2] * kDegToRad);
      // Multiplying on the right turns the bone about its own axes, on top of its rest or clip
      // rotation.
      rotations[*i] = quat_normalize(quat_mul(quat_mul(quat_mul(rotations[*i], rx), ry), rz));
    }
    for (const auto& [name, delta] : pose.bone_translation_offsets) {
      const auto i = find_node(model, name);
      if (!i) continue;
      for (int c = 0; c < 3; ++c) translations[*i][c] += delta[c];
    }
  }

  const float a = pose.yaw_deg * kDegToRad;
  // Stored column by column: a yaw of 90 degrees carries +Z to +X, and the last four values hold
  // the position.
  const Mat4 root{std::cos(a), 0, -std::sin(a), 0, 0, 1, 0, 0, std::sin(a), 0, std::cos(a), 0,
                  pose.position[0], pose.position[1], pose.position[2], 1};
  std::vector<Mat4> world = rig_node_transforms(model.nodes, translations, rotations, scales, root);

  if (pose.aim_eyes) {
    bool changed = aim_eye(model, pose, eye_target, "eye_0_l", "eye_end_l", world, rotations);
    // The call stands left of the || so that the right eye is aimed even when the left one already
    // changed.
    changed = aim_eye(model, pose, eye_target, "eye_0_r", "eye_end_r", world, rotations) || changed;
    if (changed) world = rig_node_transforms(model.nodes, translations, rotations, scales, root);
  }

  // One list per skin, even if empty, so that a part's skin index addresses it directly. Each
  // matrix takes a vertex from bind space through the joint's current world transform.
  std::vector<std::vector<Mat4>> joint_mats(model.skins.size());
  for (size_t s = 0; s < model.skins.size(); ++s) {
    const RigSkin& skin = model.skins[s];
    const size_t count = std::min(skin.joints.size(), skin.inverse_binds.size());
    joint_mats[s].reserve(count);
    for (size_t k = 0; k < count; ++k) {
      const uint32_t j = skin.joints[k];
      joint_mats[s].push_back(multiply(j < world.size() ? world[j] : kIdentityMat4, skin.inverse_binds[k]));
    }
  }

  std::vector<StudioMesh> out;
  for (const HeroMeshPart& part : model.meshes)
    if (part_shown(part, pose.prop_toggles)) out.push_back(skin_part(part, pose, world, joint_mats));
  return out;
}

}  // namespace vv
