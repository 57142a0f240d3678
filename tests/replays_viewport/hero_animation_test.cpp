// The hero animation stage: selection and culling, clip choice and timing, cross-fades, the pose
// cache, and the bone palette.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <numbers>

#include "src/replays/viewport/bone_palette.h"
#include "src/replays/viewport/hero_animation.h"
#include "tests/replays_viewport/hero_rig_fixture.h"

namespace vv::replay_viewport_hero_animation_test {
namespace {

using namespace hero_rig_fixture;
constexpr uint32_t kMarker = 14;  // hand_l: no slot of the finishing touches it

// Clip k moves the marker joint to (k, clip time, 0): the sampled pose shows which clip played
// and when, a cross-fade shows as a mix.
RigClip marker_clip(int k, float duration) {
  // Two keys with y going from 0 to the duration make y equal to the clip time under linear
  // interpolation, while x stays at k throughout.
  return translation_clip("clip" + std::to_string(k), kMarker, {0, duration},
                          {{float(k), 0, 0}, {float(k), duration, 0}}, duration);
}

// Motion slot s plays clip s (duration 1 s unless given).
GpuRig rig_with_slots(std::initializer_list<int> slots, std::map<int, float> durations = {}) {
  AnimatedRig r = body_rig(false);
  for (int s : slots) {
    // The index is taken before the push and so names the clip about to be added. Clip indices
    // follow the order of the list, not the slot numbers: with slots 0, 9 and 10, slot 10 plays
    // clip 2.
    r.motion_slots[s] = static_cast<uint16_t>(r.clips.size());
    r.clips.push_back(marker_clip(s, durations.contains(s) ? durations[s] : 1.0f));
  }
  return gpu(r);
}

ViewportHero hero(uint8_t kind, Vec3f velocity = {0, 0, 0}, uint8_t slot = 0) {
  ViewportHero h;
  h.hero_id = 7;
  h.slot = slot;
  h.motion_kind = kind;
  h.velocity = velocity;
  h.eye_height = 1.65f;
  return h;
}

const Frustum kSeeAll{};  // zero planes accept everything
// With a zero normal every point has the distance -100, so this one plane rejects any box.
const Frustum kSeeNothing{Plane{0, 0, 0, -100}};

// One hero's memory from frame to frame. The state carries the clip and fade over to the next
// step, so calls to step have to follow the order of the replay times a test wants to play.
struct Slot {
  HeroAnimState state;
  LocalPose work, previous;
  HeroStageResult last;
  // The marker after a recomputed frame: (clip, clip time).
  Vec3f step(const GpuRig& rig, const ViewportHero& h, float t) {
    // A fresh cache entry is passed each time, so the stage can't skip the work as unchanged and
    // the marker always belongs to time t.
    last = run_hero_stage(rig, h, t, kSeeAll, {}, false, false, PoseCacheEntry{}, state, work, previous);
    EXPECT_TRUE(last.recompute);
    return work.translations[kMarker];
  }
};

TEST(HeroStage, LoopingClipsRunOnTheReplayClock) {
  const GpuRig rig = rig_with_slots({0}, {{0, 0.8f}});
  Slot a, b;
  a.step(rig, hero(1, {0.1f, 0, 0}), 3.0f);  // a different kind first: a later kind start
  for (float t : {3.3f, 3.6f, 5.05f}) {
    const Vec3f ma = a.step(rig, hero(0), t), mb = b.step(rig, hero(0), t);
    // The clip time is the replay time modulo the length, not the time since the clip began: 3.3
    // gives 0.1, 3.6 gives 0.4 and 5.05 gives 0.25.
    EXPECT_FLOAT_EQ(mb[1], std::fmod(t, 0.8f));
    // The first hero changes kind at 3.3. It is compared only from 3.6 on, when a fade from that
    // change has had 0.3 s to end.
    if (t > 3.5f) {
      EXPECT_FLOAT_EQ(ma[1], mb[1]) << "two heroes on one looping clip are in phase";
    }
  }
  const float progress = b.state.blend_progress;
  // Stepping again at the same time must advance neither the clip nor the fade.
  const Vec3f frozen = b.step(rig, hero(0), 5.05f);
  EXPECT_EQ(frozen, b.step(rig, hero(0), 5.05f)) << "a pause freezes";
  EXPECT_EQ(b.state.blend_progress, progress);
}

TEST(HeroStage, KindChangeFadesAndSeekJumps) {
  const GpuRig rig = rig_with_slots({0, 1}, {{0, 10.0f}, {1, 10.0f}});
  Slot s;
  const ViewportHero run = hero(1, {0, 0, -3});  // forward at yaw 0
  EXPECT_EQ(s.step(rig, run, 1.0f)[0], 1);
  EXPECT_EQ(s.step(rig, run, 1.02f)[0], 1);
  EXPECT_EQ(s.step(rig, hero(0), 1.04f)[0], 1) << "the fade starts from the run clip";
  EXPECT_FLOAT_EQ(s.state.blend_duration, 0.14f);
  // The fade began at 1.04 and lasts 0.14 s, so 1.11 is its middle and the marker's x is halfway
  // from clip 1 to clip 0. At 1.18 it has ended.
  const float mid = s.step(rig, hero(0), 1.11f)[0];  // half way: w = 0.5
  EXPECT_NEAR(mid, 0.5f, 1e-4f);
  EXPECT_NEAR(s.step(rig, hero(0), 1.18f)[0], 0.0f, 1e-6f);
  EXPECT_TRUE(s.last.clip_driven);

  s.step(rig, run, 1.2f);  // back to running, fading
  // The seek lands in the middle of a fade. The old pose has to be dropped at once, since mixing
  // it in would show a movement that never happened in the replay.
  EXPECT_EQ(s.step(rig, hero(0), 11.2f)[0], 0) << "a 10 s seek shows the new pose at once";
  EXPECT_EQ(s.state.previous_present, 0);
  EXPECT_EQ(s.state.blend_progress, 1.0f);
}

TEST(HeroStage, JumpThenFall) {
  const GpuRig rig = rig_with_slots({0, 9, 10}, {{9, 0.3f}, {10, 2.0f}});
  Slot s;
  const ViewportHero air = hero(2, {0, 4, 0});
  EXPECT_EQ(s.step(rig, air, 2.0f), (Vec3f{9, 0, 0}));
  expect_near3(s.step(rig, air, 2.2f), {9, 0.2f, 0});  // one-shot from the kind's start
  // Slot 9 lasts 0.3 s from the kind's start at 2.0, so at 2.31 it is over and slot 10 takes its
  // place. The fade has just begun here, hence x is still 9. It is 9.5 at 2.37, half of 0.12 s
  // later.
  EXPECT_EQ(s.step(rig, air, 2.31f)[0], 9) << "the switch frame fades from slot 9";
  EXPECT_FLOAT_EQ(s.state.blend_duration, 0.12f);
  EXPECT_EQ(s.state.current_clip, 2);
  EXPECT_NEAR(s.step(rig, air, 2.37f)[0], 9.5f, 1e-4f);
  EXPECT_NEAR(s.step(rig, air, 2.43f)[0], 10.0f, 1e-5f);

  const GpuRig no_fall = rig_with_slots({0, 9}, {{9, 0.3f}});
  Slot held;
  held.step(no_fall, air, 2.0f);
  // After 0.45 s the 0.3 s clip has run out and there is no slot 10 to go on to. The time stops at
  // the clip's end instead of looping.
  expect_near3(held.step(no_fall, air, 2.45f), {9, 0.3f, 0});  // holds slot 9's last frame
}

TEST(HeroStage, RunDirection) {
  const auto chosen = [](std::initializer_list<int> slots, Vec3f velocity, float yaw) {
    const GpuRig rig = rig_with_slots(slots);
    ViewportHero h = hero(1, velocity);
    h.yaw_deg = yaw;
    const ClipChoice c = choose_hero_clip(rig.motion_slots, rig.clips, 1, facing_motion(h), 0, 0);
    // The clip names end in their slot number, so cutting off the four letters of "clip" gives
    // back the slot that was chosen. No clip at all gives -1.
    return c.clip ? std::stoi(rig.clips[*c.clip].name.substr(4)) : -1;
  };
  EXPECT_EQ(chosen({0, 1, 2, 3, 4, 5, 6, 7, 8}, {0, 0, 1}, 0), 5) << "backwards at 1 m/s";
  // Without a backwards clip in slot 5 the choice falls back to the forward run in slot 1, not to
  // the nearest slot present.
  EXPECT_EQ(chosen({0, 1, 3}, {0, 0, 1}, 0), 1);
  EXPECT_EQ(chosen({0, 1, 2, 3, 4, 5, 6, 7, 8}, {1, 0, 0}, 0), 3) << "to the right at yaw 0";
  EXPECT_EQ(chosen({0, 1, 2, 3, 4, 5, 6, 7, 8}, {0, 0, -1}, 90), 7) << "yaw 90 faces +x: -z is to the left";
  EXPECT_EQ(chosen({0, 1, 2, 3}, {0, 0, -0.3f}, 0), 0) << "below 0.35 m/s the idle clip";
}

TEST(HeroStage, FallbackWithoutIdleIsRestPlusProcedural) {
  const GpuRig rig = rig_with_slots({});
  Slot s;
  s.step(rig, hero(2), 1.0f);
  EXPECT_FALSE(s.last.clip_driven);
  // With no clip to sample, the stage has to leave the rest pose in the work buffer. The
  // procedural legs are added only later, by finish_hero_pose.
  EXPECT_EQ(s.work.rotations, [&] {
    LocalPose rest;
    rest.fill_rest(rig.joints);
    return rest.rotations;
  }());
  std::vector<Mat4> world;
  finish_hero_pose(rig, hero(2), 1.0f, s.work, s.last.clip_driven, world);
  EXPECT_NEAR(x_angle(s.work.rotations[16]), -42, 1e-3f) << "the airborne legs";

  const GpuRig wall = rig_with_slots({0, 10});
  const ClipChoice c = choose_hero_clip(wall.motion_slots, wall.clips, 4, {}, 0, 0);
  EXPECT_EQ(c.clip, wall.motion_slots[10]);
  // Kind 4 borrows the clip of slot 10 but reports that it is not driven by a clip, so a caller
  // can't take a found clip to mean a clip-driven pose.
  EXPECT_FALSE(c.clip_driven);
  EXPECT_FALSE(c.one_shot);
}

TEST(HeroStage, ShadowCastersNearTheFocus) {
  const GpuRig rig = rig_with_slots({0});
  struct Case {
    Vec3f position;
    bool shadow_map;
    const Frustum& planes;
    bool takes_part;
  };
  // The focus is at (100, 50, 100). A hero out of view is still posed when it stands near enough
  // to throw a shadow into the picture, but only while there is a shadow map.
  const Case cases[] = {
      {{149, 0, 100}, true, kSeeNothing, true},   // 49 m in x
      {{100, 0, 149}, true, kSeeNothing, true},   // 49 m in z
      {{160, 0, 100}, true, kSeeNothing, false},  // 60 m in x
      {{100, 0, 160}, true, kSeeNothing, false},
      {{149, 0, 100}, false, kSeeNothing, false},  // no shadow map
      {{500, 0, 500}, false, kSeeAll, true},
  };
  for (const Case& c : cases) {
    ViewportHero h = hero(0);
    h.position = c.position;
    HeroAnimState st;
    LocalPose work, prev;
    const HeroStageResult r =
        run_hero_stage(rig, h, 1.0f, c.planes, {100, 50, 100}, c.shadow_map, false, {}, st, work, prev);
    EXPECT_EQ(r.takes_part, c.takes_part) << c.position[0] << ", " << c.position[2];
    EXPECT_EQ(r.recompute, c.takes_part);
    // The case holds a reference to one of the two constants, so comparing addresses tells which
    // one it was given.
    EXPECT_EQ(r.in_view, &c.planes == &kSeeAll);
  }
}

TEST(HeroStage, PoseMatrix) {
  AnimatedRig r = body_rig(false);
  r.reserved = 0.5f;
  GpuRig rig = gpu(r);
  rig.unit_scale = 0.0254f;
  ViewportHero h = hero(0);
  h.position = {3, 4, 5};
  h.yaw_deg = 90;
  const Mat4 m = hero_pose_matrix(rig, h);
  // The rig's extra turn is in radians and is added to the yaw after its conversion from degrees:
  // π/2 + 0.5. Positive angles turn +x towards -z, hence the minus sign on z below.
  const float theta = std::numbers::pi_v<float> / 2 + 0.5f;
  const Vec3f x = transform_point(m, {1, 0, 0});
  expect_near3(x, {3 + 0.0254f * std::cos(theta), 4, 5 - 0.0254f * std::sin(theta)});
  expect_near3(transform_point(m, {0, 1, 0}), {3, 4.0254f, 5});
}

TEST(HeroAnimation, PoseCacheAndUploads) {
  std::map<uint32_t, GpuRig> rigs;
  rigs.emplace(7, rig_with_slots({0}));
  ReplayViewportScene scene;
  scene.time_s = 2.0f;
  scene.heroes = {hero(0, {0, 0, 0}, 3)};
  scene.heroes[0].position = {1, 2, 3};
  ViewportHero hidden = hero(0, {}, 4);
  hidden.alive = false;
  ViewportHero stranger = hero(0, {}, 5);
  stranger.hero_id = 99;
  // Slot 12 is outside the per-slot arrays. The hero has to be skipped before its slot is used as
  // an index.
  ViewportHero bad_slot = hero(0, {}, 12);
  scene.heroes.push_back(hidden);
  scene.heroes.push_back(stranger);
  scene.heroes.push_back(bad_slot);

  HeroPosing posing;
  reset_hero_motion(posing);
  int uploads = 0;
  // Stands in for the GL upload. It must set a texture id, because a slot without one is posed
  // again even when its inputs are unchanged.
  const BoneTextureUpload fake = [&](BoneTexture& tex, std::span<const Mat4> palette, std::vector<float>&) {
    ++uploads;
    EXPECT_EQ(palette.size(), rigs.at(7).palette_rows);
    tex.texture = 1;
  };
  animate_heroes(posing, rigs, scene, kSeeAll, {}, true, fake);
  EXPECT_EQ(uploads, 1) << "hidden, unknown and out-of-range heroes are skipped";
  EXPECT_TRUE(posing.slot_poses[3]);
  EXPECT_TRUE(posing.slot_in_view[3]);
  EXPECT_FALSE(posing.slot_poses[4] || posing.slot_poses[5]);

  animate_heroes(posing, rigs, scene, kSeeAll, {}, true, fake);
  EXPECT_EQ(uploads, 1) << "identical inputs with a bone texture are not posed again";
  EXPECT_TRUE(posing.slot_poses[3]) << "the pose matrix is still set";

  // Any single changed bit recomputes.
  const auto flip = [](float& f) { f = std::bit_cast<float>(std::bit_cast<uint32_t>(f) ^ 1u); };
  const std::function<void(ReplayViewportScene&)> changes[] = {
      [&](ReplayViewportScene& s) { flip(s.time_s); },
      [&](ReplayViewportScene& s) { flip(s.heroes[0].position[0]); },
      [&](ReplayViewportScene& s) { flip(s.heroes[0].position[2]); },
      [&](ReplayViewportScene& s) { flip(s.heroes[0].velocity[1]); },
      [&](ReplayViewportScene& s) { flip(s.heroes[0].yaw_deg); },
      [&](ReplayViewportScene& s) { flip(s.heroes[0].pitch_deg); },
      [&](ReplayViewportScene& s) { flip(s.heroes[0].eye_height); },
      [&](ReplayViewportScene& s) { s.heroes[0].motion_kind = 1; },
  };
  int expected = 1;
  // The changes pile up in one scene, and each run is compared with the one before it. Eight
  // changes bring the count from 1 to 9, one upload each.
  for (const auto& change : changes) {
    change(scene);
    animate_heroes(posing, rigs, scene, kSeeAll, {}, true, fake);
    EXPECT_EQ(uploads, ++expected);
  }
  posing.bone_textures[3].texture = 0;
  animate_heroes(posing, rigs, scene, kSeeAll, {}, true, fake);
  EXPECT_EQ(uploads, ++expected) << "a slot without its texture is posed again";
  // Emptying the keys leaves the textures in place, so here the upload comes from the key alone,
  // unlike the case just above.
  empty_pose_keys(posing);
  animate_heroes(posing, rigs, scene, kSeeAll, {}, true, fake);
  EXPECT_EQ(uploads, ++expected) << "new rigs empty the keys";

  posing.hero_anim_states[3].blend_progress = 0.2f;
  reset_hero_motion(posing);
  // The early time makes the first frame after a reset look like a long gap, and the finished
  // blend leaves no fade to carry on from an old pose.
  EXPECT_EQ(posing.hero_anim_states[3].last_update, -100.0f);
  EXPECT_EQ(posing.hero_anim_states[3].blend_progress, 1.0f);
  EXPECT_EQ(posing.pose_cache[3].motion_kind, kEmptyPoseKind);
}

Mat4 translation(float x, float y, float z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }

TEST(BonePalette, SkinRowsRigidRowsAndIdentities) {
  AnimatedRig r = body_rig(false);
  RigSkin a;
  a.joints = {1, 2, 3};
  // The third joint has no inverse bind of its own, so the palette must use the identity for it
  // rather than read past the end.
  a.inverse_binds = {translation(0, -1, 0), translation(0, -1.2f, 0)};  // one short
  RigSkin b;
  b.joints = {4, 999};  // a joint out of range keeps its identity row
  b.inverse_binds = {translation(1, 0, 0), translation(1, 0, 0)};
  r.skins = {a, b};
  SkinnedMesh skinned;
  skinned.skin = 0;
  skinned.node = 1;
  SkinnedMesh rigid;
  rigid.node = 7;
  r.meshes = {skinned, rigid};
  const GpuRig rig = gpu(r);
  // The skins' rows come first, in order, and then one row for each mesh node. The skinned mesh's
  // node gets a rigid row too.
  ASSERT_EQ(rig.palette_rows, 7u);  // 3 + 2 skin rows, rigid rows for joints 1 and 7

  std::vector<Mat4> world(rig.joints.size());
  // Joint j is moved by j along x, so a row's translation shows which joint it came from.
  for (size_t j = 0; j < world.size(); ++j) world[j] = translation(float(j), 0, 0);
  std::vector<Mat4> palette;
  build_bone_palette(world, rig, palette);
  ASSERT_EQ(palette.size(), 7u);
  EXPECT_EQ(palette[0], multiply(world[1], translation(0, -1, 0)));
  EXPECT_EQ(palette[1], multiply(world[2], translation(0, -1.2f, 0)));
  EXPECT_EQ(palette[2], world[3]) << "identity inverse bind where they run out";
  EXPECT_EQ(palette[3], multiply(world[4], translation(1, 0, 0)));
  // The row of the invalid joint is kept as the identity. Leaving it out would shift the rows
  // after it away from the indices the meshes use.
  EXPECT_EQ(palette[4], kIdentityMat4);
  EXPECT_EQ(palette[5], world[1]) << "rigid rows hold the joint's world matrix";
  EXPECT_EQ(palette[6], world[7]);

  std::vector<float> floats;
  flatten_bone_palette(palette, floats);
  ASSERT_EQ(floats.size(), 7u * 16);
  // Matrix 6 starts at float 96 and its x translation is 12 floats further on. It belongs to joint
  // 7, hence the value 7.
  EXPECT_EQ(floats[16 * 6 + 12], 7.0f) << "column-major: the translation is column 3";

  // A rig without rows of its own still gets one identity row, so the palette is never empty. The
  // vector filled above is reused and must shrink from seven rows to one.
  const GpuRig bare = gpu(body_rig(true));
  EXPECT_EQ(bare.palette_rows, 1u);
  build_bone_palette(world, bare, palette);
  EXPECT_EQ(palette, std::vector<Mat4>{kIdentityMat4});
}

}  // namespace
}  // namespace vv::replay_viewport_hero_animation_test
