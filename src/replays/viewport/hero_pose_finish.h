#pragma once
// Turns a hero's sampled local pose into joint world matrices (model space, metres):
//   1. the root_motion joint's displacement from its rest place (horizontal);
//   2. limit_joint_drift: pelvis-like, cloth and root-level joints are pulled back so that none
//      drifts more than JOINT_DRIFT_LIMIT sideways from its rest place, the root's own
//      displacement taken out where they move with it;
//   3. the procedural pose of pose_hero_rig when no clip of the hero's own kind drives it, else a
//      leg swing for a crouching hero that moves with only its crouch idle clip;
//   4. apply_aim_pitch: spine, neck, head and rider joints bend by the view pitch (±70°);
//   5. compute_joint_world_matrices: parent world × T × R × S along the joint order.
// Working arrays and matrices are reused between heroes; nothing is allocated once they have grown.
#include <span>
#include <vector>

#include "src/core/mat4.h"
#include "src/replays/viewport/gpu_rig.h"
#include "src/replays/viewport/viewport_scene.h"

namespace vv {

inline constexpr float JOINT_DRIFT_LIMIT = 0.35f;

// One hero's local pose, one entry per rig joint.
struct LocalPose {
  std::vector<Vec3f> translations;
  std::vector<Vec4f> rotations;
  std::vector<Vec3f> scales;
  void fill_rest(std::span<const RigJoint> joints);
};

// Step 2; `world` is scratch for the walk.
void limit_joint_drift(const GpuRig& rig, LocalPose& pose, std::vector<Mat4>& world);
// The crouch-walk swing of step 3 (kind 5, no crouch-move slot, speed above 0.35, slot 19 present).
void apply_crouch_walk_swing(const GpuRig& rig, const ViewportHero& hero, float t, LocalPose& pose);
// Step 4.
void apply_aim_pitch(const GpuRig& rig, float pitch_deg, LocalPose& pose);
// Step 5: identity for joints the joint order does not reach.
void compute_joint_world_matrices(const GpuRig& rig, const LocalPose& pose, std::vector<Mat4>& world);

// Steps 1 to 5; `world` receives one matrix per joint.
void finish_hero_pose(const GpuRig& rig, const ViewportHero& hero, float t, LocalPose& pose, bool clip_driven,
                      std::vector<Mat4>& world);

}  // namespace vv
