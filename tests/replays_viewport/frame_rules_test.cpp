// The renderer's GL-free rules: frame timing, the frame's view and light, box tests, the paint
// rectangles, the scene conversion and the guarded frame.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "src/replays/viewport/frame_timing.h"
#include "src/replays/viewport/frame_view.h"
#include "src/replays/viewport/paint_info.h"
#include "src/replays/viewport/projection.h"
#include "src/replays/viewport/renderer_state.h"
#include "src/replays/viewport/viewport_scene.h"

namespace vv::replay_viewport_frame_test {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Each call reads the previous instant from last and stores the new one there, so the steps below
// build on each other and their order matters.
TEST(FrameTiming, FirstPaintShortAndLongIntervals) {
  std::optional<FrameInstant> last;
  const FrameInstant t0{seconds(100)};
  FrameTiming f = advance_frame_timing(last, t0, 0.0f);
  EXPECT_FLOAT_EQ(f.ms, 16.67f);
  // With no earlier paint a frame of 16.67 ms is assumed, and 1000 / 16.67 = 59.988 seeds the
  // average.
  EXPECT_NEAR(f.avg_fps, 59.988f, 1e-3);
  EXPECT_EQ(last, t0);
  // The 0.01 ms interval is raised to 0.1 ms. That would still give 10000 frames per second, so
  // the rate has its own ceiling of 999.
  f = advance_frame_timing(last, t0 + microseconds(10), 0.0f);
  EXPECT_FLOAT_EQ(f.ms, 0.1f);
  EXPECT_FLOAT_EQ(f.instant_fps, 999.0f);
  f = advance_frame_timing(last, *last + seconds(5), 60.0f);
  EXPECT_FLOAT_EQ(f.ms, 1000.0f);
  EXPECT_FLOAT_EQ(f.instant_fps, 1.0f);
  // The 5 s gap counts as 1000 ms, or 1 frame per second. The new rate weighs a tenth: 60 · 0.9 +
  // 1 · 0.1 = 54.1.
  EXPECT_FLOAT_EQ(f.avg_fps, 60.0f * 0.9f + 0.1f);
  f = advance_frame_timing(last, *last + milliseconds(20), 0.01f);
  EXPECT_FLOAT_EQ(f.avg_fps, 50.0f) << "an average at 0.01 or less restarts";
}

ReplayViewportScene free_scene(Vec3f eye, float yaw, float pitch) {
  ReplayViewportScene s;
  s.free_camera = true;
  s.free_eye = eye;
  s.free_yaw_deg = yaw;
  s.free_pitch_deg = pitch;
  return s;
}

void expect_near3(const Vec3f& a, const Vec3f& b, float tol) {
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tol) << i;
}

TEST(FrameView, FovClampAndPerspective) {
  const float deg = std::numbers::pi_v<float> / 180.0f;
  for (const auto& [fov, used] : {std::pair{10.0f, 25.0f}, {150.0f, 110.0f}, {68.0f, 68.0f}}) {
    ReplayViewportScene s = free_scene({0, 0, 0}, 0, 0);
    s.fov_deg = fov;
    const FrameView v = compute_frame_view(s, {{0, 0, 0}, {0, 0, -1}, {}}, 200, 100);
    EXPECT_FLOAT_EQ(v.fov_deg, used);
    EXPECT_NEAR(v.projection[5], 1.0f / std::tan(used * 0.5f * deg), 1e-5);
    // The 200 by 100 view has aspect 2, which halves the horizontal scale. The field of view is
    // therefore the vertical one.
    EXPECT_NEAR(v.projection[0], v.projection[5] / 2.0f, 1e-5);
  }
  const FrameView v = compute_frame_view(free_scene({0, 0, 0}, 0, 0), {{0, 0, 0}, {0, 0, -1}, {}}, 100, 100);
  // These values fit a depth range of 0 to 1, where element 14 is the near distance times element
  // 10: 0.2 · 1.0001739 = 0.20003478.
  EXPECT_NEAR(v.projection[10], -1.0001739f, 1e-6);
  EXPECT_NEAR(v.projection[14], -0.20003478f, 1e-6);
}

TEST(FrameView, TheFarPlaneReachesTheWholeMap) {
  const std::array<float, 4> map{-400, 400, -300, 300};  // min x, max x, min z, max z
  struct Case {
    const char* name;
    Vec3f eye;
    std::optional<std::array<float, 4>> extent;
    float far;
  } cases[] = {
      {"no map", {0, 5000, 0}, std::nullopt, kFarPlane},
      {"over the map, low", {0, 20, 0}, map, kFarPlane},
      {"high above", {0, 1100, 900}, map, std::sqrt(400.0f * 400 + 1300.0f * 1300 + 1200.0f * 1200) + 50},
      {"far below", {0, -1100, 0}, map, std::sqrt(400.0f * 400 + 1300.0f * 1300 + 300.0f * 300) + 50},
      {"never past the cap", {0, 20000, 0}, map, kMaxFarPlane},
      {"an eye not finite", {NAN, 10, 0}, map, kFarPlane},
  };
  // The distance goes to the farthest map corner, with 200 m added to the height difference and 50
  // m to the result. For the high eye that is √(400² + 1300² + 1200²) + 50 ≈ 1864. Smaller
  // results, as for the low eye, are raised to kFarPlane.
  for (const Case& c : cases) EXPECT_NEAR(frame_far_plane(c.eye, c.extent), c.far, 0.01f) << c.name;

  // From 1100 m up the map's middle is 1420 m away: past the old far plane, inside the new one.
  ReplayViewportScene s = free_scene({0, 1100, 900}, 0, -50);
  const ViewportCamera cam{{0, 1100, 900}, {0, 1084.7f, 887.1f}, {}};
  // Without the map's extent the usual far plane applies and the box at the map's middle is
  // culled. The same camera with the extent must keep it.
  EXPECT_FALSE(aabb_in_frustum(compute_frame_view(s, cam, 100, 100).planes, {-50, -1, -50}, {50, 1, 50}));
  const FrameView far = compute_frame_view(s, cam, 100, 100, map);
  EXPECT_GT(far.far_z, 1700.0f);
  EXPECT_TRUE(aabb_in_frustum(far.planes, {-50, -1, -50}, {50, 1, 50}));
}

TEST(FrameView, ShadowFocusAndLightEye) {
  // Free camera at (0, 10, 0) looking along -z: focus 20 m ahead, the light 95 m up its direction.
  const ReplayViewportScene s = free_scene({0, 10, 0}, 0, 0);
  const FrameView v = compute_frame_view(s, {{0, 10, 0}, {0, 10, -18}, {}}, 100, 100);
  expect_near3(v.focus, {0, 10, -20}, 1e-5f);
  const auto at = [&](const Vec3f& p) { return transform(v.light_view_projection, p); };
  const auto focus = at(v.focus);
  EXPECT_NEAR(focus[0], 0, 1e-5);
  EXPECT_NEAR(focus[1], 0, 1e-5);
  // The light's depth also runs from 0 to 1: (95 - 5) / 205 ≈ 0.439. A point at the light eye
  // itself has distance 0 and so lands at -5 / 205, in front of the near plane.
  EXPECT_NEAR(focus[2], (95.0f - 5.0f) / 205.0f, 1e-5) << "95 m from the light eye, near 5, far 210";
  const auto eye = at({42.84006f, 84.25610f, 20.93606f});
  EXPECT_NEAR(eye[2], -5.0f / 205.0f, 1e-5) << "the light eye sits on the light's view origin";

  // Follow camera: the followed slot's hero, else the camera target.
  ReplayViewportScene follow;
  follow.followed_slot = 4;
  // A hero in another slot must not be taken for the followed one, so the focus stays on the
  // camera target until slot 4 appears.
  follow.heroes.push_back(ViewportHero{.position = {1, 2, 3}, .slot = 2});
  const ViewportCamera cam{{0, 5, 5}, {7, 8, 9}, {}};
  expect_near3(shadow_focus(follow, cam), {7, 8, 9}, 0);
  follow.heroes.push_back(ViewportHero{.position = {4, 5, 6}, .slot = 4});
  expect_near3(shadow_focus(follow, cam), {4, 5, 6}, 0);
}

TEST(FrameView, PlanesAndBoxes) {
  const FrameView v = compute_frame_view(free_scene({0, 0, 0}, 0, 0), {{0, 0, 0}, {0, 0, -1}, {}}, 100, 100);
  EXPECT_TRUE(aabb_in_frustum(v.planes, {-1, -1, -11}, {1, 1, -9}));
  EXPECT_FALSE(aabb_in_frustum(v.planes, {-1, -1, 9}, {1, 1, 11})) << "behind";
  EXPECT_FALSE(aabb_in_frustum(v.planes, {-1, -1, -1300}, {1, 1, -1200})) << "beyond the far plane";
  EXPECT_TRUE(aabb_in_frustum(v.planes, {0, 0, -10}, {0, 2, -9})) << "a flat box is tested normally";
  EXPECT_FALSE(aabb_in_frustum(v.planes, {0, 0, 9}, {0, 2, 10}));
  EXPECT_TRUE(aabb_in_frustum(v.planes, {0, 5, 9}, {0, 2, 10})) << "an inverted box is never culled";
  for (const Plane& p : v.planes) EXPECT_NEAR(std::hypot(p[0], p[1], p[2]), 1.0f, 1e-5);

  // The other planes stay all zero. Every point has distance 0 to them, which counts as inside, so
  // the first plane alone decides.
  Frustum x_at_least_0{};
  x_at_least_0[0] = {1, 0, 0, 0};
  EXPECT_TRUE(aabb_in_frustum(x_at_least_0, {-2, 0, 0}, {0, 1, 1})) << "a corner on the plane is inside";
  EXPECT_FALSE(aabb_in_frustum(x_at_least_0, {-2, 0, 0}, {-0.001f, 1, 1}));
  // A zero matrix gives planes of zero length. Dividing by that length would make them NaN, so
  // they have to stay zero.
  EXPECT_EQ(culling_planes(Mat4{})[0], (Plane{0, 0, 0, 0}));

  // The nearest point of the box is (3, 0, 4), as y = 0 already lies within it, which gives 9 + 16
  // = 25. The result is squared, so compare it with a squared radius.
  EXPECT_FLOAT_EQ(box_distance_sq({0, 0, 0}, {3, -1, 4}, {5, 1, 6}), 25.0f);
  EXPECT_FLOAT_EQ(box_distance_sq({4, 0, 5}, {3, -1, 4}, {5, 1, 6}), 0.0f);
}

TEST(PaintInfo, PixelRectanglesCountRowsFromTheBottom) {
  const PaintInfo info = make_paint_info({110, 60, 310, 160}, {120, 70, 300, 150}, {100, 50}, {400, 300}, 2.0f);
  EXPECT_EQ(info.framebuffer_width, 800);
  EXPECT_EQ(info.framebuffer_height, 600);
  // Relative to the window the viewport spans 10 to 210 by 10 to 110 points. At 2 pixels per point
  // its bottom edge is 220 pixels from the top, so GL's y is 600 - 220 = 380.
  EXPECT_EQ(to_pixel_rect(info.viewport, info.pixels_per_point, info.framebuffer_height),
            (GlPixelRect{20, 380, 400, 200}));
  EXPECT_EQ(to_pixel_rect(info.clip, info.pixels_per_point, info.framebuffer_height), (GlPixelRect{40, 400, 360, 160}));
  EXPECT_EQ(to_pixel_rect({10, 10, 5, 5}, 1.0f, 100).width, 0) << "an inverted rectangle is empty";
}

// The scene the renderer draws before the replay view stores one. The fields the view fills in
// are tested with the scene's builder (tests/ui_replays/scene_build_test.cpp).
TEST(ViewportScene, TheDefaultSceneIsTheOneDrawnFirst) {
  const ReplayViewportScene initial;
  EXPECT_EQ(initial.free_eye, (Vec3f{10.4f, 24.0f, 73.6f}));
  EXPECT_EQ(initial.free_yaw_deg, 0.0f);
  EXPECT_EQ(initial.free_pitch_deg, -18.0f);
  EXPECT_EQ(initial.fov_deg, 68.0f);
  EXPECT_FALSE(initial.free_camera);
  EXPECT_EQ(initial.followed_slot, 0);
  EXPECT_TRUE(initial.heroes.empty() && initial.wanted_tiles.empty());
}

TEST(RendererState, AFrameThatThrowsStopsTheViewportWithoutPoisoning) {
  const ViewportRenderer r = std::make_shared<ViewportRendererState>();
  run_frame_guarded(*r, [] { throw std::runtime_error("bad tile"); });
  EXPECT_EQ(viewport_error(r), "Replay renderer failed: bad tile");
  EXPECT_FALSE(r->poisoned);
  // Cleared so that the message checked next can come only from the second throw.
  r->setup_error.reset();
  // An int carries no message to read, so the guard needs a branch for it besides the one for
  // standard exceptions.
  run_frame_guarded(*r, [] { throw 3; });
  EXPECT_EQ(viewport_error(r), "Replay renderer failed: unknown error");
  r->stats.draws = 4;
  EXPECT_EQ(read_viewport_shared_state(r).draws, 4u) << "readers still work";
}

}  // namespace
}  // namespace vv::replay_viewport_frame_test
