// The shadow, blend and effects passes on Mesa and the GL state every paint leaves behind, read
// back from an offscreen target. Colours are compared as ranges.
#include <gtest/gtest.h>

#include <epoxy/gl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "src/render/replay_renderer.h"
#include "src/replays/viewport/frame_view.h"
#include "src/replays/viewport/renderer_state.h"
#include "tests/render/viewport_gl_kit.h"
#include "tests/support/gl_kit/gl_kit.h"
#include "tests/support/map_atlas_tool/ground_atlas.h"

namespace vv::replay_viewport_frame_passes_gl_test {
namespace {

using glkit::Rgba;
using replay_viewport_gl_kit::free_camera;
using replay_viewport_gl_kit::pixel_of;
using replay_viewport_gl_kit::whole;

// Taking the bounds as min and max for each axis, a cell measures 760/12, about 63.3, by 720/12 =
// 60. Cell (6, 6) therefore starts at the origin, which is where the tests place their 60 by 60
// tile.
const MapGrid kGrid{{-380, 380, -360, 360}, {12, 12}};
constexpr std::array<float, 4> kGrey{0.6f, 0.6f, 0.6f, 1};

class FramePassesGl : public replay_viewport_gl_kit::GlContextSuite {};

// Binds the target on every call, so that the paint goes there and not into a framebuffer left
// bound by earlier work.
void paint(ViewportRendererState& s, const glkit::OffscreenTarget& t, const ReplayRendererOptions& options = {}) {
  t.bind();
  replay_viewport_paint(s, whole(t), options);
}

// What a paint must leave for whoever draws next: ordinary alpha blending and scissoring on, depth
// test and culling off, no program or vertex array bound. Depth writes must be on again as well,
// because with the mask off a later depth clear would have no effect.
void expect_clean_state() {
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
  EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
  // The starting values differ from the expected ones, so a query that writes nothing can't pass.
  // The polygon mode gets two slots since the query may return front and back separately.
  GLint program = -1, vao = -1, src = 0, dst = 0, mode[2] = {0, 0};
  GLboolean depth_writes = GL_FALSE;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
  glGetIntegerv(GL_BLEND_SRC_RGB, &src);
  glGetIntegerv(GL_BLEND_DST_RGB, &dst);
  glGetIntegerv(GL_POLYGON_MODE, mode);
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_writes);
  EXPECT_EQ(program, 0);
  EXPECT_EQ(vao, 0);
  EXPECT_EQ(src, GL_SRC_ALPHA);
  EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
  EXPECT_EQ(mode[0], GL_FILL);
  EXPECT_EQ(depth_writes, GL_TRUE);
}

// Integer brightness from 0 to 255. The weights add up to 1000, so (200, 100, 50) gives 124200 /
// 1000 = 124.
int luminance(const Rgba& c) { return (299 * c[0] + 587 * c[1] + 114 * c[2]) / 1000; }

TEST_F(FramePassesGl, EmptySceneCountsTheSkyAndLeavesTheStateClean) {
  for (const bool no_shadow_map : {false, true}) {
    glkit::OffscreenTarget t(64, 48);
    ViewportRendererState s;
    paint(s, t, {.no_shadow_map = no_shadow_map});
    ASSERT_FALSE(s.setup_error) << *s.setup_error;
    // The framebuffer name must stay 0 exactly when shadows are switched off; the draw and
    // triangle counts below are the same either way.
    EXPECT_EQ(s.shadow_framebuffer == 0, no_shadow_map);
    EXPECT_EQ(s.stats.draws, 2u) << no_shadow_map;
    EXPECT_EQ(s.stats.tris, 4u) << no_shadow_map;
    expect_clean_state();
  }
}

// A hero on a grey tile seen from above, the camera off to the side of the light's axis so the
// hero's own image lies clear of both sample points. The ground 1 m from the feet away from the
// light, and 1 m towards it.
struct ShadowScene {
  Vec3f feet{20, 0, 20};
  ReplayViewportScene frame;
  Vec3f away{}, toward{};
  explicit ShadowScene(ViewportHero hero) {
    // Dropping the height before normalizing gives a horizontal unit vector, which puts `away` and
    // `toward` exactly 1 m from the feet.
    const Vec3f light = normalize_or_zero({kLightOffset[0], 0, kLightOffset[2]});
    // Looking down at -80° along the horizontal perpendicular to the light, at the feet.
    const Vec3f along{light[2], 0, -light[0]};
    // How far the eye must stand back for its line of sight to meet the ground at the feet: from
    // 10 m up at 80° that is 10 / tan(80°), about 1.76 m.
    const float back = 10.0f / std::tan(80.0f * 3.14159265f / 180.0f);
    // The yaw formula gives 0 when `along` points to -Z and turns towards +X as it grows; the
    // factor converts it to degrees.
    frame = free_camera({feet[0] - along[0] * back, 10, feet[2] - along[2] * back},
                         std::atan2(along[0], -along[2]) * 180.0f / 3.14159265f, -80);
    // The scene sets position and alive itself, so callers need to fill in just the hero's
    // identity.
    hero.position = feet;
    hero.alive = true;
    frame.heroes = {hero};
    frame.wanted_tiles = {{6, 6}};
    away = {feet[0] - light[0], 0, feet[2] - light[2]};
    toward = {feet[0] + light[0], 0, feet[2] + light[2]};
  }
  // Queues the map and its one tile as pending uploads and copies the scene, so the same
  // ShadowScene can be loaded into a new state for each pass of a loop.
  void load(ViewportRendererState& s) const {
    MapUpload map;
    map.grid = kGrid;
    s.pending_map = map;
    s.pending_tiles.push_back({{6, 6}, {testkit::ground_quad_mesh(0, 0, 60, 60, 0, kGrey)}});
    s.scene = frame;
  }
};

TEST_F(FramePassesGl, HeroFigureShadowsTheTileBesideIt) {
  ViewportHero figure;
  figure.hero_id = 5;
  const ShadowScene scene(figure);
  // Indexed by no_shadow_map: element 0 is the run with shadows, element 1 the run without.
  int difference[2] = {0, 0};
  for (const bool no_shadow_map : {false, true}) {
    glkit::OffscreenTarget t(200, 150);
    ViewportRendererState s;
    scene.load(s);
    paint(s, t, {.no_shadow_map = no_shadow_map});
    ASSERT_FALSE(s.setup_error) << *s.setup_error;
    const auto img = t.read();
    const int lit = luminance(pixel_of(img, t, scene.frame, scene.toward));
    const int dark = luminance(pixel_of(img, t, scene.frame, scene.away));
    difference[no_shadow_map] = lit - dark;
    RecordProperty(no_shadow_map ? "without_shadow_map" : "with_shadow_map", fmt::format("{} {}", lit, dark));
    // Without this, two black samples would pass the check that the runs without shadows show no
    // difference.
    EXPECT_GT(lit, 60) << "lit ground";
    expect_clean_state();
  }
  EXPECT_GE(difference[0], 25) << "shadowed";
  EXPECT_LE(std::abs(difference[1]), 3) << "without a shadow map";
}

TEST_F(FramePassesGl, FromHighAboveTheOverviewStillShows) {
  // 1400 m from the eye: beyond 1150 m, within the map's reach.
  glkit::OffscreenTarget t(120, 90);
  ViewportRendererState s;
  MapUpload map;
  map.grid = kGrid;
  // The overview is the sole geometry here, with no tile queued, so a red centre pixel can't come
  // from anything else.
  map.overview = {testkit::ground_quad_mesh(-380, -360, 380, 360, 0, {0.9f, 0.2f, 0.1f, 1})};
  s.pending_map = map;
  s.scene = free_camera({0, 1400, 1}, 0, -89.9f);
  paint(s, t);
  ASSERT_FALSE(s.setup_error) << *s.setup_error;
  const Rgba ground = glkit::pixel(t.read(), t.width(), t.width() / 2, t.height() / 2);
  EXPECT_GT(int(ground[0]), ground[2] + 60) << "the red overview, not the sky";
}

TEST_F(FramePassesGl, DrawnBodiesAreTheHeroesSeen) {
  ViewportHero seen, behind;
  // Both heroes share a hero_id and differ in slot, because drawn_hero_bodies is indexed by slot:
  // a mix-up of the two would show in the result.
  seen.hero_id = 5;
  seen.slot = 1;
  behind.hero_id = 5;
  behind.slot = 4;
  behind.alive = true;
  ShadowScene scene(seen);
  behind.position = {scene.feet[0], 0, scene.feet[2] + 80};  // far outside the view
  scene.frame.heroes.push_back(behind);
  glkit::OffscreenTarget t(200, 150);
  ViewportRendererState s;
  scene.load(s);
  paint(s, t);
  ASSERT_FALSE(s.setup_error) << *s.setup_error;
  std::array<bool, 12> want{};
  want[1] = true;
  EXPECT_EQ(s.drawn_hero_bodies, want);
  // Changes the scene in the same state and paints again, so the flag set for slot 1 by the first
  // paint has to be cleared.
  s.scene->heroes[0].alive = 0;
  paint(s, t);
  EXPECT_EQ(s.drawn_hero_bodies, (std::array<bool, 12>{})) << "a dead hero has no body";
}

TEST_F(FramePassesGl, SkinnedRigCastsAShadow) {
  ViewportHero hero;
  hero.hero_id = 11;
  hero.slot = 2;
  hero.eye_height = 1.65f;
  const ShadowScene scene(hero);
  int ground[2] = {0, 0};
  for (const bool no_shadow_map : {false, true}) {
    glkit::OffscreenTarget t(200, 150);
    ViewportRendererState s;
    scene.load(s);
    // The rig is queued under the hero's own id, 11, which ties it to the figure in slot 2.
    s.pending_hero_rigs.emplace_back(11, replay_viewport_gl_kit::limb_rig(11));
    s.scene->time_s = 3.0f;
    paint(s, t, {.no_shadow_map = no_shadow_map});
    ASSERT_FALSE(s.setup_error) << *s.setup_error;
    ASSERT_NE(s.bone_textures[2], 0u);
    // The posed limb lies along -X 1 m up; its middle's shadow falls along the light.
    const Vec3f middle = transform_point(*s.slot_poses[2], {-0.5f, 1.2f, 0});
    const Vec3f light = normalize_or_zero(kLightOffset);
    // Distance to go back along the light until the height is 0: middle[1] - light[1] * k = 0. The
    // point sampled is thus where the limb's middle casts its shadow.
    const float k = middle[1] / light[1];
    ground[no_shadow_map] =
        luminance(pixel_of(t.read(), t, scene.frame, {middle[0] - light[0] * k, 0, middle[2] - light[2] * k}));
  }
  // Compares one ground spot across the two runs, so uneven lighting between different spots can't
  // imitate a shadow.
  EXPECT_GE(ground[1] - ground[0], 25);
}

TEST_F(FramePassesGl, TranslucentQuadBlendsOverOpaqueAndHidesBehindIt) {
  glkit::OffscreenTarget t(120, 90);
  ViewportRendererState s;
  MapMesh red = testkit::ground_quad_mesh(-4, -4, 4, 4, 1, {1, 0, 0, 0.5f});
  // Marks the mesh for the translucent pass; its alpha of 0.5 lets about half of what lies below
  // show through.
  red.alpha_mode = 2;
  MapUpload map;
  map.grid = kGrid;
  // The blend mesh first: drawing order, not list order, puts it over the blue ground.
  map.overview = {red, testkit::ground_quad_mesh(-20, -20, 20, 20, 0, {0, 0, 1, 1}),
                  testkit::box_mesh({3, 2, 0}, {2, 2, 4}, {1, 1, 1, 1})};
  s.pending_map = map;
  s.scene = free_camera({0, 14, 0.5f}, 0, -88);
  paint(s, t);
  ASSERT_FALSE(s.setup_error) << *s.setup_error;
  const auto img = t.read();
  // The quad reaches 4 m from the centre at height 1. This point is on it and clear of the box, so
  // red and blue must both show, while the next sample at x = -8 is bare ground.
  const Rgba mixed = pixel_of(img, t, *s.scene, {-2, 1, 0});
  EXPECT_GT(mixed[0], 60);
  EXPECT_GT(mixed[2], 60);
  const Rgba blue = pixel_of(img, t, *s.scene, {-8, 0, 0});
  EXPECT_LT(blue[0], 20);
  const Rgba box = pixel_of(img, t, *s.scene, {3, 4, 0});  // the box top, above the red quad
  // The quad runs through the box at height 1, below the top at height 4. The box is white, so red
  // well above blue would mean that the quad was blended over it despite being hidden.
  EXPECT_LE(std::abs(box[0] - box[2]), 30) << int(box[0]) << " " << int(box[2]);
  // Two draws go into the shadow map and four into the picture; the translucent quad casts no
  // shadow.
  EXPECT_EQ(s.stats.draws, 6u) << "ground and box into the shadow map, sky, ground, box, the translucent quad";
  expect_clean_state();
}

TEST_F(FramePassesGl, AdditiveTracersBrightenAndAdd) {
  int level[3] = {0, 0, 0};
  for (int count = 0; count < 3; ++count) {
    glkit::OffscreenTarget t(120, 90);
    ViewportRendererState s;
    ReplayViewportScene f = free_camera({0, 2.5f, 0.1f}, 0, -88);
    f.show_vfx = true;
    // The tracers are identical and overlap completely, so a brighter pixel with two of them means
    // that their light adds up.
    for (int i = 0; i < count; ++i) f.tracers.push_back({{-1, 1, 0}, {1, 1, 0}, 0.5f, 2, 0});
    s.scene = f;
    paint(s, t);
    ASSERT_FALSE(s.setup_error) << *s.setup_error;
    const Rgba c = pixel_of(t.read(), t, f, {-0.7f, 1, 0});  // on the body, behind the streak
    level[count] = c[0] + c[1] + c[2];
    // One tracer or two cost a single extra draw, as they are drawn together.
    EXPECT_EQ(s.stats.draws, 2u + (count > 0 ? 1u : 0u));
    expect_clean_state();
  }
  EXPECT_GT(level[1], level[0] + 20);
  EXPECT_GT(level[2], level[1] + 10);
}

}  // namespace
}  // namespace vv::replay_viewport_frame_passes_gl_test
