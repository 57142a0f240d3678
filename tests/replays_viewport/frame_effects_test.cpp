// The frame's effects list (orb halos, tracers, ability casts, the vertex cap), the cast geometry
// of every shape, the ribbon and billboard bases and the choice of shadow casters.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "src/replays/viewport/cast_effects.h"
#include "src/replays/viewport/frame_effects.h"
#include "src/replays/viewport/shadow_casters.h"

namespace vv::replay_viewport_frame_effects_test {
namespace {

// Floats per vertex. The readers below take the position from floats 0 to 2, u from 3, the colour
// from 5 to 7 and alpha from 8, so a change of the vertex layout must be made here and in their
// offsets together.
constexpr size_t kF = 9;

size_t vertices(const std::vector<float>& v) { return v.size() / kF; }
Vec3f position(const std::vector<float>& v, size_t i) { return {v[i * kF], v[i * kF + 1], v[i * kF + 2]}; }
float u_of(const std::vector<float>& v, size_t i) { return v[i * kF + 3]; }
float alpha(const std::vector<float>& v, size_t i) { return v[i * kF + 8]; }
Vec3f rgb(const std::vector<float>& v, size_t i) { return {v[i * kF + 5], v[i * kF + 6], v[i * kF + 7]}; }
// Mean position of vertices [first, first + count).
Vec3f centre(const std::vector<float>& v, size_t first, size_t count) {
  // The mean is the true centre only when the range covers whole quads or a whole ring. In a quad
  // of two triangles the repeated vertices are opposite corners, so they don't pull the mean to
  // one side.
  Vec3f c{};
  for (size_t i = first; i < first + count; ++i)
    for (int k = 0; k < 3; ++k) c[k] += position(v, i)[k] / float(count);
  return c;
}
float length(const Vec3f& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }
float dot3(const Vec3f& a, const Vec3f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Builds a cast with a colour that is not black, so the team default stays out of play, and with
// origin, yaw, target and the lobbed flag left at their defaults. The age goes straight into
// progress, and tests override single fields afterwards.
ViewportAbilityCast cast_of(uint8_t shape, float age) {
  ViewportAbilityCast c;
  c.shape = shape;
  c.progress = age;
  c.size = 4.0f;
  c.range = 12.0f;
  c.colour = {0.2f, 0.6f, 0.9f};
  c.team = 3;
  return c;
}

const Vec3f kEye{3, 6, 25};

TEST(CastEffects, VertexCountsPerShape) {
  struct Row {
    const char* name;
    ViewportAbilityCast cast;
    size_t vertices;
  };
  ViewportAbilityCast bolt_late = cast_of(2, 0.5f);  // head past 68 %: the ground ring too
  // The lobbed flag replaces the sector drawing of shape 0. The three ages pick its stages: 0.1 is
  // in flight with trail and head, 0.22 is the impact with sprite and ring, and at 0.7 just the
  // ring is left.
  ViewportAbilityCast lobbed = cast_of(0, 0.1f);
  lobbed.lobbed = 1;
  ViewportAbilityCast impact = lobbed;
  impact.progress = 0.22f;
  ViewportAbilityCast ring_only = lobbed;
  ring_only.progress = 0.7f;
  // A two-sided quad costs 12 vertices and a sprite 6. The dome is thus (28 + 24 + 3 · 18) · 12 +
  // 6 = 1278, the number the vertex cap test further down uses as a constant; change both
  // together.
  const Row rows[] = {
      {"sector", cast_of(0, 0.3f), (12 * 2 + 2) * 12},
      {"dome", cast_of(1, 0.3f), 28 * 12 + 24 * 12 + 3 * 18 * 12 + 6},
      {"bolt", cast_of(2, 0.2f), 4 * 12 + 6},
      {"bolt striking", bolt_late, 4 * 12 + 6 + 20 * 12},
      {"beam", cast_of(3, 0.3f), 3 * 12 + 6 + 18 * 12},
      {"wall", cast_of(4, 0.3f), 7 * 12},
      {"aura", cast_of(5, 0.3f), 44 * 12 + 4 * 12 + 6},
      {"burst", cast_of(6, 0.3f), 52 * 12 + 24 * 12 + 6},
      {"charge lane", cast_of(7, 0.3f), 10 * 12},
      {"totem", cast_of(8, 0.3f), 26 * 12 + 16 * 12 + 2 * 12 + 3 * 6},
      {"lobbed in flight", lobbed, 12 + 6},
      {"lobbed impact", impact, 6 + 24 * 12},
      {"lobbed ring", ring_only, 24 * 12},
      {"unknown shape", cast_of(9, 0.3f), 0},
      {"faded out", cast_of(1, 0.9995f), 0},
  };
  for (const Row& row : rows) {
    std::vector<float> out;
    build_effect_vertices(out, row.cast, kEye);
    EXPECT_EQ(vertices(out), row.vertices) << row.name;
    EXPECT_EQ(out.size() % kF, 0u) << row.name;
    // Ribbons keep u in 0..1, sprites in 2..3.
    for (size_t i = 0; i < vertices(out); ++i) {
      const float u = u_of(out, i);
      ASSERT_TRUE((u >= 0 && u <= 1) || (u >= 2 && u <= 3)) << row.name << " vertex " << i << " u " << u;
    }
    // Every quad but a sprite is followed by the same corners wound the other way.
    for (size_t q = 0; q < vertices(out) / 6;) {
      const size_t v0 = q * 6;
      // Ribbon u ends at 1 and sprite u starts at 2, so 1.5 tells them apart from the first vertex
      // alone.
      if (u_of(out, v0) >= 1.5f) {
        ++q;
        continue;
      }
      // A ribbon quad at the very end would have no partner, and the comparison below would read
      // past the list. The assertion leaves the test before that happens.
      ASSERT_LT(q + 1, vertices(out) / 6) << row.name;
      const size_t w0 = v0 + 6;
      // Vertices 0, 1, 2 and 5 are the four distinct corners of the two triangles. The back quad
      // lists the same six vertices backwards, so front 0 must equal back 5, front 1 back 2, front
      // 2 back 1 and front 5 back 0.
      const size_t corners[4] = {0, 1, 2, 5}, reversed[4] = {5, 2, 1, 0};
      for (int k = 0; k < 4; ++k)
        ASSERT_EQ(position(out, v0 + corners[k]), position(out, w0 + reversed[k])) << row.name << " quad " << q;
      q += 2;
    }
  }
}

TEST(CastEffects, DefaultColoursByTeam) {
  for (const auto& [team, expected] : {std::pair<uint8_t, Vec3f>{2, {1.0f, 0.72f, 0.22f}},
                                       std::pair<uint8_t, Vec3f>{3, {0.32f, 0.88f, 1.0f}},
                                       std::pair<uint8_t, Vec3f>{0, {0.32f, 0.88f, 1.0f}}}) {
    ViewportAbilityCast c = cast_of(4, 0.0f);  // the wall's panel comes first, in the plain colour
    // An all-zero colour asks for the team's default. Team 2 gets the amber one, while team 3 and
    // the unassigned 0 share the blue one.
    c.colour = {0, 0, 0};
    c.team = team;
    std::vector<float> out;
    build_effect_vertices(out, c, kEye);
    ASSERT_FALSE(out.empty());
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(rgb(out, 0)[k], expected[k]) << int(team);
    EXPECT_FLOAT_EQ(alpha(out, 0), 0.44f);  // full strength at age 0
  }
}

TEST(CastEffects, LobbedArcPeaksAboveItsChord) {
  // The impact starts at 0.22, so 0.11 is exactly half of the flight, where the arc stands highest
  // above the straight line from hand to landing point.
  ViewportAbilityCast c = cast_of(0, 0.11f);
  c.lobbed = 1;
  c.has_target = true;
  c.target = {10, 0, 0};
  std::vector<float> out;
  build_effect_vertices(out, c, kEye);
  ASSERT_EQ(vertices(out), 18u);
  // The first 12 vertices are the trail and the last 6 the head sprite, whose mean is the
  // projectile's position.
  const Vec3f head = centre(out, 12, 6);
  // Start at hand height, beside the caster; the landing point lifted 0.25 m.
  const Vec3f start{-0.25f, 1.45f, 0}, end{10, 0.25f, 0};
  const Vec3f mid{(start[0] + end[0]) / 2, (start[1] + end[1]) / 2, (start[2] + end[2]) / 2};
  EXPECT_NEAR(head[0], mid[0], 1e-3f);
  // The chord's middle is at x = (-0.25 + 10) / 2 = 4.875 and y = (1.45 + 0.25) / 2 = 0.85, so the
  // head is expected near y = 3.25.
  EXPECT_NEAR(head[1] - mid[1], 2.4f, 0.01f);

  c.progress = 0.22f;
  // Emptied so that the indices below refer to this second build and not to the trail of the
  // first.
  out.clear();
  build_effect_vertices(out, c, kEye);
  ASSERT_GE(vertices(out), 6u);
  EXPECT_GE(u_of(out, 0), 2.0f);  // the impact sprite, no trail
  const Vec3f flare = centre(out, 0, 6);
  EXPECT_NEAR(flare[1], 0.65f, 1e-4f);
  EXPECT_NEAR(flare[0], 10.0f, 1e-4f);
}

TEST(CastEffects, BeamLengthLimitsAndDomePlacement) {
  // One target is too close and the other too far. Both must leave the list empty, rather than
  // draw a beam clamped to the nearest allowed length.
  for (const float reach : {0.3f, 100.0f}) {
    ViewportAbilityCast c = cast_of(3, 0.2f);
    c.has_target = true;
    c.target = {reach, 1.25f, 0};  // level with the hand
    std::vector<float> out;
    build_effect_vertices(out, c, kEye);
    EXPECT_TRUE(out.empty()) << reach;
  }
  // With a short range the dome stays around the caster. With range 20 it stands 9 m ahead, which
  // at yaw 0 puts its centre at z = 5 - 9 = -4.
  for (const auto& [range, ahead] : {std::pair{3.0f, 0.0f}, std::pair{20.0f, 9.0f}}) {
    ViewportAbilityCast c = cast_of(1, 0.5f);
    c.range = range;
    c.origin = {5, 0, 5};
    std::vector<float> out;
    build_effect_vertices(out, c, kEye);
    ASSERT_GE(vertices(out), 28u * 12);
    // The first 28 two-sided segments form the closed ring. Averaged over the full circle their
    // offsets cancel, which leaves the dome's centre.
    const Vec3f ring = centre(out, 0, 28 * 12);  // yaw 0 faces -z
    EXPECT_NEAR(ring[0], 5.0f, 1e-3f) << range;
    EXPECT_NEAR(ring[2], 5.0f - ahead, 1e-3f) << range;
  }
}

TEST(CastEffects, NonFiniteInputsNeverFail) {
  ViewportAbilityCast c = cast_of(2, 0.3f);
  c.origin = {NAN, 0, INFINITY};
  c.yaw_deg = NAN;
  // One list is handed to all nine known shapes without being emptied. The test asks just for
  // whole vertices at the end, not for finite values in them.
  std::vector<float> out;
  for (uint8_t shape = 0; shape <= 8; ++shape) {
    c.shape = shape;
    build_effect_vertices(out, c, {NAN, NAN, NAN});
  }
  EXPECT_EQ(out.size() % kF, 0u);
}

TEST(RibbonBasis, DegenerateInputs) {
  struct Row {
    Vec3f direction, to_eye;
    bool has;
  };
  // A direction that is nearly zero or not finite has no basis, so the caller gets nothing to
  // draw. A useless eye vector (parallel, zero or NaN) is no reason to refuse: the basis must
  // still come out as unit vectors with the side square to the direction.
  const Row rows[] = {
      {{0, 0, 0}, {0, 0, 1}, false},
      {{1e-4f, 0, 0}, {0, 0, 1}, false},
      {{NAN, 0, 1}, {0, 0, 1}, false},
      {{INFINITY, 0, 0}, {0, 0, 1}, false},
      {{2, 0, 0}, {0, 0, 5}, true},
      {{1, 0, 0}, {3, 0, 0}, true},   // eye along the direction
      {{0, 1, 0}, {0, 2, 0}, true},   // vertical and seen from above
      {{0, 0, 1}, {0, 0, 0}, true},   // no eye direction
      {{0, 0, 1}, {NAN, 1, 0}, true},
  };
  for (const Row& row : rows) {
    const auto b = ribbon_basis(row.direction, row.to_eye);
    ASSERT_EQ(b.has_value(), row.has) << row.direction[0] << " " << row.direction[1] << " " << row.direction[2];
    if (!b) continue;
    EXPECT_NEAR(length(b->side), 1.0f, 1e-5f);
    EXPECT_NEAR(length(b->facing), 1.0f, 1e-5f);
    EXPECT_NEAR(dot3(b->side, row.direction), 0.0f, 1e-5f);
  }
  // The same inputs are a row of the table above, where a missing value ends the test, so the
  // dereferences below are reached with a value present. The side agrees with direction × eye: x ×
  // z = -y.
  const auto b = ribbon_basis({2, 0, 0}, {0, 0, 5});
  EXPECT_EQ(b->side, (Vec3f{0, -1, 0}));
  EXPECT_EQ(b->facing, (Vec3f{1, 0, 0}));  // in the plane of the ribbon and the eye
}

// Effects need these switches as well as something in the lists. The next test checks both halves:
// full lists in a default scene, and switches with empty lists, each count as no effects.
ReplayViewportScene effects_scene() {
  ReplayViewportScene s;
  s.show_units = 1;
  s.show_vfx = true;
  return s;
}

TEST(FrameEffects, SwitchesAndOrbDistances) {
  ReplayViewportScene s;
  s.orbs.push_back({{0, 0, 10}, 1, 0.5f, 2, 0});
  s.tracers.push_back({{0, 1, 0}, {10, 1, 0}, 0.5f, 2, 0});
  s.ability_casts.push_back(cast_of(3, 0.3f));
  EXPECT_FALSE(scene_has_effects(s));
  // Starts with leftovers to show that the build replaces the list's contents even when it has
  // nothing to draw.
  std::vector<float> out{1, 2, 3};
  build_frame_effects(out, s, {0, 0, 0});
  EXPECT_TRUE(out.empty());
  ReplayViewportScene only_flags = effects_scene();
  EXPECT_FALSE(scene_has_effects(only_flags));

  // An orb closer or farther than the drawn span adds no vertices, yet the scene still reports
  // effects: that quick check does not look at distances, so a true answer may end in an empty
  // list.
  for (const auto& [distance, drawn] : {std::pair{0.1f, false}, std::pair{136.0f, false}, std::pair{10.0f, true}}) {
    ReplayViewportScene orbs = effects_scene();
    orbs.orbs.push_back({{0, 0, distance}, 1, 0.5f, 2, 1});
    EXPECT_TRUE(scene_has_effects(orbs));
    build_frame_effects(out, orbs, {0, 0, 0});
    EXPECT_EQ(vertices(out), drawn ? 6u : 0u) << distance;
  }
}

TEST(FrameEffects, SoulOrbFadeAndFlash) {
  struct Row {
    float phase;
    float halo_alpha;
    size_t vertices;
    float flash_alpha;
  };
  // The halo's full alpha is 0.62. It is scaled by 0.25 at phase 0, by 1 in the middle and by 0.5
  // at 0.91, where the flash has appeared as a second sprite behind it in the list.
  const Row rows[] = {{0.0f, 0.25f * 0.62f, 6, 0}, {0.5f, 0.62f, 6, 0}, {0.91f, 0.5f * 0.62f, 12, 0.375f}};
  for (const Row& row : rows) {
    ReplayViewportScene s = effects_scene();
    s.orbs.push_back({{0, 0, 10}, 2.0f, row.phase, 2, 0});
    std::vector<float> out;
    build_frame_effects(out, s, {0, 0, 0});
    ASSERT_EQ(vertices(out), row.vertices) << row.phase;
    EXPECT_NEAR(alpha(out, 0), row.halo_alpha, 1e-5f) << row.phase;
    EXPECT_NEAR(rgb(out, 0)[1], 0.68f, 1e-6f);
    if (row.vertices == 12) {
      EXPECT_NEAR(alpha(out, 6), row.flash_alpha, 1e-5f);
      // Half size s · (0.45 + 0.55 k) with k = 0.5: the corner is that far along both axes.
      const Vec3f c0 = position(out, 6);
      // The half size is 2 · 0.725 = 1.45, so a corner lies 1.45 · √2 ≈ 2.05 from the orb. The
      // orb's z of 10 is taken off first.
      EXPECT_NEAR(length({c0[0], c0[1], c0[2] - 10}), 2.0f * 0.725f * std::sqrt(2.0f), 1e-4f);
    }
  }
}

TEST(FrameEffects, TracerBodyStreakAndFlare) {
  ReplayViewportScene s = effects_scene();
  s.tracers.push_back({{0, 1, 0}, {0.2f, 1, 0}, 0.5f, 2, 0});  // too short
  s.tracers.push_back({{0, 1, 0}, {20, 1, 0}, 0.0f, 3, 0});
  std::vector<float> out;
  build_frame_effects(out, s, {10, 1, 30});
  // Body and streak are single quads of 6 vertices here, unlike the two-sided ribbons of the
  // casts. The 0.2 m tracer adds nothing, so index 0 already belongs to the second one.
  ASSERT_EQ(vertices(out), 12u);  // body and streak, no flare
  EXPECT_FLOAT_EQ(alpha(out, 0), 0.48f);
  EXPECT_EQ(rgb(out, 0), (Vec3f{0.34f, 0.84f, 1.0f}));
  float lo = 1e9f, hi = -1e9f;
  // The tracer runs along x and its width is square to that, so the smallest and largest x of the
  // streak's quad are its two ends: 0 and 6 % of 20 m, which is 1.2.
  for (size_t i = 6; i < 12; ++i) {
    lo = std::min(lo, position(out, i)[0]);
    hi = std::max(hi, position(out, i)[0]);
  }
  EXPECT_NEAR(lo, 0.0f, 1e-5f);
  EXPECT_NEAR(hi, 20 * 0.06f, 1e-5f);
  EXPECT_NEAR(alpha(out, 6), 1.0f, 1e-6f);

  // At phase 1 the body and the flare have faded to alpha 0 but are still written, so the vertex
  // count does not shrink with the fade.
  s.tracers = {{{0, 1, 0}, {20, 1, 0}, 1.0f, 2, 1}};
  build_frame_effects(out, s, {10, 1, 30});
  ASSERT_EQ(vertices(out), 18u);  // body, streak near the end, flare
  EXPECT_EQ(alpha(out, 0), 0.0f);
  EXPECT_EQ(rgb(out, 0), (Vec3f{0.86f, 0.45f, 1.0f}));
  EXPECT_GE(u_of(out, 12), 2.0f);
  EXPECT_EQ(alpha(out, 12), 0.0f);
}

TEST(FrameEffects, VertexCapDropsTheCastsThatPassIt) {
  ReplayViewportScene s = effects_scene();
  s.tracers.push_back({{0, 1, 0}, {20, 1, 0}, 0.0f, 3, 0});
  for (int i = 0; i < 300; ++i) s.ability_casts.push_back(cast_of(1, 0.3f));
  // A small cast of 84 vertices among the domes: the expected total counts it as drawn, whatever
  // number of domes has to be dropped.
  s.ability_casts.insert(s.ability_casts.begin() + 100, cast_of(4, 0.3f));
  std::vector<float> out;
  build_frame_effects(out, s, kEye);
  const size_t dome = 1278;
  // The division rounds down because a dome goes in whole or not at all. The tracer's 12 and the
  // wall's 84 vertices are taken off first, and a remainder smaller than one dome stays unused.
  const size_t fitting = (kMaxEffectVertices - 12 - 84) / dome;
  EXPECT_EQ(vertices(out), 12 + 84 + fitting * dome);
  EXPECT_LE(vertices(out), kMaxEffectVertices);
  // A steady scene reuses the list.
  const float* data = out.data();
  build_frame_effects(out, s, kEye);
  EXPECT_EQ(vertices(out), 12 + 84 + fitting * dome);
  EXPECT_EQ(out.data(), data);
}

// A renderer state with the depth programs and whatever the test adds.
struct CasterFixture {
  ViewportRendererState state;
  ReplayViewportScene scene;
  CasterFixture() {
    // Any number but 0 counts as a linked program. No GL call is made with these, so the choice
    // can be tested without a context.
    state.depth_program = 1;
    state.depth_uniforms = DepthUniforms{};
    state.skinned_depth_program = 2;
    state.skinned_depth_uniforms = SkinnedDepthUniforms{};
    state.hero_proxy_mesh = GpuMesh{};
  }
  // The returned reference points into the scene's vector and is valid only until the next hero is
  // added. Change the hero at once, as the test does with alive.
  ViewportHero& hero(uint32_t id, uint8_t slot, Vec3f at) {
    ViewportHero h;
    h.hero_id = id;
    h.slot = slot;
    h.position = at;
    scene.heroes.push_back(h);
    return scene.heroes.back();
  }
  void skin(uint32_t id, uint8_t slot, uint32_t bone_texture) {
    // A skinned caster needs all of these together: the rig is found by hero id, the pose and the
    // bone texture by slot. A bone texture of 0 counts as missing.
    state.hero_rigs[id] = GpuRig{};
    state.slot_poses[slot] = kIdentityMat4;
    state.bone_textures[slot] = bone_texture;
  }
};

TEST(ShadowCasters, DistancesAlphaModesAndHeroForms) {
  CasterFixture f;
  const auto map_mesh = [](uint8_t alpha_mode, float min_x) {
    GpuMapMesh m;
    m.alpha_mode = alpha_mode;
    m.bounds_min = {min_x, 0, 0};
    m.bounds_max = {min_x + 5, 10, 5};
    return m;
  };
  // The light's box reaches 50 m from the focus at the origin. The fourth mesh starts exactly at
  // 50 and is kept, the fifth at 50.5 is not, and the third lies inside but is left out for its
  // alpha mode 2.
  f.state.overview_meshes = {map_mesh(0, 0), map_mesh(1, 20), map_mesh(2, 0), map_mesh(0, 50.0f), map_mesh(0, 50.5f)};
  f.hero(1, 0, {50.0f, 0, 0});
  f.hero(2, 1, {50.01f, 0, 0});
  // At exactly 50 m this hero would still be in reach, as hero 1 is, so being dead is the one
  // thing that keeps it out.
  f.hero(3, 2, {0, 0, -50.0f}).alive = false;
  f.hero(4, 3, {1, 0, 1});  // skinned
  f.hero(5, 4, {2, 0, 2});  // a rig and a pose but no bone texture: its model
  f.skin(4, 3, 77);
  f.skin(5, 4, 0);
  f.state.hero_models[5] = GpuModel{};
  const ShadowCasters c = choose_shadow_casters(f.state, f.scene, {0, 0, 0});
  ASSERT_EQ(c.overview.size(), 3u);  // opaque, mask (solid), the one touching the box edge
  // The entries are pointers into the renderer state, so the chosen list holds only as long as the
  // state's meshes and models stay where they are.
  EXPECT_EQ(c.overview[0], &f.state.overview_meshes[0]);
  EXPECT_EQ(c.overview[1], &f.state.overview_meshes[1]);
  EXPECT_EQ(c.overview[2], &f.state.overview_meshes[3]);
  ASSERT_EQ(c.static_heroes.size(), 2u);
  EXPECT_EQ(c.static_heroes[0].model, nullptr);  // hero 1 at 50 m as the figure
  EXPECT_EQ(c.static_heroes[0].matrix[12], 50.0f);
  EXPECT_EQ(c.static_heroes[1].model, &f.state.hero_models[5]);
  ASSERT_EQ(c.skinned_heroes.size(), 1u);
  EXPECT_EQ(c.skinned_heroes[0].bone_texture, 77u);

  f.state.skinned_depth_program = 0;  // the skinned hero falls back to its figure
  // Hero 4 joins heroes 1 and 5, which makes three static casters. Losing the skinned program must
  // not cost a hero its shadow.
  EXPECT_EQ(choose_shadow_casters(f.state, f.scene, {0, 0, 0}).static_heroes.size(), 3u);
  f.state.depth_program = 0;
  const ShadowCasters none = choose_shadow_casters(f.state, f.scene, {0, 0, 0});
  EXPECT_TRUE(none.overview.empty() && none.static_heroes.empty() && none.skinned_heroes.empty());
}

}  // namespace
}  // namespace vv::replay_viewport_frame_effects_test
