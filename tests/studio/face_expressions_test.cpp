// Generated face expressions: anchors, the face weight, displacements in the mesh's own space,
// targets a part already has, and models without head, eyes or skinned parts.
#include "src/studio/rig/face_expressions.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "src/studio/rig/clip_sampling.h"

namespace face_expressions_test {

using namespace vv;

// Root nodes at the given points (so their rest translations are their world positions).
LoadedHeroModel head_model(const std::vector<std::pair<std::string, Vec3f>>& points) {
  LoadedHeroModel m;
  for (const auto& [name, p] : points) {
    RigNode n;
    n.name = name;
    n.translation = p;
    m.node_by_name[name == "eye_0_L" ? "eye_0_l" : name] = static_cast<uint32_t>(m.nodes.size());
    m.nodes.push_back(n);
  }
  return m;
}

void expect_vec(const Vec3f& got, const Vec3f& want, const char* what) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1e-6f) << what << " component " << k;
}

const HeroMorphTarget* target(const HeroMeshPart& part, std::string_view name) {
  for (const auto& t : part.morph_targets)
    if (t.name == name) return &t;
  return nullptr;
}

TEST(FaceExpressions, Anchors) {
  const Vec3f L{0.032f, 1.66f, 0.09f}, R{-0.032f, 1.66f, 0.09f};
  auto m = head_model({{"head", {0, 1.6f, 0}}, {"eye_0_L", L}, {"eye_0_r", R}});
  auto a = face_anchors(m, rig_rest_transforms(m.nodes));
  ASSERT_TRUE(a);
  EXPECT_NEAR(a->d, 0.064f, 1e-6f);
  expect_vec(a->forward, {0, 0, 1}, "forward");
  expect_vec(a->side, {1, 0, 0}, "side");
  expect_vec({a->brow_l[0] - L[0], a->brow_l[1] - L[1], a->brow_l[2] - L[2]}, {0, 0.01792f, 0.00512f}, "brow above the eye");
  // No jaw: the mouth is 0.72 d below the eye line and 0.05 d in front of the eye midpoint.
  expect_vec(a->mouth, {0, 1.66f - 0.72f * 0.064f, 0.09f + 0.05f * 0.064f}, "mouth without jaw");

  // Eyes at one point straight above the head: the smallest distance and the fixed directions.
  auto same = head_model({{"head", {0, 1.6f, 0}}, {"eye_0_L", {0, 1.7f, 0}}, {"eye_0_r", {0, 1.7f, 0}}});
  a = face_anchors(same, rig_rest_transforms(same.nodes));
  ASSERT_TRUE(a);
  EXPECT_FLOAT_EQ(a->d, 0.03f);
  expect_vec(a->side, {1, 0, 0}, "side of coincident eyes");
  expect_vec(a->forward, {0, 0, 1}, "forward of eyes above the head");
}

TEST(FaceExpressions, DisplacementsOnABoundHead) {
  const Vec3f L{0.032f, 1.66f, 0.09f}, R{-0.032f, 1.66f, 0.09f};
  auto m = head_model({{"head", {0, 1.6f, 0}}, {"eye_0_L", L}, {"eye_0_r", R}, {"spine_2", {0, 1.2f, 0}},
                       {"neck_0", {0, 1.5f, 0}}, {"body", {0, 0, 0}}});
  m.nodes[5].scale = {2, 2, 2};  // the part's node: mesh space is world space halved
  m.skins.push_back({{0, 3, 4}, {}});
  m.morph_names = {"smile"};
  const auto rest = rig_rest_transforms(m.nodes);
  const FaceAnchors a = *face_anchors(m, rest);
  auto local = [](const Vec3f& p) { return Vec3f{p[0] / 2, p[1] / 2, p[2] / 2}; };

  HeroMeshPart part;
  part.skin = 0;
  part.node = 5;
  // On the left brow: fully on the head; 0.1 head + 0.9 spine; 0.6 head + 0.6 neck (clamped to 1);
  // then a mouth corner.
  part.positions = {local(a.brow_l), local(a.brow_l), local(a.brow_l), local(a.corner_l)};
  part.joints = {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 2, 0, 0}, {0, 0, 0, 0}};
  part.weights = {{1, 0, 0, 0}, {0.1f, 0.9f, 0, 0}, {0.6f, 0.6f, 0, 0}, {1, 0, 0, 0}};
  part.morph_targets.push_back({"expr_smile", std::vector<Vec3f>(4, Vec3f{42, 0, 0}), std::vector<Vec3f>(4)});
  m.meshes.push_back(part);
  HeroMeshPart rigid = part;  // no skin: never touched
  rigid.skin.reset();
  rigid.morph_targets.clear();
  m.meshes.push_back(rigid);

  add_face_expressions(m, rest);
  EXPECT_TRUE(m.has_face_expressions);
  ASSERT_EQ(m.morph_names.size(), 11u);
  EXPECT_EQ(m.morph_names[0], "smile");
  EXPECT_EQ(m.morph_names[1], "expr_brow_angry");
  EXPECT_EQ(m.morph_names[10], "expr_frown");

  const HeroMeshPart& got = m.meshes[0];
  const float k = 0.14f * 0.064f / 2;  // halved into mesh space
  const HeroMorphTarget* raise = target(got, "expr_brow_raise");
  const HeroMorphTarget* angry = target(got, "expr_brow_angry");
  ASSERT_TRUE(raise && angry);
  expect_vec(raise->position_deltas[0], {0, k, 0}, "raise");
  expect_vec(angry->position_deltas[0], {-0.45f * k, -0.9f * k, 0}, "angry");
  expect_vec(raise->position_deltas[1], {0, 0, 0}, "face weight 0.1");
  expect_vec(raise->position_deltas[2], raise->position_deltas[0], "face weight clamped to 1");
  EXPECT_EQ(raise->normal_deltas, std::vector<Vec3f>(4));
  EXPECT_TRUE(target(got, "expr_smirk_l"));
  // The part's own smile stays, alone.
  EXPECT_EQ(std::count_if(got.morph_targets.begin(), got.morph_targets.end(),
                          [](const HeroMorphTarget& t) { return t.name == "expr_smile"; }),
            1);
  EXPECT_EQ(target(got, "expr_smile")->position_deltas[0], (Vec3f{42, 0, 0}));
  EXPECT_TRUE(m.meshes[1].morph_targets.empty());
}

TEST(FaceExpressions, WithoutHeadEyesOrSkinnedParts) {
  // Head and eyes but no skinned part: the ten names and no targets.
  auto m = head_model({{"head", {0, 1.6f, 0}}, {"eye_0_L", {0.03f, 1.66f, 0.09f}}, {"eye_0_r", {-0.03f, 1.66f, 0.09f}}});
  HeroMeshPart rigid;
  rigid.positions = {{0, 1.67f, 0.09f}};
  m.meshes.push_back(rigid);
  add_face_expressions(m, rig_rest_transforms(m.nodes));
  EXPECT_TRUE(m.has_face_expressions);
  EXPECT_EQ(m.morph_names.size(), 10u);
  EXPECT_TRUE(m.meshes[0].morph_targets.empty());

  auto no_eye = head_model({{"head", {0, 1.6f, 0}}, {"eye_0_L", {0.03f, 1.66f, 0.09f}}});
  add_face_expressions(no_eye, rig_rest_transforms(no_eye.nodes));
  EXPECT_FALSE(no_eye.has_face_expressions);
  EXPECT_TRUE(no_eye.morph_names.empty());
}

}  // namespace face_expressions_test
