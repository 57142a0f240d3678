/*
 * Checks the placeholder meshes built in code and the function that scales a model to a given
 * size. Vertices lie in one flat array of 12 floats each, with the position at 0, the normal at 3
 * and the colour at 8, so the tests step through it by 12. Shared helpers measure extents and
 * check that a mesh is well formed; the counts, heights and colours of single shapes are then
 * fixed by number. The scaling tests use a small box of their own, whose sides make the expected
 * factor easy to follow.
 */
#include "src/replays/models_cache/placeholders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace vv::placeholders_test {

// Starts inside out, so the first vertex replaces both ends; with no vertices it stays that way.
struct Box {
  float lo[3] = {INFINITY, INFINITY, INFINITY};
  float hi[3] = {-INFINITY, -INFINITY, -INFINITY};
};

Box bounds(const CachedModel& m) {
  Box b;
  for (const ModelMesh& mesh : m.meshes)
    for (size_t i = 0; i < mesh.vertices.size(); i += 12)
      for (int a = 0; a < 3; ++a) {
        // std::min and std::max return their first argument when the comparison is false, as it is
        // with NaN. Keeping the running value first therefore passes over NaN coordinates.
        b.lo[a] = std::min(b.lo[a], mesh.vertices[i + a]);
        b.hi[a] = std::max(b.hi[a], mesh.vertices[i + a]);
      }
  return b;
}

// Requires whole vertices, whole triangles, indices within range and white vertex colours. A
// failed ASSERT here leaves only this helper, and the calling test goes on.
void expect_valid(const ModelMesh& m) {
  ASSERT_EQ(m.vertices.size() % 12, 0u);
  ASSERT_EQ(m.indices.size() % 3, 0u);
  for (uint32_t i : m.indices) ASSERT_LT(i, m.vertex_count());
  for (size_t i = 0; i < m.vertices.size(); i += 12)
    for (int c = 8; c < 12; ++c) ASSERT_EQ(m.vertices[i + c], 1.0f);
}

TEST(Placeholders, SphereAndCylinderCounts) {
  const ModelMesh s = build_sphere_mesh(1.0f, 0.5f, 8, 12, {1, 0, 0, 1}, 0.1f, 0.2f, kAlphaBlend);
  expect_valid(s);
  // 8 stacks make 9 rings and 12 slices make 13 points on each, the seam being doubled: 9 * 13 =
  // 117. The indices are 8 * 12 quads of 6, which is 576.
  EXPECT_EQ(s.vertex_count(), 117u);
  EXPECT_EQ(s.indices.size(), 576u);
  EXPECT_TRUE(s.double_sided);
  for (size_t v = 0; v < 13; ++v) {  // ring 0 is the top pole
    EXPECT_NEAR(s.vertices[v * 12 + 0], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(s.vertices[v * 12 + 1], 1.5f);
    EXPECT_NEAR(s.vertices[v * 12 + 2], 0.0f, 1e-6f);
  }
  EXPECT_FALSE(build_sphere_mesh(0, 1, 4, 4, {1, 1, 1, 1}, 0, 0, kAlphaOpaque).double_sided);

  const CachedModel c = build_cylinder_mesh(0.5f, 0.25f, 2.0f, 6, 0.0f, {1, 1, 1, 1}, 0.0f, 0.5f);
  ASSERT_EQ(c.meshes.size(), 1u);
  expect_valid(c.meshes[0]);
  // 6 segments with two rim points each and one cap centre make 13. The sides take 6 * 6 = 36
  // indices and the single cap 6 * 3 = 18, together 54.
  EXPECT_EQ(c.meshes[0].vertex_count(), 13u);
  EXPECT_EQ(c.meshes[0].indices.size(), 54u);
  EXPECT_EQ(c.meshes[0].alpha_mode, kAlphaOpaque);
  EXPECT_FALSE(c.meshes[0].double_sided);
  EXPECT_EQ(c.meshes[0].texture, nullptr);
}

TEST(Placeholders, QuarterTurnedFourSegmentCylinderIsASquareBox) {
  const float r = 0.8f;
  // Unturned, the four corners would lie on the axes and form a diamond. Turned by 45 degrees they
  // lie at r / sqrt(2) on both x and z, here about 0.566.
  const CachedModel box = build_cylinder_mesh(r, r, 1.0f, 4, std::numbers::pi_v<float> / 4, {1, 1, 1, 1}, 0, 0);
  const std::vector<float>& v = box.meshes[0].vertices;
  const float h = r / std::sqrt(2.0f);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_NEAR(std::fabs(v[i * 12 + 0]), h, 1e-6f) << i;
    EXPECT_NEAR(std::fabs(v[i * 12 + 2]), h, 1e-6f) << i;
    // Rim points come in pairs, the even one at the bottom and the odd one at the top; index 8 is
    // the cap centre.
    EXPECT_FLOAT_EQ(v[i * 12 + 1], i % 2 == 0 ? 0.0f : 1.0f) << i;
  }
  // The cap centre points straight up.
  EXPECT_EQ(v[8 * 12 + 4], 1.0f);
}

TEST(Placeholders, KindModels) {
  for (uint8_t k = 0; k < kNpcModelKindCount; ++k) {
    const CachedModel m = build_npc_placeholder_model(static_cast<NpcModelKind>(k));
    ASSERT_EQ(m.meshes.size(), 1u);
    expect_valid(m.meshes[0]);
    // Every npc placeholder has its lowest point at height 0.
    EXPECT_EQ(bounds(m).lo[1], 0.0f) << int(k);
  }
  const CachedModel trooper = build_npc_placeholder_model(NpcModelKind::TrooperAmber);
  EXPECT_EQ(trooper.meshes[0].base_color, (std::array<float, 4>{0.95f, 0.72f, 0.28f, 1.0f}));
  EXPECT_EQ(trooper.meshes[0].vertex_count(), 17u);
  EXPECT_FLOAT_EQ(bounds(trooper).hi[1], 1.5f);

  for (uint8_t k = 0; k < kOrbModelKindCount; ++k)
    for (const ModelMesh& m : build_orb_placeholder_model(static_cast<OrbModelKind>(k)).meshes) expect_valid(m);
  const CachedModel creep = build_orb_placeholder_model(OrbModelKind::CreepSoul);
  ASSERT_EQ(creep.meshes.size(), 2u);
  EXPECT_EQ(creep.meshes[1].alpha_mode, kAlphaBlend);

  const CachedModel crate = build_world_prop_placeholder_model(WorldPropModelKind::BreakableBox);
  EXPECT_EQ(crate.meshes[0].vertex_count(), 9u);
  EXPECT_NEAR(bounds(crate).hi[0], 0.52f / std::sqrt(2.0f), 1e-6f);

  EXPECT_TRUE(build_ability_placeholder_model(AbilityModelKind::None).meshes.empty());
  // A value outside the enumeration still gets a shape, centred on the origin, while None gets no
  // mesh at all.
  const Box unknown = bounds(build_ability_placeholder_model(static_cast<AbilityModelKind>(200)));
  EXPECT_FLOAT_EQ(unknown.lo[1], -0.26f);
  EXPECT_FLOAT_EQ(unknown.hi[1], 0.26f);
  EXPECT_FLOAT_EQ(bounds(build_ability_placeholder_model(AbilityModelKind::BouncePad)).lo[1], 0.0f);

  const CachedModel jar = build_ability_placeholder_model(AbilityModelKind::NurseLeechJar);
  const CachedModel flask = build_ability_placeholder_model(AbilityModelKind::AlchemicalFlask);
  ASSERT_EQ(jar.meshes.size(), 3u);
  ASSERT_EQ(flask.meshes.size(), 3u);
  EXPECT_EQ(jar.meshes[0].alpha_mode, kAlphaBlend);
  EXPECT_TRUE(jar.meshes[0].double_sided);
  EXPECT_EQ(jar.meshes[1].alpha_mode, kAlphaOpaque);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(jar.meshes[i].vertices, flask.meshes[i].vertices);
    // Jar and flask share their geometry; only the colour of the middle mesh differs.
    EXPECT_EQ(jar.meshes[i].base_color == flask.meshes[i].base_color, i != 1) << i;
  }
  const Box body = bounds(CachedModel{{jar.meshes[0]}});
  EXPECT_FLOAT_EQ(body.lo[1], -0.28f);
  EXPECT_FLOAT_EQ(body.hi[1], 0.28f);
  EXPECT_EQ(build_ability_placeholder_model(AbilityModelKind::NurseLeech).meshes.size(), 3u);
}

// One 2 × 4 × 1 box from (1, 2, 3) to (3, 6, 4).
CachedModel box_model() {
  CachedModel m;
  ModelMesh mesh;
  // One vertex for each of the eight corners, so a vertex appended by a test has index 8.
  for (float x : {1.0f, 3.0f})
    for (float y : {2.0f, 6.0f})
      for (float z : {3.0f, 4.0f}) mesh.vertices.insert(mesh.vertices.end(), {x, y, z, 0, 1, 0, 0.5f, 0.5f, 1, 1, 1, 1});
  m.meshes.push_back(mesh);
  return m;
}

TEST(FitModelToSize, ScalesTheLargestSideAndCentres) {
  CachedModel grounded = box_model();
  grounded.meshes[0].vertices.insert(grounded.meshes[0].vertices.end(),
                                     {NAN, 4.0f, NAN, 0, 1, 0, 0, 0, 1, 1, 1, 1});  // NaN x and z left out
  ModelMesh stub;
  stub.vertices = {-50.0f, -50.0f};  // fewer than 12 floats: skipped
  grounded.meshes.push_back(stub);
  fit_model_to_size(grounded.meshes, 1.25f, true);
  // Leaves the stub out, because bounds reads three floats at each step and the stub has two.
  const Box g = bounds(CachedModel{{grounded.meshes[0]}});
  EXPECT_FLOAT_EQ(g.lo[1], 0.0f);
  // The largest side is y with 4 units, so the factor is 1.25 / 4 = 0.3125. Half of x is 1 *
  // 0.3125, half of z is 0.5 * 0.3125 = 0.15625, and grounding moves the bottom to 0.
  EXPECT_FLOAT_EQ(g.hi[1], 1.25f);
  EXPECT_FLOAT_EQ(g.lo[0], -0.3125f);
  EXPECT_FLOAT_EQ(g.hi[0], 0.3125f);
  EXPECT_FLOAT_EQ(g.hi[2], 0.15625f);
  EXPECT_EQ(grounded.meshes[1].vertices, stub.vertices);
  EXPECT_EQ(grounded.meshes[0].vertices[4], 1.0f);  // normals untouched
  // The height of the NaN vertex is finite and still follows the box: (4 - 2) * 0.3125 = 0.625.
  EXPECT_FLOAT_EQ(grounded.meshes[0].vertices[8 * 12 + 1], 0.625f);
  EXPECT_TRUE(std::isnan(grounded.meshes[0].vertices[8 * 12]));

  CachedModel centred = box_model();
  fit_model_to_size(centred.meshes, 1.25f, false);
  const Box c = bounds(centred);
  // Without grounding the middle of y, 4, moves to 0, so the bottom lands at (2 - 4) * 0.3125.
  EXPECT_FLOAT_EQ(c.lo[1], -0.625f);
  EXPECT_FLOAT_EQ(c.hi[1], 0.625f);
}

TEST(FitModelToSize, LeavesDegenerateModelsAlone) {
  CachedModel empty;
  fit_model_to_size(empty.meshes, 1.0f, true);
  EXPECT_TRUE(empty.meshes.empty());

  CachedModel point = box_model();
  // Puts all vertices at (2, 2, 2). The largest side is then 0 and there is no factor to divide
  // out, so even the move to the ground is left undone.
  for (size_t i = 0; i < point.meshes[0].vertices.size(); i += 12)
    std::fill_n(point.meshes[0].vertices.begin() + static_cast<std::ptrdiff_t>(i), 3, 2.0f);
  const auto before = point.meshes[0].vertices;
  fit_model_to_size(point.meshes, 1.0f, true);
  EXPECT_EQ(point.meshes[0].vertices, before);

  CachedModel infinite = box_model();
  // One infinite coordinate makes the extent infinite, and the model has to stay exactly as it
  // was.
  infinite.meshes[0].vertices[0] = INFINITY;
  const auto inf_before = infinite.meshes[0].vertices;
  fit_model_to_size(infinite.meshes, 1.0f, true);
  EXPECT_EQ(infinite.meshes[0].vertices, inf_before);
}

}  // namespace vv::placeholders_test
