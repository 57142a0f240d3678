#pragma once
// Small hero rigs built in code for the posing tests, and quaternion checks.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "src/replays/models_cache/model_records.h"
#include "src/replays/viewport/gpu_rig.h"
#include "src/replays/viewport/pose_math.h"

namespace vv::hero_rig_fixture {

// Joint i fills joint slot i (root_motion, pelvis, spine_0 .. ankle_r), named as the slot's first
// candidate. `flat`: every joint a root with the identity rest rotation at the origin; else a
// body: pelvis under nothing, spine and head chained on it, arms on spine_3, legs on the pelvis.
inline AnimatedRig body_rig(bool flat) {
  static const char* kNames[JOINT_SLOT_COUNT] = {
      "root_motion", "pelvis",      "spine_0",     "spine_1",     "spine_2",     "spine_3",
      "neck_0",      "head",        "clavicle_l",  "clavicle_r",  "arm_upper_l", "arm_upper_r",
      "arm_lower_l", "arm_lower_r", "hand_l",      "hand_r",      "leg_upper_l", "leg_upper_r",
      "leg_lower_l", "leg_lower_r", "ankle_l",     "ankle_r"};
  static const int kParents[JOINT_SLOT_COUNT] = {-1, -1, 1, 2, 3, 4, 5, 6, 5, 5, 8,
                                                 9,  10, 11, 12, 13, 1, 1, 16, 17, 18, 19};
  AnimatedRig rig;
  rig.joints.resize(JOINT_SLOT_COUNT);
  for (size_t i = 0; i < JOINT_SLOT_COUNT; ++i) {
    RigJoint& j = rig.joints[i];
    j.name = kNames[i];
    if (!flat && kParents[i] >= 0) {
      j.parent = static_cast<uint32_t>(kParents[i]);
      j.translation = {0.0f, 0.2f, 0.0f};
    }
    rig.joint_slots[i] = static_cast<uint32_t>(i);
  }
  if (!flat) rig.joints[1].translation = {0.0f, 1.0f, 0.0f};
  return rig;
}

inline GpuRig gpu(const AnimatedRig& rig) {
  auto g = prepare_gpu_rig(rig);
  EXPECT_TRUE(g.has_value());
  return g ? *g : GpuRig{};
}

// A clip whose one channel moves `joint` through the given translation keys.
inline RigClip translation_clip(std::string name, uint32_t joint, std::vector<float> times,
                                std::vector<std::array<float, 3>> values, float duration) {
  RigClip c;
  c.name = std::move(name);
  c.duration = duration;
  RigChannel ch;
  ch.joint = joint;
  ch.translation.times = std::move(times);
  ch.translation.values = std::move(values);
  c.channels.push_back(std::move(ch));
  return c;
}

// Angle in degrees of a turn about X.
inline float x_angle(const Vec4f& q) { return 2.0f * std::atan2(q[0], q[3]) * 57.29578f; }

// q and -q are the same rotation.
inline void expect_same_rotation(const Vec4f& a, const Vec4f& b, float tol = 1e-5f) {
  const float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  EXPECT_NEAR(std::fabs(dot), 1.0f, tol) << "(" << a[0] << ", " << a[1] << ", " << a[2] << ", " << a[3] << ") vs ("
                                         << b[0] << ", " << b[1] << ", " << b[2] << ", " << b[3] << ")";
}

inline void expect_near3(const Vec3f& a, const Vec3f& b, float tol = 1e-5f) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], tol) << "component " << k;
}

}  // namespace vv::hero_rig_fixture
