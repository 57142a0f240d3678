/*
 * Prepares a hero rig once so that posing can run from plain arrays: it orders joints, lays out
 * palette rows, builds the rest pose and picks the unit scale. The row and offset lookups below
 * read that layout, and the vertex guard clears influences the skin has no joint for.
 */
#include "src/replays/viewport/gpu_rig.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vv {

void order_joints_parent_first(uint32_t joint, std::span<const RigJoint> joints, std::vector<uint8_t>& marks,
                               std::vector<uint32_t>& order) {
  if (joint >= marks.size() || marks[joint] != 0) return;
  std::vector<uint32_t> stack{joint};
  marks[joint] = 1;
  while (!stack.empty()) {
    const uint32_t j = stack.back();
    const auto& parent = j < joints.size() ? joints[j].parent : std::nullopt;
    // Marks are 0 unvisited, 1 on the stack, 2 done. A joint stays on the stack until its parent
    // is appended, so with 0 under 2 and 2 under 1 the order is 1, 2, 0. A parent already marked 1
    // closes a cycle and is not pushed again.
    if (parent && *parent < joints.size() && *parent < marks.size() && marks[*parent] == 0) {
      marks[*parent] = 1;
      stack.push_back(*parent);
      continue;
    }
    marks[j] = 2;
    order.push_back(j);
    stack.pop_back();
  }
}

std::optional<GpuRig> prepare_gpu_rig(const AnimatedRig& rig) {
  GpuRig g;
  const size_t n = rig.joints.size();
  std::vector<uint8_t> marks(n, 0);
  g.joint_order.reserve(n);
  for (uint32_t j = 0; j < n; ++j) order_joints_parent_first(j, rig.joints, marks, g.joint_order);

  // Skins take the first rows, then each distinct mesh joint takes one. Skins of 30 and 12 joints
  // start at 0 and 30, and the first rigid row is 42.
  uint64_t rows = 0;
  g.skin_offsets.reserve(rig.skins.size());
  for (const RigSkin& s : rig.skins) {
    g.skin_offsets.push_back(static_cast<uint32_t>(std::min<uint64_t>(rows, std::numeric_limits<uint32_t>::max())));
    rows += s.joints.size();
  }
  for (const SkinnedMesh& m : rig.meshes) {
    // The fallback row lookup repeats this clamp; the two must agree or a mesh will not find its
    // row.
    const uint32_t j = n == 0 ? 0 : std::min<uint32_t>(m.node, static_cast<uint32_t>(n - 1));
    const bool known = std::any_of(g.rigid_slots.begin(), g.rigid_slots.end(), [&](const auto& s) { return s.first == j; });
    if (known) continue;
    g.rigid_slots.emplace_back(j, static_cast<uint32_t>(std::min<uint64_t>(rows, std::numeric_limits<uint32_t>::max())));
    ++rows;
  }
  if (rows > kMaxPaletteRows) return std::nullopt;
  g.palette_rows = rows == 0 ? 1 : static_cast<uint32_t>(rows);

  g.bind_pose.assign(n, kIdentityMat4);
  for (uint32_t j : g.joint_order) {
    const RigJoint& joint = rig.joints[j];
    const Mat4 local = mat4_from_trs(joint.translation, joint.rotation, joint.scale);
    // The order makes the parent's matrix final by now; where a cycle was cut, the parent still
    // holds the identity.
    g.bind_pose[j] = joint.parent && *joint.parent < n ? multiply(g.bind_pose[*joint.parent], local) : local;
  }

  float lo = std::numeric_limits<float>::infinity(), hi = -std::numeric_limits<float>::infinity();
  for (const SkinnedMesh& m : rig.meshes) {
    // A skinned mesh's vertices are measured as they stand, others through their node's rest
    // matrix.
    const Mat4& to_model = m.skin || m.node >= n ? kIdentityMat4 : g.bind_pose[m.node];
    for (const SkinnedVertex& v : m.vertices) {
      const float y = transform_point(to_model, {v.position[0], v.position[1], v.position[2]})[1];
      if (std::isnan(y)) continue;
      lo = std::min(lo, y);
      hi = std::max(hi, y);
    }
  }
  // With no usable vertex the bounds stay infinite and the scale is 1.
  g.unit_scale = std::isfinite(lo) && std::isfinite(hi) && hi - lo > HEIGHT_IN_INCHES_THRESHOLD ? 0.0254f : 1.0f;

  g.joints = rig.joints;
  g.skins = rig.skins;
  g.joint_slots = rig.joint_slots;
  g.rider_joints = rig.rider_joints;
  g.motion_slots = rig.motion_slots;
  g.clips = rig.clips;
  g.reserved = rig.reserved;
  return g;
}

uint32_t rig_rigid_fallback_row(const GpuRig& rig, const SkinnedMesh& mesh) {
  const size_t n = rig.joints.size();
  const uint32_t j = n == 0 ? 0 : std::min<uint32_t>(mesh.node, static_cast<uint32_t>(n - 1));
  for (const auto& [joint, row] : rig.rigid_slots)
    if (joint == j) return row;
  return 0;
}

int32_t rig_bone_offset(const GpuRig& rig, const SkinnedMesh& mesh) {
  if (!mesh.skin || *mesh.skin >= rig.skin_offsets.size()) return -1;
  return static_cast<int32_t>(rig.skin_offsets[*mesh.skin]);
}

std::vector<SkinnedVertex> guarded_skinned_vertices(const SkinnedMesh& mesh, std::span<const RigSkin> skins) {
  std::vector<SkinnedVertex> out = mesh.vertices;
  const size_t joints = mesh.skin && *mesh.skin < skins.size() ? skins[*mesh.skin].joints.size() : 0;
  // The remaining weights are not rescaled to sum to 1.
  for (SkinnedVertex& v : out)
    for (int i = 0; i < 4; ++i)
      if (v.joints[i] >= joints) v.weights[i] = 0.0f;
  return out;
}

}  // namespace vv
