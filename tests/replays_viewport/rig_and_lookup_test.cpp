// Rig preparation for skinning, the parents-first joint order, the model lookups with their
// placeholder fallback and the hero figure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "src/replays/viewport/gpu_rig.h"
#include "src/replays/viewport/hero_figure.h"
#include "src/replays/viewport/model_lookup.h"

namespace vv::replay_viewport_rig_test {
namespace {

// Feeds hand-built joints, skins and meshes to the rig preparation and checks the joint order, the
// palette layout and the unit scale that come out. The parents-first order is what lets a bind
// pose be computed in one pass, as a parent's matrix is ready before its children need it. The
// lookup tests mark each model with its own vao number, so the number returned tells which table
// answered. The figure test reads the generated mesh as plain floats and indices.
RigJoint joint_with(std::optional<uint32_t> parent, Vec3f t = {0, 0, 0}) {
  RigJoint j;
  j.parent = parent;
  j.translation = t;
  return j;
}

// A mesh without a skin is rigid and hangs on its node. Only the heights in ys are set, with every
// other vertex field zero; an empty list makes a mesh with no vertices.
SkinnedMesh mesh_on(uint32_t node, std::optional<uint32_t> skin, std::vector<float> ys = {}) {
  SkinnedMesh m;
  m.node = node;
  m.skin = skin;
  for (float y : ys) {
    SkinnedVertex v{};
    v.position[1] = y;
    m.vertices.push_back(v);
  }
  return m;
}

// The marks and the order are shared by all the calls, so a joint already placed as somebody's
// ancestor is not listed again when its own turn comes.
std::vector<uint32_t> order_of(const std::vector<RigJoint>& joints) {
  std::vector<uint8_t> marks(joints.size(), 0);
  std::vector<uint32_t> order;
  for (uint32_t j = 0; j < joints.size(); ++j) order_joints_parent_first(j, joints, marks, order);
  return order;
}

TEST(JointOrder, ParentsComeFirst) {
  struct Case {
    std::vector<std::optional<uint32_t>> parents;
    std::vector<uint32_t> order;
  };
  // In the second row joint 0 asks for 2, which asks for 1, so the order is 1, 2, 0. In the last
  // row the walk goes from 0 to 1 and finds 0 already under way, so 1 is placed as if it had no
  // parent, then 0, then 2.
  const Case cases[] = {
      {{std::nullopt, 0, 1, 1}, {0, 1, 2, 3}},
      {{2, std::nullopt, 1}, {1, 2, 0}},
      {{1, 2, std::nullopt}, {2, 1, 0}},  // listed child first
      {{7, 0}, {0, 1}},                    // a parent out of range counts as none
      {{1, 0, 1}, {1, 0, 2}},              // a cycle is cut where it closes
  };
  for (const Case& c : cases) {
    std::vector<RigJoint> joints;
    for (auto p : c.parents) joints.push_back(joint_with(p));
    EXPECT_EQ(order_of(joints), c.order);
  }
}

TEST(JointOrder, ChainOfTheRigCapNeedsNoRecursion) {
  constexpr uint32_t n = 8192;
  std::vector<RigJoint> joints;
  // Every joint's parent is the next one, so the very first call, for joint 0, has to walk all
  // 8192 links and places the whole chain from its far end.
  for (uint32_t j = 0; j < n; ++j) joints.push_back(joint_with(j + 1 < n ? std::optional<uint32_t>(j + 1) : std::nullopt));
  const auto order = order_of(joints);
  ASSERT_EQ(order.size(), n);
  EXPECT_EQ(order.front(), n - 1);
  EXPECT_EQ(order.back(), 0u);
}

TEST(GpuRigPreparation, OrderOffsetsRowsAndBindPose) {
  AnimatedRig rig;
  rig.joints = {joint_with(1, {0, 1, 0}), joint_with(2, {0, 2, 0}), joint_with(std::nullopt, {5, 0, 0})};
  const auto g = prepare_gpu_rig(rig);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->joint_order, (std::vector<uint32_t>{2, 1, 0}));
  // The palette keeps at least one row even when nothing needs it.
  EXPECT_EQ(g->palette_rows, 1u) << "no skins, no meshes";
  EXPECT_EQ(g->unit_scale, 1.0f) << "no vertices";
  // The offsets add up along the chain: 5 on x from joint 2, then 2 and 1 on y from joints 1 and
  // 0.
  EXPECT_EQ(transform_point(g->bind_pose[0], {0, 0, 0}), (Vec3f{5, 3, 0}));

  AnimatedRig skinned;
  skinned.joints.resize(100);
  skinned.skins.resize(2);
  skinned.skins[0].joints.resize(30);
  skinned.skins[1].joints.resize(20);
  // Two skinned meshes share node 5, one rigid mesh sits on node 7, and the last names a node past
  // the 100 joints.
  skinned.meshes = {mesh_on(5, 0), mesh_on(5, 1), mesh_on(7, std::nullopt), mesh_on(1000, std::nullopt)};
  const auto s = prepare_gpu_rig(skinned);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->skin_offsets, (std::vector<uint32_t>{0, 30}));
  // The rigid rows follow the 30 + 20 skin rows, one for each distinct node: 5 gets row 50, 7 gets
  // 51 and the clamped 99 gets 52, making 53 rows. Skinned meshes get such a row for their node
  // too, and the two on node 5 share it.
  EXPECT_EQ(s->rigid_slots, (std::vector<std::pair<uint32_t, uint32_t>>{{5, 50}, {7, 51}, {99, 52}}));
  EXPECT_EQ(s->palette_rows, 53u);
  EXPECT_EQ(rig_rigid_fallback_row(*s, skinned.meshes[3]), 52u) << "node 1000 of 100 joints hangs on joint 99";
  // A skinned mesh starts at its skin's offset, here after the 30 joints of skin 0. A rigid mesh
  // has no such offset and reports -1.
  EXPECT_EQ(rig_bone_offset(*s, skinned.meshes[1]), 30);
  EXPECT_EQ(rig_bone_offset(*s, skinned.meshes[2]), -1);

  // This skin fills the cap by itself, so the other skin and the rigid rows push the total over
  // it.
  skinned.skins[1].joints.resize(kMaxPaletteRows);
  EXPECT_FALSE(prepare_gpu_rig(skinned)) << "a palette over the cap is not stored";
}

TEST(GpuRigPreparation, UnitScaleFromTheRestPoseHeight) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::vector<float> ys;
    float scale;
  };
  // A height of 180 is scaled down and one of 1.9 is left alone. The NaN vertex must be skipped:
  // the height still has to come out as 1.9.
  for (const Case& c : {Case{{0, 180}, 0.0254f}, Case{{0, 1.9f}, 1.0f}, Case{{nan, 0, 1.9f}, 1.0f}}) {
    AnimatedRig rig;
    rig.joints = {joint_with(std::nullopt)};
    rig.skins.resize(1);
    rig.skins[0].joints = {0};
    rig.meshes = {mesh_on(0, 0, c.ys)};
    EXPECT_EQ(prepare_gpu_rig(rig)->unit_scale, c.scale);
  }
  AnimatedRig rigid;  // a rigid mesh is measured in its joint's rest place
  rigid.joints = {joint_with(std::nullopt), joint_with(0)};
  // The joint's scale makes the mesh 190 units tall at rest. Measured from its raw vertices it
  // would be 1.9 and keep a scale of 1.
  rigid.joints[1].scale = {100, 100, 100};
  rigid.meshes = {mesh_on(1, std::nullopt, {0, 1.9f})};
  EXPECT_EQ(prepare_gpu_rig(rigid)->unit_scale, 0.0254f);
}

TEST(GpuRigPreparation, InfluencesPastTheSkinWeighNothing) {
  std::vector<RigSkin> skins(1);
  skins[0].joints = {0, 1, 2};
  SkinnedMesh m = mesh_on(0, 0, {0});
  // The skin has three joints, so index 2 is the last valid one; 3 and 60000 lie past it and lose
  // their weight. The remaining weights are not raised to make up for it, and their sum stays at
  // 0.5.
  m.vertices[0].joints[0] = 2;
  m.vertices[0].joints[1] = 3;
  m.vertices[0].joints[2] = 60000;
  m.vertices[0].joints[3] = 0;
  std::fill(std::begin(m.vertices[0].weights), std::end(m.vertices[0].weights), 0.25f);
  const auto v = guarded_skinned_vertices(m, skins);
  EXPECT_EQ(std::vector<float>(std::begin(v[0].weights), std::end(v[0].weights)),
            (std::vector<float>{0.25f, 0, 0, 0.25f}));
  // With no skin there is no joint list for an index to point into, so even the first weight
  // becomes 0.
  m.skin.reset();
  const auto rigid = guarded_skinned_vertices(m, skins);
  EXPECT_EQ(rigid[0].weights[0], 0.0f);
}

// A tag of 0 gives a model with an empty mesh list, which is how the tests describe an entry that
// exists but has nothing to draw.
GpuModel model_tagged(uint32_t vao) {
  GpuModel m;
  if (vao != 0) m.meshes.push_back(GpuMesh{.vao = vao});
  return m;
}

// Returns 0 for a null list. A list that is not null must hold a mesh, since front() on an empty
// one is undefined; the lookups are expected to pass over empty entries.
uint32_t vao_of(const MeshList* l) { return l ? l->front().vao : 0; }

TEST(ModelLookup, RealModelsNearPlaceholdersFarEmptyEntriesFallBack) {
  ViewportRendererState s;
  s.npc_placeholders[6] = model_tagged(60);
  s.npc_placeholders[3] = model_tagged(30);
  s.npc_models[6] = model_tagged(61);
  s.npc_models[3] = model_tagged(31);
  s.neutral_models[12] = model_tagged(120);
  s.neutral_models[13] = model_tagged(0);  // uploaded no mesh
  s.npc_models[4] = model_tagged(0);
  s.npc_placeholders[4] = model_tagged(40);
  EXPECT_EQ(vao_of(lookup_npc_meshes(s, 12, 6, false)), 60u) << "beyond the near distance";
  // When near, the neutral model comes first, then the NPC model, then the placeholder. Id 12 has
  // a neutral mesh; 13 is empty there, so type 6 answers with 61; id 0 has no neutral entry, so
  // type 3 gives 31; type 4 is empty and ends at placeholder 40. A type in no table gives null.
  EXPECT_EQ(vao_of(lookup_npc_meshes(s, 12, 6, true)), 120u);
  EXPECT_EQ(vao_of(lookup_npc_meshes(s, 13, 6, true)), 61u);
  EXPECT_EQ(vao_of(lookup_npc_meshes(s, 0, 3, true)), 31u);
  EXPECT_EQ(vao_of(lookup_npc_meshes(s, 0, 4, true)), 40u) << "an empty real entry falls back";
  EXPECT_EQ(lookup_npc_meshes(s, 0, 9, true), nullptr);

  s.prop_placeholders[3] = model_tagged(3);
  s.prop_models[3] = model_tagged(33);
  s.ability_placeholders[5] = model_tagged(5);
  s.ability_models[5] = model_tagged(0);
  s.orb_placeholders[1] = model_tagged(1);
  EXPECT_EQ(vao_of(world_prop_model(s, 3)), 33u);
  // Props and ability objects follow the same rule with no distance flag: the empty real entry for
  // 5 yields to its placeholder.
  EXPECT_EQ(vao_of(ability_object_model(s, 5)), 5u);
  EXPECT_EQ(vao_of(lookup_orb_meshes(s, 1)), 1u);
  EXPECT_EQ(lookup_orb_meshes(s, 2), nullptr);
}

TEST(HeroFigure, BoundsAndMarkerTips) {
  const ModelMeshV1 m = build_hero_placeholder_mesh();
  // Each vertex takes 8 floats and its position is the first three, hence the stride and the +1
  // and +2 used below.
  ASSERT_EQ(m.vertices.size() % 8, 0u);
  EXPECT_EQ(m.vertex_count(), 21u * 2 + 6);
  EXPECT_EQ(m.indices.size(), 90u * 2 + 6);
  float lo = 1e9f, hi = -1e9f, min_z = 1e9f;
  for (size_t i = 0; i < m.vertices.size(); i += 8) {
    lo = std::min(lo, m.vertices[i + 1]);
    hi = std::max(hi, m.vertices[i + 1]);
    min_z = std::min(min_z, m.vertices[i + 2]);
  }
  EXPECT_FLOAT_EQ(lo, 0.11f);
  EXPECT_FLOAT_EQ(hi, 2.22f);
  EXPECT_FLOAT_EQ(min_z, -1.38f) << "the feet marker points along -z";
  const auto at = [&](uint32_t v) { return Vec3f{m.vertices[v * 8], m.vertices[v * 8 + 1], m.vertices[v * 8 + 2]}; };
  const size_t n = m.indices.size();
  // The last six indices are the two marker triangles, and each triangle starts with its tip: the
  // one at the feet at n - 6, the upper one at n - 3. Appending anything after the markers, or
  // changing the order of their corners, breaks these two checks.
  EXPECT_EQ(at(m.indices[n - 6]), (Vec3f{0, 0.11f, -1.38f}));
  EXPECT_EQ(at(m.indices[n - 3]), (Vec3f{0, 1.96f, -0.58f}));
  EXPECT_EQ(m.base_color, (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_FLOAT_EQ(m.roughness, 0.6f);
  EXPECT_FALSE(m.texture);
}

}  // namespace
}  // namespace vv::replay_viewport_rig_test
