/*
 * Corrects a sampled local pose and turns it into joint matrices. Sideways drift is limited first,
 * on the translations; then rotations are added, either the procedural pose or a crouch swing,
 * followed by the aim pitch; the matrices are built last from the result. The pose is edited in
 * place, and one world array serves first as scratch and then as output. The walks over
 * joint_order rely on parents coming before their children.
 */
#include "src/replays/viewport/hero_pose_finish.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "src/replays/viewport/hero_procedural_pose.h"

namespace vv {
namespace {

// Ends the walk up the parents even if the parent links form a loop.
constexpr int kMaxParentSteps = 129;

Vec3f translation_of(const Mat4& m) { return {m[12], m[13], m[14]}; }

// Reads the parent's entry from the array being filled, so a parent placed later in the order
// would still be identity here. Joints without a usable parent get identity.
const Mat4& parent_matrix(const GpuRig& rig, uint32_t j, const std::vector<Mat4>& world) {
  const auto& parent = rig.joints[j].parent;
  return parent && *parent < rig.joints.size() && *parent < world.size() ? world[*parent] : kIdentityMat4;
}

bool is_ancestor(const GpuRig& rig, uint32_t ancestor, uint32_t j) {
  auto p = rig.joints[j].parent;
  for (int steps = 0; p && *p < rig.joints.size() && steps < kMaxParentSteps; ++steps) {
    if (*p == ancestor) return true;
    p = rig.joints[*p].parent;
  }
  return false;
}

bool lower_equals(std::string_view name, std::string_view want) {
  return name.size() == want.size() &&
         std::equal(name.begin(), name.end(), want.begin(), [](char a, char b) {
           // Only `name` is folded to lower case, and only for ASCII letters; `want` has to be
           // passed in lower case.
           return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b;
         });
}

bool lower_contains(std::string_view name, std::string_view want) {
  if (want.size() > name.size()) return false;
  for (size_t i = 0; i + want.size() <= name.size(); ++i)
    if (lower_equals(name.substr(i, want.size()), want)) return true;
  return false;
}

bool pelvis_like(const GpuRig& rig, uint32_t j) {
  // An empty slot compares unequal to any joint index, so the name test below then decides.
  if (rig.joint_slots[kSlotPelvis] == j) return true;
  const std::string_view n = rig.joints[j].name;
  return lower_equals(n, "pelvis") || lower_equals(n, "baba_pelvis") || lower_equals(n, "rider_pelvis") ||
         lower_equals(n, "bip01_pelvis");
}

bool cloth(std::string_view n) {
  return lower_contains(n, "$cloth") || (n.size() >= 5 && lower_equals(n.substr(0, 5), "cloth")) ||
         lower_contains(n, "cloth_m");
}

struct RootDisplacement {
  bool valid = false;
  uint32_t joint = 0;
  float dx = 0, dz = 0, d2 = 0;
};

RootDisplacement root_displacement(const GpuRig& rig, const LocalPose& pose) {
  const auto r = rig.joint_slots[kSlotRootMotion];
  if (!r || *r >= rig.joints.size() || *r >= rig.bind_pose.size()) return {};
  const auto& parent = rig.joints[*r].parent;
  // The parent is taken at its bind place, so the result is the root joint's own horizontal
  // movement, without that of its ancestors.
  const Mat4& P = parent && *parent < rig.bind_pose.size() ? rig.bind_pose[*parent] : kIdentityMat4;
  const Vec3f p = transform_point(P, pose.translations[*r]);
  const Vec3f rest = translation_of(rig.bind_pose[*r]);
  const float dx = p[0] - rest[0], dz = p[2] - rest[2];
  return {true, *r, dx, dz, dx * dx + dz * dz};
}

Mat4 local_matrix(const LocalPose& pose, uint32_t j) {
  return mat4_from_trs(pose.translations[j], pose.rotations[j], pose.scales[j]);
}

bool in_pose(const GpuRig& rig, const LocalPose& pose, uint32_t j) {
  return j < rig.joints.size() && j < pose.translations.size() && j < pose.rotations.size() &&
         j < pose.scales.size();
}

}  // namespace

void LocalPose::fill_rest(std::span<const RigJoint> joints) {
  translations.resize(joints.size());
  rotations.resize(joints.size());
  scales.resize(joints.size());
  for (size_t j = 0; j < joints.size(); ++j) {
    translations[j] = joints[j].translation;
    rotations[j] = joints[j].rotation;
    scales[j] = joints[j].scale;
  }
}

// Walks from parents to children and writes corrections back into the pose's translations. Heights
// stay as sampled. Since the corrected matrix is stored in `world`, the joints below are measured
// against the place their parent was moved to.
void limit_joint_drift(const GpuRig& rig, LocalPose& pose, std::vector<Mat4>& world) {
  const RootDisplacement root = root_displacement(rig, pose);
  world.assign(rig.joints.size(), kIdentityMat4);
  for (const uint32_t j : rig.joint_order) {
    if (!in_pose(rig, pose, j) || j >= rig.bind_pose.size()) continue;
    const Mat4& P = parent_matrix(rig, j, world);
    Vec3f p = transform_point(P, pose.translations[j]);
    // The root motion joint itself keeps its sampled place; its displacement is the reference for
    // the others.
    if (!(root.valid && j == root.joint)) {
      const auto& parent = rig.joints[j].parent;
      const auto& root_parent = rig.joints[root.joint].parent;
      const bool pelvis = pelvis_like(rig, j);
      const bool is_cloth = cloth(rig.joints[j].name);
      // Two empty parents compare equal, so when the root joint has no parent, other parentless
      // joints count as its siblings.
      const bool root_sibling = root.valid && parent == root_parent;
      const bool root_level_cloth = is_cloth && (!parent || !root.valid || !root_parent || parent == root_parent);
      bool limited = false, subtract_root = false;
      if (pelvis && root.valid) {
        limited = true;
        // A pelvis below the root joint is only clamped. One elsewhere in the tree may first have
        // the root's displacement taken out.
        subtract_root = !is_ancestor(rig, root.joint, j);
      } else {
        limited = pelvis || root_sibling || root_level_cloth;
        subtract_root = pelvis || root_sibling;
      }
      if (limited) {
        const Vec3f rest = translation_of(rig.bind_pose[j]);
        const float mx = p[0] - rest[0], mz = p[2] - rest[2];
        float ox = mx, oz = mz;
        // The displacement comes out only if the joint really moved along with the root, by over a
        // quarter of its distance in that direction. With the root at (2, 0) and the joint at
        // (2.1, 0), 4.2 > 1 and 0.1 remains. A joint still at rest gives 0 and is left alone;
        // subtracting would push it 2 m backwards.
        if (root.d2 > 1e-6f && (subtract_root || root_level_cloth) && mx * root.dx + mz * root.dz > 0.25f * root.d2) {
          ox -= root.dx;
          oz -= root.dz;
        }
        const float len = std::sqrt(ox * ox + oz * oz);
        // Scaling keeps the direction: an offset of (0.6, 0.8) has length 1 and becomes (0.21,
        // 0.28).
        if (len > JOINT_DRIFT_LIMIT) {
          ox *= JOINT_DRIFT_LIMIT / len;
          oz *= JOINT_DRIFT_LIMIT / len;
        }
        const float cx = ox - mx, cz = oz - mz;
        // Corrections under 0.1 mm are skipped, as are parents whose matrix cannot be inverted. In
        // both cases the translation and `p` stay unchanged together.
        if (cx * cx + cz * cz > 1e-8f && std::fabs(determinant3(P)) > 1e-8f) {
          // P⁻¹ = transpose of the inverse transpose.
          const Mat3 it = inverse_transpose3(P);
          Vec3f& t = pose.translations[j];
          // The correction is in model space but translations are in the parent's frame, hence the
          // inverse. The y term is left out because the correction is horizontal.
          for (int r = 0; r < 3; ++r) t[r] += it[r * 3 + 0] * cx + it[r * 3 + 2] * cz;
          p[0] += cx;
          p[2] += cz;
        }
      }
    }
    Mat4 w = multiply(P, local_matrix(pose, j));
    w[12] = p[0];
    w[13] = p[1];
    w[14] = p[2];
    world[j] = w;
  }
}

void apply_crouch_walk_swing(const GpuRig& rig, const ViewportHero& hero, float t, LocalPose& pose) {
  const auto& m = rig.motion_slots;
  const float speed = std::sqrt(hero.velocity[0] * hero.velocity[0] + hero.velocity[2] * hero.velocity[2]);
  // Written as !(speed > 0.35f) so that a NaN speed also leaves here.
  if (hero.motion_kind != 5 || m[20] || m[21] || m[22] || m[23] || !(speed > 0.35f) || !m[19]) return;
  // The phase depends on the replay time alone, so the same t gives the same legs after a seek. At
  // 4 m/s the swing runs at 5.6 rad/s, about 1.1 s a cycle.
  const float s = std::sin(std::clamp(speed, 2.0f, 8.0f) * t * 1.4f);
  const auto& j = rig.joint_slots;
  rotate_joint_in_model_space(rig, pose.rotations, j[kSlotLegUpperL], Axis::X, -16 * s);
  rotate_joint_in_model_space(rig, pose.rotations, j[kSlotLegUpperR], Axis::X, 16 * s);
  // Each knee bends during one half of the cycle only. At s = 0.5 the thighs turn by -8 and 8, the
  // left knee by 9 and the right by 0.
  rotate_joint_in_model_space(rig, pose.rotations, j[kSlotLegLowerL], Axis::X, 18 * std::max(s, 0.0f));
  rotate_joint_in_model_space(rig, pose.rotations, j[kSlotLegLowerR], Axis::X, 18 * std::max(-s, 0.0f));
}

void apply_aim_pitch(const GpuRig& rig, float pitch_deg, LocalPose& pose) {
  const float phi = std::isfinite(pitch_deg) ? std::clamp(pitch_deg, -70.0f, 70.0f) : 0.0f;
  if (!(std::fabs(phi) > 0.05f)) return;
  struct Weighted {
    uint8_t slot;
    float weight;
  };
  static constexpr Weighted kShort[] = {{kSlotSpine0, 0.3f}, {kSlotNeck, 0.35f}, {kSlotHead, 0.35f}};
  static constexpr Weighted kLong[] = {
      {kSlotSpine1, 0.2f}, {kSlotSpine2, 0.25f}, {kSlotSpine3, 0.2f}, {kSlotNeck, 0.15f}, {kSlotHead, 0.2f}};
  const auto& slots = rig.joint_slots;
  const bool upper = slots[kSlotSpine1] || slots[kSlotSpine2] || slots[kSlotSpine3];
  const std::span<const Weighted> list = upper ? std::span<const Weighted>(kLong) : std::span<const Weighted>(kShort);
  const auto present = [&](uint8_t s) { return slots[s] && *slots[s] < rig.joints.size(); };
  // Weights are shared out again over the joints the rig has, so the parts still add up to the
  // whole pitch. With only spine 1, neck and head the total is 0.55, and a pitch of 55° gives
  // turns of -20, -15 and -20.
  float total = 0;
  for (const Weighted& w : list)
    if (present(w.slot)) total += w.weight;
  if (total > 1e-5f)
    for (const Weighted& w : list)
      if (present(w.slot))
        rotate_joint_in_model_space(rig, pose.rotations, slots[w.slot], Axis::X, -phi * w.weight / total);
  // Riders get the whole pitch once more, split evenly among their joints: two joints at 30° turn
  // by -15 each.
  if (const size_t n = rig.rider_joints.size(); n > 0)
    for (const uint32_t j : rig.rider_joints)
      rotate_joint_in_model_space(rig, pose.rotations, j, Axis::X, -phi / static_cast<float>(n));
}

void compute_joint_world_matrices(const GpuRig& rig, const LocalPose& pose, std::vector<Mat4>& world) {
  world.assign(rig.joints.size(), kIdentityMat4);
  for (const uint32_t j : rig.joint_order)
    if (in_pose(rig, pose, j)) world[j] = multiply(parent_matrix(rig, j, world), local_matrix(pose, j));
}

void finish_hero_pose(const GpuRig& rig, const ViewportHero& hero, float t, LocalPose& pose, bool clip_driven,
                      std::vector<Mat4>& world) {
  // A pose whose size doesn't fit the rig, such as an empty one, is replaced by the rest pose
  // before the steps below index it.
  if (pose.translations.size() != rig.joints.size()) pose.fill_rest(rig.joints);
  limit_joint_drift(rig, pose, world);
  if (!clip_driven)
    pose_hero_rig(rig, hero, t, pose.translations, pose.rotations);
  else
    apply_crouch_walk_swing(rig, hero, t, pose);
  apply_aim_pitch(rig, hero.pitch_deg, pose);
  // The matrices left by the drift limit predate the rotations added since, so they are rebuilt
  // from scratch.
  compute_joint_world_matrices(rig, pose, world);
}

}  // namespace vv
