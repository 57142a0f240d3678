// The procedural pose of heroes without a clip for their kind, and the finishing of a sampled
// pose: drift limit, crouch-walk swing, view-pitch bend and joint matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "src/replays/viewport/effect_geometry.h"
#include "src/replays/viewport/hero_pose_finish.h"
#include "src/replays/viewport/hero_procedural_pose.h"
#include "tests/replays_viewport/hero_rig_fixture.h"

namespace vv::replay_viewport_hero_pose_test {
namespace {

using namespace hero_rig_fixture;

// Poses small rigs built in code and compares single joint angles, offsets or matrices with values
// worked out by hand. One group starts from the rest pose and lets pose_hero_rig edit it in place,
// with motion_kind choosing the pose and velocity, yaw, eye height and time shaping it. The other
// hands a LocalPose to finish_hero_pose or apply_aim_pitch, where the clip_driven flag decides
// whether the procedural pose runs first. In the fixture rigs joint i fills slot i, so a slot
// number also indexes the pose arrays.
ViewportHero hero(uint8_t kind, Vec3f velocity = {0, 0, 0}, float yaw = 0, float eye = 1.65f) {
  ViewportHero h;
  h.motion_kind = kind;
  h.velocity = velocity;
  h.yaw_deg = yaw;
  h.eye_height = eye;
  return h;
}

// Starts from the rest pose because pose_hero_rig changes the arrays it is given; joints that a
// pose leaves alone therefore compare equal to a fresh Posed.
struct Posed {
  LocalPose pose;
  explicit Posed(const GpuRig& rig) { pose.fill_rest(rig.joints); }
};

// The pose depends on the hero and on t in seconds alone here, since each call starts again from
// rest; no state carries over between two calls.
Posed posed(const GpuRig& rig, const ViewportHero& h, float t) {
  Posed p(rig);
  pose_hero_rig(rig, h, t, p.pose.translations, p.pose.rotations);
  return p;
}

// Reads the joint's local rotation. It equals the model-space turn only on the flat rig, where no
// joint has a parent.
float angle_x(const Posed& p, uint8_t slot) { return x_angle(p.pose.rotations[slot]); }

TEST(PoseHeroRig, StandingAndMovingThresholds) {
  const GpuRig rig = gpu(body_rig(true));
  const Posed rest(rig);
  // Kind 0 ignores velocity: even at 5 m/s both arrays must stay exactly at rest.
  const Posed standing = posed(rig, hero(0, {5, 0, 0}), 1.0f);
  EXPECT_EQ(standing.pose.rotations, rest.pose.rotations);
  EXPECT_EQ(standing.pose.translations, rest.pose.translations);
  EXPECT_EQ(posed(rig, hero(1, {0.3499f, 0, 0}), 1.0f).pose.rotations, rest.pose.rotations)
      << "no step below 0.35, not even the spine lean";
  // The threshold is inclusive: 0.35 m/s already steps. The swing phase is t * speed * 1.45 with
  // the speed raised to 2.5, so here 3.625 rad and a thigh angle near +14.9.
  const Posed slow = posed(rig, hero(1, {0.35f, 0, 0}), 1.0f);
  EXPECT_NEAR(angle_x(slow, kSlotLegUpperL), -32 * std::sin(1.0f * 2.5f * 1.45f), 1e-3f) << "clamped up to 2.5";
  EXPECT_NEAR(angle_x(slow, kSlotSpine1), 8, 1e-4f);

  // The example: t = 0.3 at 3 m/s, s = sin(1.305).
  const Posed run = posed(rig, hero(1, {3, 0, 0}), 0.3f);
  // The phase is 0.3 * 3 * 1.45 = 1.305, whose sine is about 0.965. The left thigh gets -32 *
  // 0.965 = -30.9 while the left upper arm gets +23.2, so arm and leg of one side swing in
  // opposite directions. On this half of the cycle the right knee stays at its base bend of 8 and
  // the left one bends to 44.7.
  const float s = std::sin(1.305f);
  EXPECT_NEAR(angle_x(run, kSlotLegUpperL), -30.9f, 0.1f);
  EXPECT_NEAR(angle_x(run, kSlotLegUpperL), -32 * s, 1e-3f);
  EXPECT_NEAR(angle_x(run, kSlotLegLowerL), 44.7f, 0.1f);
  EXPECT_NEAR(angle_x(run, kSlotLegLowerR), 8.0f, 1e-4f);
  EXPECT_NEAR(angle_x(run, kSlotArmUpperL), 24 * s, 1e-3f);
  EXPECT_NEAR(angle_x(run, kSlotSpine1), 8.0f, 1e-4f);
  EXPECT_EQ(run.pose.rotations[kSlotSpine0], rest.pose.rotations[kSlotSpine0]) << "spine_1 is the upper spine";

  // Compared exactly, so the speed must be limited before it enters the phase, and it must come
  // from x and z alone.
  EXPECT_EQ(posed(rig, hero(1, {20, 5, 0}), 0.7f).pose.rotations, posed(rig, hero(1, {12, 0, 0}), 0.7f).pose.rotations)
      << "20 m/s swings as 12; vertical speed plays no part";
}

TEST(PoseHeroRig, WallJumpLeanSigns) {
  const GpuRig rig = gpu(body_rig(true));
  // Returns the pelvis and upper spine turns about Z in degrees, from the z and w parts of the
  // quaternions. The flat rig keeps the spine from inheriting the pelvis lean, so 22 and 11 are
  // read as separate turns.
  const auto lean = [&](Vec3f v, float yaw) {
    const Posed p = posed(rig, hero(4, v, yaw), 0.0f);
    const Vec4f& q = p.pose.rotations[kSlotPelvis];
    const Vec4f& sp = p.pose.rotations[kSlotSpine1];
    return std::pair{2 * std::atan2(q[2], q[3]) * 57.29578f, 2 * std::atan2(sp[2], sp[3]) * 57.29578f};
  };
  // With no velocity there is no side to choose from, and the lean falls to the positive sign,
  // whatever the yaw.
  const auto still = lean({0, 0, 0}, 30);
  EXPECT_NEAR(still.first, 22, 1e-3f);
  EXPECT_NEAR(still.second, 11, 1e-3f);
  // At yaw 0 the lateral direction is +x.
  EXPECT_NEAR(lean({-2, 0, 0}, 0).first, -22, 1e-3f);
  EXPECT_NEAR(lean({-2, 0, 0}, 0).second, -11, 1e-3f);
  EXPECT_NEAR(lean({2, 0, 0}, 0).first, 22, 1e-3f);
  EXPECT_NEAR(lean({2, 0, 0}, 180).first, -22, 1e-3f) << "turning the yaw by 180 flips the sign";
}

TEST(PoseHeroRig, CrouchDropAndSway) {
  const GpuRig flat = gpu(body_rig(true));
  // The pairs fit a drop of 1.65 minus the eye height, held between 0.28 and 0.52: eye 1.2 gives
  // 0.45, eye 1.0 would give 0.65 and is cut to 0.52, and eyes at 1.65 or above get the least
  // drop. The flat rig rests at the origin, so the pelvis translation is the drop itself.
  for (const auto& [eye, drop] : {std::pair{1.65f, 0.28f}, {1.2f, 0.45f}, {1.0f, 0.52f}, {2.0f, 0.28f}}) {
    const Posed p = posed(flat, hero(5, {0, 0, 0}, 0, eye), 0.0f);
    expect_near3(p.pose.translations[kSlotPelvis], {0, -drop, 0}, 1e-6f);
  }
  // Under a parent turned 90° about Z the drop still points down in model space.
  AnimatedRig turned = body_rig(true);
  turned.joints[kSlotPelvis].parent = kSlotRootMotion;
  turned.joints[kSlotRootMotion].rotation = quat_about_axis(Axis::Z, 90);
  const GpuRig tr = gpu(turned);
  const Posed p = posed(tr, hero(5, {0, 0, 0}, 0, 1.2f), 0.0f);
  // The stored translation is in the parent's frame, where this drop lies along x. Turning it by
  // the parent's world rotation brings it back to model space for the check.
  const Vec4f parent = joint_world_rotation(tr.joints, p.pose.rotations, kSlotRootMotion);
  expect_near3(quat_rotate(parent, p.pose.translations[kSlotPelvis]), {0, -0.45f, 0});

  // Unlike running, a crouch at exactly 0.35 m/s does not swing yet. Time 0.4 is used because the
  // sine is far from zero there, so an unwanted swing would show.
  const Posed still = posed(flat, hero(5, {0.35f, 0, 0}), 0.4f);
  EXPECT_NEAR(angle_x(still, kSlotLegUpperL), -55, 1e-3f);
  EXPECT_NEAR(angle_x(still, kSlotLegUpperR), -55, 1e-3f);
  // The speed of 1 is raised to 2, giving a phase of 1.12 rad and a thigh near -67.6.
  const Posed slow = posed(flat, hero(5, {1, 0, 0}), 0.4f);
  EXPECT_NEAR(angle_x(slow, kSlotLegUpperL), -55 - 14 * std::sin(0.4f * 2 * 1.4f), 1e-3f) << "at the rate of 2";
}

TEST(PoseHeroRig, SpineFallbackAndOrderedTurns) {
  AnimatedRig no_spine1 = body_rig(true);
  // Only the slot is emptied; the joint stays in the rig. The lean must then move to spine_0, and
  // with that slot empty too it is dropped without touching any joint.
  no_spine1.joint_slots[kSlotSpine1].reset();
  const GpuRig rig = gpu(no_spine1);
  EXPECT_NEAR(angle_x(posed(rig, hero(3), 0.0f), kSlotSpine0), 14, 1e-3f);
  AnimatedRig no_spine = no_spine1;
  no_spine.joint_slots[kSlotSpine0].reset();
  const GpuRig bare = gpu(no_spine);
  const Posed dash = posed(bare, hero(3), 0.0f);
  EXPECT_EQ(dash.pose.rotations[kSlotSpine0], (Vec4f{0, 0, 0, 1}));
  EXPECT_NEAR(angle_x(dash, kSlotPelvis), 16, 1e-3f) << "every other step still runs";

  // Melee: the upper spine turns -28 about Y, then +10 about X in the model frame that left.
  const GpuRig full = gpu(body_rig(true));
  // A later turn about a model axis multiplies from the left, so the order matters: swapping the
  // two factors gives a different rotation.
  const Posed melee = posed(full, hero(6), 0.0f);
  expect_same_rotation(melee.pose.rotations[kSlotSpine1],
                       quat_multiply(quat_about_axis(Axis::X, 10), quat_about_axis(Axis::Y, -28)));
  // A turned parent: the child turns about the model axis, whatever its own frame.
  const GpuRig body = gpu(body_rig(false));
  const Posed dive = posed(body, hero(8), 0.0f);
  const Vec4f pelvis = joint_world_rotation(body.joints, dive.pose.rotations, kSlotPelvis);
  const Vec4f spine = joint_world_rotation(body.joints, dive.pose.rotations, kSlotSpine1);
  expect_same_rotation(pelvis, quat_about_axis(Axis::X, 20));
  expect_same_rotation(spine, quat_about_axis(Axis::X, 42));  // 22 more after the pelvis's 20
}

// Six joints: root_motion and a pelvis side by side, spine_0, neck and head on the pelvis, and one
// root-level joint named `extra`.
GpuRig drift_rig(const char* extra, bool with_root) {
  // The joint named root_motion exists in both variants; with_root only decides whether its slot
  // is filled, and so whether the limit has a root to measure against. The name of the extra joint
  // matters because, without a root, it decides whether that joint is limited.
  AnimatedRig r;
  const char* names[] = {"root_motion", "pelvis", "spine_0", "neck", "head", extra};
  const int parents[] = {-1, -1, 1, 2, 3, -1};
  for (int i = 0; i < 6; ++i) {
    RigJoint j;
    j.name = names[i];
    if (parents[i] >= 0) j.parent = static_cast<uint32_t>(parents[i]);
    j.translation = i == 1 ? Vec3f{0, 1, 0} : i >= 2 && i <= 4 ? Vec3f{0, 0.3f, 0} : Vec3f{0.5f, 0, 0};
    r.joints.push_back(j);
  }
  if (with_root) r.joint_slots[kSlotRootMotion] = 0;
  r.joint_slots[kSlotPelvis] = 1;
  r.joint_slots[kSlotSpine0] = 2;
  r.joint_slots[kSlotNeck] = 3;
  r.joint_slots[kSlotHead] = 4;
  return gpu(r);
}

TEST(FinishHeroPose, DriftLimit) {
  struct Case {
    const char* name;
    const char* extra;
    bool with_root;
    float root_dz, pelvis_dz, extra_dz;  // clip offsets along z
    float want_pelvis_dz, want_extra_dz;
  };
  // Each offset is 1 m, well past the limit of 0.35. Motion shared with the root is taken out
  // whole, so the first row ends at 0 and not at -0.35. The last two rows differ only in the extra
  // joint's name: CLOTH_a is cut to -0.35, while pelvis_twist keeps its full -1.
  const Case cases[] = {
      {"root and pelvis move together", "CLOTH_a", true, -1, -1, 0, 0, 0},
      {"only the pelvis moves", "CLOTH_a", true, 0, -1, 0, -0.35f, 0},
      {"pelvis moves against the root", "CLOTH_a", true, 1, -1, 0, -0.35f, 0},
      {"root-level cloth moves with the root", "CLOTH_a", true, -1, 0, -1, 0, 0},
      {"no root: pelvis and cloth clamped", "CLOTH_a", false, 0, -1, -1, -0.35f, -0.35f},
      {"no root: a pelvis twist is no pelvis", "pelvis_twist", false, 0, -1, -1, -0.35f, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GpuRig rig = drift_rig(c.extra, c.with_root);
    LocalPose pose;
    pose.fill_rest(rig.joints);
    pose.translations[0][2] += c.root_dz;
    pose.translations[1][2] += c.pelvis_dz;
    pose.translations[5][2] += c.extra_dz;
    std::vector<Mat4> world;
    // Passing true for clip_driven keeps the procedural pose out, so the offsets set above are
    // what the limit sees.
    finish_hero_pose(rig, ViewportHero{}, 0.0f, pose, true, world);
    // Element 14 of a joint matrix is its z translation, so subtracting the bind pose leaves the
    // drift in model space.
    EXPECT_NEAR(world[1][14] - rig.bind_pose[1][14], c.want_pelvis_dz, 1e-5f);
    EXPECT_NEAR(world[5][14] - rig.bind_pose[5][14], c.want_extra_dz, 1e-5f);
    EXPECT_NEAR(world[0][14] - rig.bind_pose[0][14], c.root_dz, 1e-5f) << "the root itself is never limited";
    EXPECT_NEAR(world[4][14], world[1][14], 1e-5f) << "children follow the corrected pelvis";
  }
}

TEST(FinishHeroPose, AimPitch) {
  const GpuRig full = gpu(body_rig(true));
  // Calls the bend step alone, without the drift limit or the matrices. Positive pitch comes out
  // as a negative turn about X.
  const auto bend = [](const GpuRig& rig, float pitch, uint8_t slot) {
    LocalPose pose;
    pose.fill_rest(rig.joints);
    apply_aim_pitch(rig, pitch, pose);
    return x_angle(pose.rotations[slot]);
  };
  EXPECT_NEAR(bend(full, 90, kSlotSpine2), -70 * 0.25f / 1.0f, 1e-3f) << "90 is taken as 70";
  EXPECT_NEAR(bend(full, std::numeric_limits<float>::quiet_NaN(), kSlotHead), 0, 1e-6f);
  // A pitch this small is skipped entirely; the head's share of it would be about -0.014 degrees,
  // well outside the tolerance.
  EXPECT_NEAR(bend(full, 0.04f, kSlotHead), 0, 1e-6f);
  EXPECT_NEAR(bend(full, -40, kSlotNeck), 40 * 0.15f, 1e-3f);

  AnimatedRig sparse = body_rig(true);
  for (uint8_t s : {kSlotSpine1, kSlotSpine2, kSlotSpine3, kSlotNeck}) sparse.joint_slots[s].reset();
  sparse.rider_joints = {8, 9};
  const GpuRig rig = gpu(sparse);
  // Shares are divided by the sum of those present, here 0.3 + 0.35 = 0.65, so the joints left
  // still bend by the whole pitch: about -13.8 and -16.2, together -30.
  EXPECT_NEAR(bend(rig, 30, kSlotSpine0), -30 * 0.3f / 0.65f, 1e-3f);
  EXPECT_NEAR(bend(rig, 30, kSlotHead), -30 * 0.35f / 0.65f, 1e-3f);
  EXPECT_NEAR(bend(rig, 30, 8), -15, 1e-3f) << "rider joints share the pitch";
}

TEST(FinishHeroPose, CrouchWalkSwing) {
  AnimatedRig crouch = body_rig(true);
  crouch.clips.push_back(RigClip{"crouch_idle", 1.0f, false, {}});
  // Gives the rig a clip for this motion slot. The clip has no channels, so any thigh movement
  // comes from the added swing.
  crouch.motion_slots[19] = 0;
  const GpuRig rig = gpu(crouch);
  const auto thigh = [&](float speed, float t) {
    LocalPose pose;
    pose.fill_rest(rig.joints);
    std::vector<Mat4> world;
    finish_hero_pose(rig, hero(5, {speed, 0, 0}), t, pose, true, world);
    return x_angle(pose.rotations[kSlotLegUpperL]);
  };
  // Rising zero crossings of the left thigh's swing at 5 m/s.
  std::vector<float> rising;
  // Starts just after zero, where the swing is already negative; at t = 0 the sine is zero and the
  // sign test would have no clear side.
  float prev = thigh(5, 0.01f);
  for (float t = 0.0105f; t < 2.5f && rising.size() < 3; t += 0.0005f) {
    const float a = thigh(5, t);
    if (prev < 0 && a >= 0) rising.push_back(t);
    prev = a;
  }
  ASSERT_EQ(rising.size(), 3u);
  // The phase runs at 5 * 1.4 = 7 rad/s, so a period is 2π / 7 = 0.898 s. Averaging two periods
  // halves the error of the 0.0005 s step.
  EXPECT_NEAR((rising[2] - rising[0]) / 2, 0.898f, 0.001f);
  float peak = 0;
  // One second covers more than a full period, so both extremes are sampled.
  for (float t = 0; t < 1; t += 0.001f) peak = std::max(peak, std::fabs(thigh(5, t)));
  EXPECT_NEAR(peak, 16, 0.01f);
  EXPECT_EQ(thigh(0.3f, 0.5f), 0.0f) << "no swing at 0.3 m/s";
}

TEST(FinishHeroPose, ProceduralPoseOnlyWithoutOwnClip) {
  const GpuRig rig = gpu(body_rig(false));
  // Both calls start from the same rest pose, so the flag alone makes the difference.
  const auto thigh = [&](bool clip_driven) {
    LocalPose pose;
    pose.fill_rest(rig.joints);
    std::vector<Mat4> world;
    finish_hero_pose(rig, hero(2), 0.0f, pose, clip_driven, world);
    return x_angle(pose.rotations[kSlotLegUpperL]);
  };
  EXPECT_NEAR(thigh(false), -42, 1e-3f);
  EXPECT_NEAR(thigh(true), 0, 1e-6f);
}

}  // namespace
}  // namespace vv::replay_viewport_hero_pose_test
