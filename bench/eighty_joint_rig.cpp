/*
 * Builds the rig by arithmetic alone, so each call gives the same data. The joint tree comes
 * first; slots, skins and meshes then refer to joints and skins by index, and make_clip fills one
 * clip per motion, its number serving as phase so that the clips differ.
 */
#include "bench/eighty_joint_rig.h"

#include <cmath>
#include <string>

#include "src/core/mat4.h"

namespace vv::bench {
namespace {

constexpr int kJoints = 80;
constexpr int kKeys = 30;

RigClip make_clip(const std::string& name, float duration, int phase) {
  RigClip c;
  c.name = name;
  c.duration = duration;
  for (uint32_t j = 0; j < kJoints; ++j) {
    RigChannel ch;
    ch.joint = j;
    for (int k = 0; k < kKeys; ++k) {
      const float t = duration * k / (kKeys - 1);
      const float a = 0.3f * std::sin(t * 6.0f + j + phase);
      ch.rotation.times.push_back(t);
      // A turn by a about the x axis as a unit quaternion, w last, hence the half angles.
      ch.rotation.values.push_back({std::sin(a / 2), 0, 0, std::cos(a / 2)});
      if (j % 10 == 0) {
        ch.translation.times.push_back(t);
        ch.translation.values.push_back({0, 0.2f + 0.01f * std::sin(t + phase), 0.05f * a});
      }
    }
    c.channels.push_back(std::move(ch));
  }
  return c;
}

}  // namespace

AnimatedRig eighty_joint_rig() {
  AnimatedRig r;
  for (int j = 0; j < kJoints; ++j) {
    RigJoint joint;
    joint.name = j == 0 ? "root_motion" : j == 1 ? "pelvis" : j < 22 ? "bone_" + std::to_string(j) : "cloth_" + std::to_string(j);
    // Joints 2 to 21 form a chain; cloth joints hang from joints 1 to 20 (22 from 3, 40 from 1, 79
    // from 20), so a parent set here comes before its child.
    if (j >= 2) joint.parent = static_cast<uint32_t>(j < 22 ? j - 1 : 1 + (j % 20));
    joint.translation = {0, 0.1f, 0};
    r.joints.push_back(joint);
  }
  for (size_t s = 0; s < JOINT_SLOT_COUNT; ++s) r.joint_slots[s] = static_cast<uint32_t>(s);
  RigSkin skin;
  for (uint32_t j = 0; j < kJoints; ++j) {
    skin.joints.push_back(j);
    skin.inverse_binds.push_back(kIdentityMat4);
  }
  r.skins = {skin, skin};
  for (int m = 0; m < 6; ++m) {
    SkinnedMesh mesh;
    mesh.skin = m % 2;
    mesh.node = static_cast<uint32_t>(m);
    r.meshes.push_back(mesh);
  }
  const char* names[] = {"idle", "run_n", "run_ne", "run_e", "run_se", "run_s", "run_sw", "run_w", "run_nw"};
  for (int s = 0; s < 9; ++s) {
    r.motion_slots[s] = static_cast<uint16_t>(s);
    r.clips.push_back(make_clip(names[s], 0.8f + 0.1f * s, s));
  }
  return r;
}

}  // namespace vv::bench
