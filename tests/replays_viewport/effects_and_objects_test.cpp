// The effect vertex builders and geometry routines, the ability-object draw items and the object
// pass's per-family rules.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "src/replays/viewport/ability_items.h"
#include "src/replays/viewport/effect_geometry.h"
#include "src/replays/viewport/object_rules.h"
#include "src/replays/viewport/object_transforms.h"

namespace vv::replay_viewport_effects_test {
namespace {

// Checks the CPU side of effect and object drawing by the numbers it produces. The builders append
// vertices of nine floats to a caller's vector, and the geometry routines work out beam axes,
// anchor points, bands and joint rotations. build_ability_draw_items turns the placed objects and
// casts of a scene into draw items, and the place_ functions decide from distance, kind and time
// whether and how an object is drawn. Most distance and time cases sit close to a limit, so moving
// a limit means moving its cases.
constexpr Vec4f kColour{0.1f, 0.2f, 0.3f, 0.4f};

void expect_near(const Vec3f& a, const Vec3f& b, float tol = 1e-4f) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tol) << "component " << i;
}

// A vertex is x, y, z, then u, v, then four colour floats, so vertex i starts at float 9 * i.
Vec3f vertex_position(const std::vector<float>& v, size_t i) { return {v[i * 9], v[i * 9 + 1], v[i * 9 + 2]}; }
std::pair<float, float> vertex_uv(const std::vector<float>& v, size_t i) { return {v[i * 9 + 3], v[i * 9 + 4]}; }

TEST(EffectBuilders, VertexOrderUvAndCounts) {
  std::vector<float> quad;
  push_effect_quad(quad, {0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, kColour);
  ASSERT_EQ(quad.size(), 54u);
  EXPECT_EQ(vertex_uv(quad, 5), (std::pair<float, float>{0, 1}));
  EXPECT_EQ(vertex_position(quad, 4), (Vec3f{1, 0, 1}));
  EXPECT_EQ((std::vector<float>(quad.begin() + 5, quad.begin() + 9)), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));

  std::vector<float> both;
  push_double_sided_quad(both, {0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, kColour);
  ASSERT_EQ(both.size(), 12u * 9);
  // The back side starts at vertex 6 from the fourth corner, and its uv starts again at 0, 0
  // instead of keeping the 0, 1 which that corner has on the front.
  EXPECT_EQ(vertex_position(both, 6), (Vec3f{0, 0, 1}));
  EXPECT_EQ(vertex_uv(both, 6), (std::pair<float, float>{0, 0}));

  std::vector<float> sprite;
  push_glow_sprite(sprite, {1, 1, 1}, {1, 0, 0}, {0, 1, 0}, 0.5f, kColour);
  ASSERT_EQ(sprite.size(), 54u);
  EXPECT_EQ(vertex_position(sprite, 0), (Vec3f{0.5f, 0.5f, 1}));
  // The u of a glow sprite runs from 2 to 3, outside the 0 to 1 of the plain quads, so the two can
  // be told apart within the same vertex layout.
  EXPECT_EQ(vertex_uv(sprite, 2), (std::pair<float, float>{3, 1}));
  EXPECT_EQ(vertex_uv(sprite, 5), (std::pair<float, float>{2, 1}));

  std::vector<float> ring;
  // Radius 0.2 and width 0.5 put the edges at 0.2 - 0.25 = -0.05 and 0.2 + 0.25 = 0.45. The
  // negative inner edge is raised to 0.15, and the lift of 0.1 takes y from 1 to 1.1.
  EXPECT_EQ(push_ground_ring(ring, {0, 1, 0}, 0.2f, 0.5f, 0.1f, 22, kColour), 22u);
  ASSERT_EQ(ring.size(), 22u * 12 * 9);
  expect_near(vertex_position(ring, 0), {0.15f, 1.1f, 0});  // inner radius kept at 0.15
  expect_near(vertex_position(ring, 1), {0.45f, 1.1f, 0});

  std::vector<float> wall;
  push_ring_wall(wall, {0, 2, 0}, 3, 1.5f, 24, kColour);
  ASSERT_EQ(wall.size(), 24u * 12 * 9);
  for (size_t i = 0; i < wall.size() / 9; ++i) {
    const float y = wall[i * 9 + 1];
    ASSERT_TRUE(y >= 2.08f - 1e-5f && y <= 3.58f + 1e-5f) << y;
    ASSERT_EQ(wall[i * 9 + 3], y > 3.0f ? 1.0f : 0.0f) << "u runs up the wall";
  }
}

TEST(EffectGeometry, BasisAnchorBandAndJointRotation) {
  const BeamBasis still = beam_basis({1, 1, 1}, {1, 1, 1});
  expect_near(still.right, {1, 0, 0});
  expect_near(still.up, {0, 1, 0});
  // A vertical beam is parallel to the y axis, so a cross product of the two would be zero; the
  // basis needs another reference axis here.
  const BeamBasis vertical = beam_basis({0, 5, 0}, {0, 0, 0});
  expect_near(vertical.right, {0, 0, 1});
  expect_near(vertical.up, {1, 0, 0});

  const Vec3f o{1, 0, 0}, d{0, 0, 1};
  expect_near(effect_anchor_point(4, 1, o, d), {1, 0, 2.5f});
  expect_near(effect_anchor_point(40, 1, o, d), {1, 0, 10});
  expect_near(effect_anchor_point(2, 1, o, d), o);
  expect_near(effect_anchor_point(std::nanf(""), 1, o, d), o);

  std::vector<float> v;
  std::vector<uint32_t> idx;
  append_frustum_band(v, idx, 0, 1, 0.5f, 0.4f);
  // Each band adds 21 vertices of 8 floats and 90 indices. The second must add the 168 / 8 = 21
  // vertices already in v to its indices, or it would draw the first band again.
  append_frustum_band(v, idx, 1, 2, 0.3f, 0.2f);
  EXPECT_EQ(v.size(), 42u * 8);
  EXPECT_EQ(idx.size(), 180u);
  EXPECT_EQ(idx[90], 21u) << "the second band's indices start at 21";

  const float s = std::sqrt(0.5f);
  std::vector<RigJoint> joints(2);
  joints[1].parent = 0;
  const std::vector<Vec4f> local{{0, s, 0, s}, {0, s, 0, s}};  // 90 degrees about y each
  const Vec4f root = joint_world_rotation(joints, local, 0);
  EXPECT_NEAR(root[1], s, 1e-6f);
  const Vec4f child = joint_world_rotation(joints, local, 1);
  EXPECT_NEAR(child[1], 1.0f, 1e-5f) << "180 degrees";
  joints[0].parent = 1;  // a loop stops after 129 factors
  const Vec4f looped = joint_world_rotation(joints, local, 0);
  EXPECT_NEAR(looped[0] * looped[0] + looped[1] * looped[1] + looped[2] * looped[2] + looped[3] * looped[3], 1.0f, 1e-5f);
  // The joints still form the loop here. Quaternions of length zero cannot be normalised, so the
  // result falls back to identity instead of NaN.
  EXPECT_EQ(joint_world_rotation(joints, std::vector<Vec4f>{{0, 0, 0, 0}, {0, 0, 0, 0}}, 0), (Vec4f{0, 0, 0, 1}));
}

ViewportAbilityObject placed(uint8_t kind, Vec3f at, float scale = 1) {
  return {at, 30, 0, scale, 2, kind};
}

ViewportAbilityCast cast(uint8_t kind, float progress, std::optional<Vec3f> target, Vec3f origin = {0, 0, 0}) {
  ViewportAbilityCast c;
  c.kind = kind;
  c.progress = progress;
  c.origin = origin;
  if (target) {
    c.has_target = true;
    c.target = *target;
  }
  c.team = 3;
  return c;
}

// The length of the first matrix column is the uniform scale, whatever the rotation.
float item_scale(const AbilityDrawItem& i) { return std::hypot(i.model[0], i.model[1], i.model[2]); }
float item_y(const AbilityDrawItem& i) { return i.model[13]; }

TEST(AbilityItems, PlacedObjectsAndCasts) {
  ReplayViewportScene scene;
  scene.ability_objects = {placed(0, {0, 0, 0}), placed(1, {0, 0, 0}, std::nanf("")), placed(3, {0, 0, 0}),
                           placed(5, {0, 0, 0})};
  auto items = build_ability_draw_items(scene);
  ASSERT_EQ(items.size(), 3u) << "kind 0 adds nothing";
  EXPECT_FLOAT_EQ(item_scale(items[0]), 1.0f) << "a non-finite scale draws at 1";
  EXPECT_FLOAT_EQ(items[0].radius, 0.82f + 1.2f);
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(items[1].model[k], items[2].model[k], 1e-6f) << "tumbling at time 0";

  struct Case {
    ViewportAbilityCast cast;
    size_t items;
    float scale;
  };
  const Vec3f placed_at{20, 0, 0};
  scene.ability_objects = {placed(5, placed_at)};
  // A placed kind-5 object 3 m from the target replaces the thrown one; at 5 m both are drawn. The
  // thrown one stays 1 above its target throughout and only changes size: half at 0.06, full at
  // 0.5 and a fifth at the end.
  const Case thrown[] = {
      {cast(5, 0.5f, Vec3f{23, 0, 0}), 0, 0},  // 3 m from the placed one
      {cast(5, 0.5f, Vec3f{25, 0, 0}), 1, 1.0f},
      {cast(5, 0.06f, Vec3f{25, 0, 0}), 1, 0.5f},
      {cast(5, 1.0f, Vec3f{25, 0, 0}), 1, 0.2f},
  };
  for (const Case& c : thrown) {
    scene.ability_casts = {c.cast};
    items = build_ability_draw_items(scene);
    ASSERT_EQ(items.size(), 1 + c.items);
    if (c.items == 0) continue;
    EXPECT_NEAR(item_scale(items[1]), c.scale, 1e-5f);
    EXPECT_FLOAT_EQ(items[1].radius, 3.0f);
    EXPECT_EQ(items[1].position, (Vec3f{25, 1, 0}));
  }

  scene.ability_objects.clear();
  struct Flight {
    ViewportAbilityCast cast;
    float lift;  // above the straight line at mid-flight
  };
  // Progress 0.18 is half of the 0.36 at which a kind-1 cast lands. The target height of -1.35
  // puts the middle of the straight line at y = 0, so the item's y is the lift itself. A longer
  // throw rises higher, but not in proportion: 1.2 over 2 m, 2.4 over 10 m.
  const Flight flights[] = {
      {cast(1, 0.18f, Vec3f{10, -1.35f, 0}), 2.4f},
      {cast(1, 0.18f, Vec3f{2, -1.35f, 0}), 1.2f},
      {cast(4, 0.18f, Vec3f{10, -1.35f, 0}), 0.15f},
  };
  for (const Flight& f : flights) {
    scene.ability_casts = {f.cast};
    items = build_ability_draw_items(scene);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_NEAR(item_y(items[0]), f.lift, 1e-4f);
  }

  const Vec3f target{5, 0, 5};
  // From landing to the end of the cast the pieces move outwards from 0.55 to 2.4 and shrink to a
  // quarter. Only x and z enter the distance, so height does not matter.
  for (auto [p, r, piece] : {std::tuple{0.36f, 0.55f, 1.0f}, std::tuple{1.0f, 2.4f, 0.25f}}) {
    scene.ability_casts = {cast(1, p, target)};
    items = build_ability_draw_items(scene);
    ASSERT_EQ(items.size(), 4u) << "a landed kind-1 cast leaves four pieces";
    for (const AbilityDrawItem& i : items) {
      EXPECT_EQ(i.kind, 2);
      EXPECT_NEAR(std::hypot(i.model[12] - target[0], i.model[14] - target[2]), r, 1e-4f);
      EXPECT_NEAR(item_scale(i), piece, 1e-5f);
    }
  }
  // The scene still holds the last cast, at progress 1. The placed piece lies 1 m from its target
  // and suppresses all four pieces of the cast, which leaves one item instead of five.
  scene.ability_objects = {placed(2, {6, 0, 5})};
  EXPECT_EQ(build_ability_draw_items(scene).size(), 1u) << "a placed piece near the target stands in";
}

ViewportHero hero_with(uint8_t team, uint8_t first, uint8_t second) {
  ViewportHero h;
  h.team = team;
  h.selected = first;
  h.own_player = second;
  return h;
}

// Being selected outranks being the own player, and both outrank the team colour; the first hero
// has both flags set and takes the selected colour.
TEST(ObjectRules, HeroColoursAndLooks) {
  EXPECT_EQ(hero_colour(hero_with(3, 1, 1)), (Vec3f{1.0f, 0.88f, 0.28f}));
  EXPECT_EQ(hero_colour(hero_with(2, 0, 1)), (Vec3f{0.3f, 0.96f, 0.56f}));
  EXPECT_EQ(hero_colour(hero_with(2, 0, 0)), (Vec3f{0.98f, 0.68f, 0.22f}));
  EXPECT_EQ(hero_colour(hero_with(3, 0, 0)), (Vec3f{0.26f, 0.62f, 0.98f}));
  EXPECT_EQ(hero_look(0, true), HeroLook::Figure) << "a model without meshes draws the figure";
  EXPECT_EQ(hero_look(2, true), HeroLook::Model);
  EXPECT_EQ(hero_look(0, false), HeroLook::Nothing);
}

TEST(ObjectRules, UnitGatesNearDistanceAndShadows) {
  struct Case {
    uint8_t npc_kind;
    float distance;
    bool drawn, prefer_real, shadow;
  };
  // The distances straddle the limits of each kind. For kind 6 shadows end between 51 and 53 and
  // the real model between 61 and 63; for kind 4 shadows last until between 159 and 161, and the
  // real model is still preferred at 179.
  const Case cases[] = {
      {0, 181, false, false, false}, {6, 51, true, true, true},     {6, 53, true, true, false},
      {6, 61, true, true, false},    {6, 63, true, false, false},   {4, 159, true, true, true},
      {4, 161, true, true, false},   {4, 179, true, true, false},   {0, 61, true, true, false},
  };
  for (const Case& c : cases) {
    ViewportUnit u;
    u.position = {c.distance, 0, 0};
    u.npc_kind = c.npc_kind;
    const auto o = place_unit(u, {0, 0, 0}, true);
    ASSERT_EQ(o.has_value(), c.drawn) << int(c.npc_kind) << " at " << c.distance;
    // A unit that is not drawn has no placement to read, so the other two flags of its case are
    // not compared.
    if (!o) continue;
    EXPECT_EQ(o->prefer_real, c.prefer_real) << int(c.npc_kind) << " at " << c.distance;
    EXPECT_EQ(o->receive_shadow, c.shadow) << int(c.npc_kind) << " at " << c.distance;
  }
  ViewportUnit far_unit;
  far_unit.npc_kind = 4;
  far_unit.position = {0, 0, 184};
  EXPECT_TRUE(place_unit(far_unit, {0, 0, 0}, true) == std::nullopt);
  far_unit.position = {0, 0, 170};
  EXPECT_FALSE(place_unit(far_unit, {0, 0, 0}, false)->receive_shadow) << "no shadow pass, no shadows";
}

TEST(ObjectRules, PropsBobAndSpinOrbsFadeItemsTakeTeamRims) {
  ViewportWorldProp prop{{0, 0, 0}, 0, 1, 3};
  float lo = 1e9f, hi = -1e9f;
  // 200 steps of 0.05 cover about ten seconds of bobbing. The samples may just miss the turning
  // points, hence the tolerance of 2e-3.
  for (int i = 0; i < 200; ++i) {
    const float y = place_world_prop(prop, {0, 0, 0}, i * 0.05f, false)->model[13];
    lo = std::min(lo, y);
    hi = std::max(hi, y);
  }
  EXPECT_NEAR(lo, 0.15f - 0.18f, 2e-3f);
  EXPECT_NEAR(hi, 0.15f + 0.18f, 2e-3f);
  // Subtracting the yaw at time 0 removes the starting angle, and the remainder brings the
  // difference back into half a turn either way, so a jump of atan2 at 180 degrees does no harm.
  const Mat4 at0 = place_world_prop(prop, {0, 0, 0}, 0, false)->model;
  const Mat4 at1 = place_world_prop(prop, {0, 0, 0}, 1, false)->model;
  EXPECT_NEAR(std::remainder(std::atan2(at1[8], at1[0]) - std::atan2(at0[8], at0[0]), 6.2831853f), -55.0f * kDegToRad,
              1e-4f)
      << "55 degrees a second";
  // Kind 1 does not bob: at time 3 it still stands at its own height.
  prop.kind = 1;
  EXPECT_EQ(place_world_prop(prop, {0, 0, 0}, 3, false)->model[13], 0.0f);
  prop.position = {59, 0, 0};
  EXPECT_FALSE(place_world_prop(prop, {0, 0, 0}, 0, true));

  for (auto [t, f] : {std::pair{0.0f, 0.25f}, {0.12f, 1.0f}, {0.5f, 1.0f}, {0.86f, 1.0f}, {1.0f, 0.15f}})
    EXPECT_NEAR(orb_flight_size_factor(t), f, 1e-5f) << t;
  // The last field decides the colour: 0 gives the fixed override, 1 gives none.
  const ObjectPlacement orb = place_orb({{0, 0, 0}, 1, 0.5f, 2, 0}, 0);
  EXPECT_EQ(orb.colour_override, (Vec3f{1.0f, 0.78f, 0.28f}));
  EXPECT_FALSE(orb.receive_shadow);
  EXPECT_FALSE(place_orb({{0, 0, 0}, 1, 0.5f, 2, 1}, 0).colour_override);

  AbilityDrawItem item;
  item.team = 3;
  // Shadows on ability items end between 54 and 56, and the rim colour comes from the team.
  item.position = {54, 0, 0};
  EXPECT_EQ(place_ability_item(item, {0, 0, 0}, true).team_rim, (Vec3f{0.1f, 0.3f, 0.48f}));
  EXPECT_TRUE(place_ability_item(item, {0, 0, 0}, true).receive_shadow);
  item.position = {56, 0, 0};
  EXPECT_FALSE(place_ability_item(item, {0, 0, 0}, true).receive_shadow);
}

}  // namespace
}  // namespace vv::replay_viewport_effects_test
