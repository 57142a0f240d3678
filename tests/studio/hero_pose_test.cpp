// Posing and CPU skinning of hero models: clip choice, skin weights, morphs, eye aim, hand
// presets, offsets, the root turn and the prop filter.
#include "src/studio/rig/hero_rig.h"

#include <gtest/gtest.h>

#include <cmath>

#include "src/core/mat4.h"
#include "src/core/text.h"
#include "src/studio/hero_poser.h"
#include "src/studio/showcase.h"
#include "tests/support/files.h"
#include "tests/support/gltf_builder/hero_fixture.h"

namespace hero_pose_test {

using namespace vv;

constexpr float kRad = 0.017453292f;

// A model of root nodes at the given translations, named by `names` (lower-cased lookups).
LoadedHeroModel model_of(const std::vector<std::pair<std::string, Vec3f>>& nodes) {
  LoadedHeroModel m;
  for (const auto& [name, t] : nodes) {
    RigNode n;
    n.name = name;
    n.translation = t;
    m.node_by_name[ascii_lower(name)] = static_cast<uint32_t>(m.nodes.size());
    m.nodes.push_back(n);
  }
  return m;
}

// A part with one vertex at `p` (normal +Y) on node `node`.
HeroMeshPart point_part(Vec3f p, uint32_t node = 0) {
  HeroMeshPart part;
  part.node = node;
  part.positions = {p};
  part.normals = {{0, 1, 0}};
  part.uvs = {{0.25f, 0.75f}};
  part.indices = {0, 0, 0};
  return part;
}

Vec3f first_position(const StudioMesh& mesh) { return {mesh.vertices[0], mesh.vertices[1], mesh.vertices[2]}; }

void expect_vec(const Vec3f& got, const Vec3f& want, const std::string& what, float tol = 1e-4f) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tol) << what << " component " << k;
}

TEST(HeroPose, ClipChoice) {
  LoadedHeroModel m;
  for (const char* name : {"first", "UI_Hero_Select", "anims/IDLE", "IDLE_02"}) m.clips.push_back({name, {}, 1.0f});
  struct Case {
    std::optional<std::string> wanted;
    const char* chosen;
  };
  const Case cases[] = {
      {" UI_Hero_Select\u00a0", "UI_Hero_Select"},  // Unicode blanks trimmed, case folded
      {"idle", "anims/IDLE"},                       // no exact match: the "/idle" suffix
      {"nothing", "UI_Hero_Select"},                // no match: the hero-select clip
      {std::nullopt, "UI_Hero_Select"},
      {"FIRST", "first"},
  };
  for (const Case& c : cases) {
    const HeroClip* got = choose_pose_clip(m, c.wanted);
    ASSERT_NE(got, nullptr) << c.wanted.value_or("none");
    EXPECT_EQ(got->name, c.chosen) << c.wanted.value_or("none");
  }
  m.clips.erase(m.clips.begin() + 1);
  EXPECT_EQ(choose_pose_clip(m, "nothing")->name, "first");
  m.clips.clear();
  EXPECT_EQ(choose_pose_clip(m, "idle"), nullptr);
}

TEST(HeroPose, SkinWeightsAndJointMatrices) {
  // Joint 1 at (0, 1, 0), joint 2 at (2, 0, 0), the part's node at (0, 0, 5).
  LoadedHeroModel m = model_of({{"body", {0, 0, 5}}, {"a", {0, 1, 0}}, {"b", {2, 0, 0}}});
  m.skins.push_back({{1, 2}, {kIdentityMat4, kIdentityMat4}});
  m.skins.push_back({});  // a skin without joint matrices
  struct Case {
    uint32_t skin;
    std::array<uint16_t, 4> joints;
    Vec4f weights;
    Vec3f want;
  };
  const Case cases[] = {
      {0, {0, 1, 0, 0}, {0.5f, 0.5f, 0, 0}, {1, 0.5f, 0}},
      {0, {0, 1, 0, 0}, {2, 2, 0, 0}, {1, 0.5f, 0}},   // normalised by the sum
      {0, {0, 1, 0, 0}, {1, -1, 0, 0}, {0, 0, 5}},     // sum 0: the node matrix
      {0, {7, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0}},      // past the end: the last joint matrix
      {1, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 5}},      // no joint matrices: the node matrix
  };
  for (const Case& c : cases) {
    HeroMeshPart part = point_part({0, 0, 0});
    part.skin = c.skin;
    part.joints = {c.joints};
    part.weights = {c.weights};
    m.meshes = {part};
    const auto out = build_hero_rig(m, {}, {0, 0, 10});
    ASSERT_EQ(out.size(), 1u);
    expect_vec(first_position(out[0]), c.want, "joint " + std::to_string(c.joints[0]));
    expect_vec({out[0].vertices[3], out[0].vertices[4], out[0].vertices[5]}, {0, 1, 0}, "normal");
    EXPECT_EQ(out[0].vertices[6], 0.25f);
  }
}

TEST(HeroPose, MorphWeights) {
  LoadedHeroModel m = model_of({{"body", {0, 0, 0}}});
  HeroMeshPart part = point_part({0, 0, 0});
  part.morph_targets.push_back({"smile", {{0, 0.5f, 0}}, {{0, 0, 0}}});
  m.meshes = {part};
  for (const auto& [weight, want_y] : {std::pair{0.0005f, 0.0f}, {3.0f, 0.5f}, {0.5f, 0.25f}, {-1.0f, 0.0f}}) {
    HeroPose pose;
    pose.morph_weights["smile"] = weight;
    pose.morph_weights["Smile"] = 1.0f;  // names match exactly
    EXPECT_FLOAT_EQ(build_hero_rig(m, pose, {})[0].vertices[1], want_y) << weight;
  }
}

TEST(HeroPose, EyeAimTurnsMostOfTheWayUpTo24Degrees) {
  // The eye looks along +Z; a rigid part on it shows where it turned.
  LoadedHeroModel m = model_of({{"eye_0_L", {0, 0, 0}}});
  m.meshes = {point_part({0, 0, 1})};
  HeroPose pose;
  pose.aim_eyes = true;
  for (const auto& [target_deg, want_deg] : {std::pair{0.0f, 0.0f}, {10.0f, 7.8f}, {90.0f, 24.0f}}) {
    const Vec3f target{10 * std::sin(target_deg * kRad), 0, 10 * std::cos(target_deg * kRad)};
    const Vec3f p = first_position(build_hero_rig(m, pose, target)[0]);
    EXPECT_NEAR(std::atan2(p[0], p[2]) / kRad, want_deg, 1e-3f) << target_deg;
    EXPECT_NEAR(p[1], 0.0f, 1e-5f);
  }
  // A target at the eye itself leaves it; so does a pose without aiming.
  expect_vec(first_position(build_hero_rig(m, pose, {0, 0, 0})[0]), {0, 0, 1}, "target at the eye");
  pose.aim_eyes = false;
  expect_vec(first_position(build_hero_rig(m, pose, {10, 0, 0})[0]), {0, 0, 1}, "no aim");
}

TEST(HeroPose, HandPresets) {
  std::map<std::string, uint32_t> fingers{{"finger_index_0_l", 0}, {"finger_index_1_l", 1}, {"finger_index_2_l", 2},
                                          {"finger_thumb_0_l", 3}, {"finger_index_0_r", 4}};
  std::map<std::string, std::array<float, 3>> offsets;
  apply_hand_pose(1, 'L', fingers, offsets);
  const std::map<std::string, std::array<float, 3>> want{{"finger_index_0_L", {0, -1.2f, 58.5f}},
                                                        {"finger_index_1_L", {0, 0, 78}},
                                                        {"finger_index_2_L", {0, 0, 66.3f}},
                                                        {"finger_thumb_0_L", {0, 2, 39}}};
  ASSERT_EQ(offsets.size(), want.size());
  for (const auto& [name, angles] : want) expect_vec(offsets.at(name), angles, name);

  std::map<std::string, std::array<float, 3>> none;
  apply_hand_pose(3, 'R', {{"hand_r", 0}}, none);  // a model without finger bones
  apply_hand_pose(8, 'L', fingers, none);          // no such preset
  EXPECT_TRUE(none.empty());

  // Through the poser: the right index finger's segment 0 curls 0.75 x 78 degrees about Z.
  LoadedHeroModel m = model_of({{"finger_index_0_r", {0, 0, 0}}});
  m.meshes = {point_part({1, 0, 0})};
  HeroPose pose;
  pose.right_hand_pose = 1;
  const Vec3f p = first_position(build_hero_rig(m, pose, {})[0]);
  EXPECT_NEAR(std::asin(p[1]) / kRad, 58.5f, 1e-3f);  // the spread about Y leaves the height
}

TEST(HeroPose, OffsetsRootTurnAndRestPose) {
  LoadedHeroModel m = model_of({{"Spine", {0, 1, 0}}});
  m.meshes = {point_part({0, 0, 1})};
  HeroClip lift{"lift", {}, 1.0f};
  lift.channels[0].push_back({HeroChannelPath::Translation, {0}, {{0, 3, 0, 0}}});
  m.clips = {lift};

  HeroPose pose;  // animate false: the rest pose, offsets still apply
  pose.bone_rotation_offsets["SPINE"] = {0, 90, 0};
  pose.bone_translation_offsets["spine"] = {0, 0.5f, 0};
  pose.bone_translation_offsets["nobody"] = {9, 9, 9};
  expect_vec(first_position(build_hero_rig(m, pose, {})[0]), {1, 1.5f, 0}, "offsets");
  pose.animate = true;
  expect_vec(first_position(build_hero_rig(m, pose, {})[0]), {1, 3.5f, 0}, "clip");

  HeroPose turned;
  turned.yaw_deg = 90;  // +Z turns onto +X
  turned.position = {1, 2, 3};
  expect_vec(first_position(build_hero_rig(m, turned, {})[0]), {2, 3, 3}, "yaw 90");
}

TEST(HeroPose, PropFilterAndEmptyParts) {
  LoadedHeroModel m = model_of({{"root", {0, 0, 0}}});
  for (const char* kind : {"weapon", "flask", "leech_jar", "ability_prop", ""}) {
    HeroMeshPart part = point_part({0, 0, 0});
    if (*kind) part.prop_kind = kind;
    part.base_color = {0.1f, 0.2f, 0.3f, static_cast<float>(m.meshes.size())};
    m.meshes.push_back(part);
  }
  auto kept = [&](std::vector<std::string> toggles) {
    HeroPose pose;
    pose.prop_toggles = std::move(toggles);
    std::vector<int> out;
    for (const auto& mesh : build_hero_rig(m, pose, {})) out.push_back(static_cast<int>(mesh.base_color[3]));
    return out;
  };
  EXPECT_EQ(kept({}), (std::vector<int>{0, 4}));
  EXPECT_EQ(kept({"hide_weapon"}), (std::vector<int>{4}));
  EXPECT_EQ(kept({"flask"}), (std::vector<int>{0, 1, 4}));

  // A part without positions gives a mesh without vertices, its indices kept.
  HeroMeshPart empty;
  empty.indices = {0, 1, 2};
  m.meshes = {empty};
  const auto out = build_hero_rig(m, {}, {});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(out[0].vertices.empty());
  EXPECT_EQ(out[0].indices, (std::vector<uint32_t>{0, 1, 2}));
}

TEST(HeroPose, TheDefaultPoserLoadsAndPosesTheKitHero) {
  testkit::TempDir dir;
  testkit::write_studio_hero_fixture(dir / "h.glb");
  const HeroPoser& poser = default_hero_poser();
  auto model = poser.load_skinned_hero_gltf(dir / "h.glb", "h");
  ASSERT_TRUE(model.has_value()) << model.error();
  HeroPose pose;
  pose.aim_eyes = true;
  for (const auto& [toggles, count] : {std::pair{std::vector<std::string>{}, 1u}, {{"flask"}, 2u}}) {
    pose.prop_toggles = toggles;
    const auto meshes = poser.build_hero_rig(*model, pose, {0, 1.5f, 2.5f});
    ASSERT_EQ(meshes.size(), count);
    float lo = INFINITY, hi = -INFINITY;
    for (size_t v = 1; v < meshes[0].vertices.size(); v += 8) {
      lo = std::min(lo, meshes[0].vertices[v]);
      hi = std::max(hi, meshes[0].vertices[v]);
    }
    EXPECT_NEAR(lo, 0.0f, 1e-5f);  // the box bound to the pelvis, 1 m up
    EXPECT_NEAR(hi, 1.8f, 1e-5f);
    EXPECT_EQ(meshes[0].base_color_texture, model->meshes[0].base_color_texture);  // shared, not copied
  }
}

TEST(HeroPose, TheShowcaseLoopMovesTheKitHeroFrameToFrame) {
  testkit::TempDir dir;
  testkit::write_hero_fixture(dir / "h.glb");
  const HeroPoser& poser = default_hero_poser();
  auto model = poser.load_skinned_hero_gltf(dir / "h.glb", "h");
  ASSERT_TRUE(model.has_value()) << model.error();
  ShowcasePlayback playback = showcase_playback(*model, studio_clip_list(*model));
  ASSERT_EQ(playback.clip_name, "idle");
  const auto posed = [&](float t) {
    HeroPose pose;
    pose.clip_name = playback.clip_name;
    pose.time = t;
    pose.animate = true;
    pose.aim_eyes = true;
    const auto meshes = poser.build_hero_rig(*model, pose, {0, 1.5f, 2.5f});
    return meshes.empty() ? std::vector<float>{} : meshes[0].vertices;
  };
  for (float t : {0.1f, 0.5f, 0.9f}) {
    const std::vector<float> now = posed(t), next = posed(t + 1.0f / 30.0f);
    ASSERT_EQ(now.size(), next.size());
    ASSERT_FALSE(now.empty());
    EXPECT_NE(now, next) << "t = " << t;
  }
  EXPECT_EQ(posed(0.25f), posed(1.25f)) << "the clip loops";
}

}  // namespace hero_pose_test
