#pragma once
// The procedural pose of a hero whose rig has no clip for its motion kind: a few named joints of
// the local pose are turned about fixed model axes so that the hero still reads as running,
// jumping, dashing, wall-jumping, crouching, striking or mantling. It depends only on the rig, the
// hero's motion kind, velocity (m/s), yaw, eye height and the replay time, and keeps no state, so
// heroes swing in step and a paused replay holds its pose.
#include <optional>
#include <span>

#include "src/core/mat4.h"
#include "src/replays/viewport/gpu_rig.h"
#include "src/replays/viewport/pose_math.h"
#include "src/replays/viewport/viewport_scene.h"

namespace vv {

// Joint slots of the rig (its named body joints).
enum JointSlot : uint8_t {
  kSlotRootMotion = 0,
  kSlotPelvis = 1,
  kSlotSpine0 = 2,
  kSlotSpine1 = 3,
  kSlotSpine2 = 4,
  kSlotSpine3 = 5,
  kSlotNeck = 6,
  kSlotHead = 7,
  kSlotArmUpperL = 10,
  kSlotArmUpperR = 11,
  kSlotArmLowerL = 12,
  kSlotArmLowerR = 13,
  kSlotLegUpperL = 16,
  kSlotLegUpperR = 17,
  kSlotLegLowerL = 18,
  kSlotLegLowerR = 19,
  kSlotAnkleL = 20,
  kSlotAnkleR = 21,
};

// Turns joint `joint` by `degrees` about a fixed model axis through its origin: its model-space
// rotation W (joint_world_rotation over `rotations`) becomes Q ⊗ W, its descendants follow. The
// local rotation becomes normalise(L ⊗ W⁻¹ ⊗ Q ⊗ W). No joint, or one not below the length of
// `rotations` or the joint count, is left alone.
void rotate_joint_in_model_space(const GpuRig& rig, std::span<Vec4f> rotations, std::optional<uint32_t> joint,
                                 Axis axis, float degrees);

// Writes the procedural pose of the hero's motion kind into the two arrays (one entry per rig
// joint); kind 0 and unknown kinds change nothing. Crouching also drops the pelvis by
// clamp(1.65 - eye height, 0.28, 0.52) m in model space.
void pose_hero_rig(const GpuRig& rig, const ViewportHero& hero, float t, std::span<Vec3f> translations,
                   std::span<Vec4f> rotations);

}  // namespace vv
