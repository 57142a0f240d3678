// The viewport overlay's rules and the coordinates readout.
#include <gtest/gtest.h>

#include <cmath>

#include <imgui.h>

#include "src/replays/viewport/projection.h"
#include "src/replays/annotations/editing.h"
#include "src/replays/viewport/renderer_state.h"
#include "src/ui/replays/model/scene_build.h"
#include "src/ui/replays/viewport_overlay.h"
#include "src/ui/replays/viewport_overlay/coords_readout.h"
#include "src/ui/replays/viewport_overlay/overlay_rules.h"
#include "src/ui/replays/replays_screen.h"
#include "tests/ui_replays/view_fixtures.h"
#include "tests/support/imgui/headless_imgui.h"

namespace vv {
namespace {

// Tests the rules behind the 3D viewport's overlay, then the whole replay view in headless ImGui
// frames. The early tests call pure functions with hand-checkable numbers: names, projection,
// health bars, camera controls and the coordinates readout. Later ones pass a ReplayViewState
// through frame_of(), which runs the real view once, and inspect the state and the draw data it
// leaves. The view and the renderer share a ViewportRendererState whose scene is guarded by a
// mutex. Draw data has to be read after a frame and before the next one begins.
TEST(ViewportOverlay, SharedTextHelpers) {
  EXPECT_EQ(ui::viewport_error_text("x"), "OpenGL viewport error: x");
  const ReplayTimeline t = test::six_player_match(1).build();
  // The side panel's chips name a hero as the minimap, the HUD and the 3D cards do: the lists'
  // name, else "Hero {id}", never its player's name ("Dune").
  EXPECT_EQ(slot_hero_name(t.players, 3, {}, nullptr), "Hero 13");
  EXPECT_EQ(slot_hero_name(t.players, 3, {{13, HeroAsset{.id = 13, .name = "Vyper"}}}, nullptr), "Vyper");
  BuildsCatalog catalog;
  catalog.heroes.push_back(HeroCatalogEntry{.id = 13, .name = "Vyper"});
  // Maps the hero id to an index into catalog.heroes, so the entry must be in the vector before a
  // lookup follows the index.
  catalog.heroes_by_id[13] = 0;
  EXPECT_EQ(slot_hero_name(t.players, 3, {}, &catalog), "Vyper") << "the builds catalog names it too";
  // Without a player row there is no hero id to name, so the text falls back to the slot counted
  // from one: slot 3 is "Player 4".
  EXPECT_EQ(slot_hero_name({}, 3, {}, nullptr), "Player 4");
  EXPECT_EQ(truncate_with_ellipsis("abcdef", 4), "abcd\u2026");
  EXPECT_EQ(truncate_with_ellipsis("abcd", 4), "abcd");
  // Length counts characters and not bytes. Each é takes two bytes in UTF-8, and a cut after two
  // bytes would keep one of them instead of two.
  EXPECT_EQ(truncate_with_ellipsis("\u00e9\u00e9\u00e9", 2), "\u00e9\u00e9\u2026");
  EXPECT_EQ(truncate_with_ellipsis("ab", 0), "a\u2026") << "n is at least 1";
  const ScreenRect r{10, 20, 110, 70};
  // (60 − 10) / 100 and (45 − 20) / 50 are both 0.5. A point outside is clamped on each axis by
  // itself, as the next line shows.
  EXPECT_EQ(normalize_in_rect(r, {60, 45}), (std::array<float, 2>{0.5f, 0.5f}));
  EXPECT_EQ(normalize_in_rect(r, {-5, 500}), (std::array<float, 2>{0.0f, 1.0f}));
}

TEST(ViewportOverlay, ProjectionVisibility) {
  const ScreenRect r{0, 0, 800, 600};
  const OverlayProjection p = overlay_projection({0, 0, 0}, {0, 0, -10}, 68.0f, r);
  // The eye looks along −z. A point fails when it is behind the eye, nearer than the near limit,
  // beyond the far limit (between 1100 and 2000 m here) or off to the side: at 10 m the view
  // reaches about 10 × tan 34° × 4/3 = 9 m sideways, so x = 100 is out.
  struct Case {
    Vec3f point;
    bool visible;
  } cases[] = {{{0, 0, -10}, true}, {{0, 0, 10}, false}, {{0, 0, -0.05f}, false}, {{0, 0, -2000}, false},
               {{100, 0, -10}, false}, {{0, 0, -1100}, true}};
  for (const Case& c : cases) EXPECT_EQ(project_point(p, c.point).has_value(), c.visible) << c.point[0] << " " << c.point[2];
  const auto centre = project_point(p, {0, 0, -10});
  EXPECT_NEAR((*centre)[0], 400.0f, 1e-3);
  EXPECT_NEAR((*centre)[1], 300.0f, 1e-3);
  const auto up = project_point(p, {0, 1, -10});
  EXPECT_LT((*up)[1], 300.0f) << "y up is towards the top of the screen";
}

TEST(ViewportOverlay, HeroBarsOnlyOverABody) {
  const ScreenRect r{0, 0, 800, 600};
  const OverlayProjection p = overlay_projection({0, 1.5f, 0}, {0, 1.5f, -10}, 68.0f, r, 4000.0f);
  // 2.75 m at 10 m stands about 120 points tall; at 400 m about three.
  const float near_height = projected_height(p, {0, 0, -10}, 2.75f);
  // The height in metres over the distance, times half the viewport height over the tangent of
  // half the field of view: 0.275 × 300 / 0.6745 is about 122 points.
  EXPECT_NEAR(near_height, 2.75f / 10.0f * 300.0f / std::tan(34.0f * 3.14159265f / 180.0f), 0.5f);
  EXPECT_LT(projected_height(p, {0, 0, -400}, 2.75f), kMinBarBodyHeight);
  // The height has to come from depth and not from two visible end points, since project_point
  // would give nothing for feet this far below the view.
  EXPECT_GT(projected_height(p, {0, -30, -3}, 2.75f), 100.0f) << "feet far below the view still count";
  EXPECT_EQ(projected_height(p, {0, 0, 10}, 2.75f), 0.0f) << "behind the eye";
  const auto head = project_point(p, {0, 2.75f, -10});
  ASSERT_TRUE(head);
  // Each row after the first spoils one condition. The head point may lie a little outside the
  // viewport, 11 points but not 13, so a bar does not vanish the moment its hero touches the edge.
  struct Case {
    const char* name;
    bool drawn;
    std::optional<std::array<float, 2>> head;
    float height;
    bool shown;
  } cases[] = {
      {"a drawn body in view", true, head, near_height, true},
      {"no body drawn there", false, head, near_height, false},
      {"a speck in the distance", true, head, kMinBarBodyHeight - 0.5f, false},
      {"the head point just outside", true, std::array<float, 2>{-11, 300}, near_height, true},
      {"the head point well outside", true, std::array<float, 2>{-13, 300}, near_height, false},
      {"no head point", true, std::nullopt, near_height, false},
  };
  for (const Case& c : cases) EXPECT_EQ(hero_bar_shown(c.drawn, c.head, c.height, r), c.shown) << c.name;
}

TEST(ViewportOverlay, HeroBarsStayInsideTheViewport) {
  const ScreenRect r{100, 100, 900, 700};
  // The bar is 56 wide and keeps 4 points from the sides, so its centre cannot go left of 100 + 4
  // + 28 = 132. The top edge keeps 6 points.
  BarRect b = hero_bar_rect({95, 90}, r);
  EXPECT_FLOAT_EQ(b.min_x, 104.0f);
  EXPECT_FLOAT_EQ(b.min_y, 106.0f);
  // The right side keeps the same 4 points, 900 − 896, but the bottom keeps 46, 700 − 654.
  b = hero_bar_rect({905, 710}, r);
  EXPECT_FLOAT_EQ(b.max_x, 896.0f);
  EXPECT_FLOAT_EQ(b.max_y, 654.0f);
  b = hero_bar_rect({500, 400}, r);
  EXPECT_FLOAT_EQ(b.max_x - b.min_x, 56.0f);
  // Away from the edges the bar is centred 8 points above the head point: 400 − 8 = 392.
  EXPECT_FLOAT_EQ((b.min_y + b.max_y) / 2, 392.0f);
  // A maximum of zero gives an empty bar instead of a division by zero, and health above the
  // maximum fills the bar without overflowing it.
  EXPECT_EQ(bar_fill_fraction(0, 0), 0.0f);
  EXPECT_EQ(bar_fill_fraction(900, 500), 1.0f);
  EXPECT_FLOAT_EQ(bar_fill_fraction(250, 1000), 0.25f);
}

TEST(ViewportOverlay, UnitBarCandidates) {
  std::vector<TimelineUnit> units;
  // Forty small units at 0 to 39 m are all in range and more than the limit of 28, so some must be
  // dropped.
  for (int i = 0; i < 40; ++i) {
    TimelineUnit u;
    u.unit_kind = 0;
    u.position = {float(i), 0, 0};
    units.push_back(u);
  }
  TimelineUnit walker;
  walker.unit_kind = 5;
  walker.position = {61, 0, 0};
  units.push_back(walker);
  TimelineUnit far = walker;
  far.position = {63, 0, 0};
  units.push_back(far);
  // Returns indexes into units, not copies. The walker at index 40 comes first despite standing
  // farthest of those in range, and the nearest small unit follows. The cutoff lies between 61 and
  // 63 m, so index 41 is left out.
  const auto picked = unit_bar_candidates(units, {0, 0, 0});
  ASSERT_EQ(picked.size(), 28u);
  EXPECT_EQ(picked.front(), 40u) << "the walker first, the farther one is out";
  EXPECT_EQ(picked[1], 0u);
  EXPECT_EQ(unit_bar_kind(5).width, 54.0f);
  EXPECT_EQ(unit_bar_kind(14).width, 26.0f);
  // Here 40 is a unit kind, unrelated to the index 40 picked above.
  EXPECT_EQ(unit_bar_kind(40).height_m, 1.85f);
  EXPECT_FALSE(unit_bar_kind(40).large);
}

TEST(ViewportOverlay, FlightDragAndWheel) {
  ReplayViewState v = test::view_of(test::six_player_match(10).build());
  v.free_cam = true;
  v.free_eye = {0, 10, 0};
  v.free_yaw_deg = 0;
  v.free_pitch_deg = 0;
  v.free_cam_speed = 20;
  // The return value tells whether a key moved the camera. With no key held it is false.
  EXPECT_FALSE(apply_flight(v, FlightKeys{}, 0.016f));
  EXPECT_TRUE(apply_flight(v, FlightKeys{.w = true, .shift = true, .ctrl = true}, 0.05f));
  EXPECT_NEAR(v.free_eye[2], -0.05f * 2.6f * 20, 1e-4) << "Shift wins over Ctrl: ×2.6";
  // Half a metre short of the limit, and yaw 90 points W along +x, so the step would overshoot
  // 520.
  v.free_eye = {519.5f, 10, 0};
  v.free_yaw_deg = 90;
  apply_flight(v, FlightKeys{.w = true}, 1.0f);
  EXPECT_EQ(v.free_eye[0], 520.0f) << "clamped to the map";
  // E climbs along the world's y axis. Ctrl alone slows the step: 0.05 s × 0.35 × 20 = 0.35, from
  // 10 to 10.35.
  apply_flight(v, FlightKeys{.e = true, .ctrl = true}, 0.05f);
  EXPECT_NEAR(v.free_eye[1], 10 + 0.05f * 0.35f * 20, 1e-4);

  v.free_yaw_deg = 170;
  // Yaw turns 0.24° a point: 170 + 24 = 194, which wraps to −166. Pitch falls 0.22° a point as the
  // pointer moves down.
  apply_look_drag(v, 100, 10);
  EXPECT_NEAR(v.free_yaw_deg, -166.0f, 1e-3);
  EXPECT_NEAR(v.free_pitch_deg, -2.2f, 1e-4);
  // One wheel serves two settings: the flying speed in the free camera, here from 20 to 23, and
  // the field of view when following.
  apply_wheel(v, 1.0f);
  EXPECT_NEAR(v.free_cam_speed, 23.0f, 1e-4);
  v.free_cam = false;
  apply_wheel(v, 100.0f);
  EXPECT_NEAR(v.fov_deg, 64.0f, 1e-4) << "wheel up zooms in when following";
  apply_wheel(v, 0.05f);
  EXPECT_NEAR(v.fov_deg, 64.0f, 1e-4);
  ReplayViewState follow = test::view_of(test::six_player_match(10).build());
  apply_look_drag(follow, 5, 0);
  EXPECT_TRUE(follow.free_cam) << "a drag enters the free camera";
}

TEST(ViewportOverlay, Reticle) {
  PlayerFrame row;
  row.spawned = row.alive = true;
  row.view_yaw_deg = 90;
  // A body height of 0.2 m is too low to aim from, and the expected height is 1.65. Yaw 90 puts
  // the aim point 36 m along +x.
  row.body_height_m = 0.2f;
  const auto aim = reticle_aim_point(row);
  ASSERT_TRUE(aim);
  EXPECT_NEAR((*aim)[0], 36.0f, 1e-4);
  EXPECT_NEAR((*aim)[1], 1.65f, 1e-4);
  row.alive = false;
  EXPECT_FALSE(reticle_aim_point(row));
  // Snaps to the centre of the physical pixel the point falls in. At scale 2, 10.3 is pixel 20,
  // whose centre is 20.5 / 2 = 10.25, and 20.9 is pixel 41, giving 20.75.
  EXPECT_EQ(snap_to_pixel({10.3f, 20.9f}, 2.0f), (std::array<float, 2>{10.25f, 20.75f}));
}

TEST(ViewportOverlay, PoisonedStateKeepsItsScene) {
  const ViewportRenderer r = std::make_shared<ViewportRendererState>();
  ReplayViewportScene a;
  a.time_s = 1;
  store_viewport_scene(r, a);
  r->setup_error = "x";
  EXPECT_EQ(viewport_error(r), "x");
  // Poisoning freezes the state: the later scene is refused, so the time stays 1, and the setup
  // error is no longer reported although its text is still set.
  r->poisoned = true;
  ReplayViewportScene b;
  b.time_s = 2;
  store_viewport_scene(r, b);
  EXPECT_EQ(r->scene->time_s, 1.0f);
  EXPECT_FALSE(viewport_error(r));
}

// A readout with uneven coordinates, so a swapped axis or a lost sign shows in the text. Yaw and
// pitch are not set by hand; set_readout_camera derives them from the eye and the look point.
CoordsReadout example() {
  CoordsReadout r;
  r.match_label = "#143414938";
  r.time_s = 754.25f;
  r.followed_slot = 3;
  set_readout_camera(r, {12.3f, 4.5f, -67.8f}, {20.0f, 3.0f, -60.0f});
  return r;
}

TEST(CoordsReadout, ClipboardLine) {
  // The look offset is (7.7, −1.5, 7.8). Yaw is 0 along −z and 90 along +x, so atan2(7.7, −7.8) is
  // 135.4°; pitch is −1.5 over a level distance of 10.96, or −7.8°. The src numbers are the eye's
  // z, x and y times 39.37: −67.8 × 39.37 is about −2669.
  EXPECT_EQ(coords_clipboard_line(example()),
            "match=#143414938 t=754.25 mode=3rd slot=3 eye=12.3,4.5,-67.8 look=20.0,3.0,-60.0 yaw=135.4 pitch=-7.8 "
            "src=-2669,484,177 tile=6,4");
  CoordsReadout free = example();
  free.free_cam = true;
  EXPECT_NE(coords_clipboard_line(free).find("mode=freecam"), std::string::npos);
}

TEST(CoordsReadout, Lines) {
  CoordsReadout r = example();
  r.time_s = 65.9f;
  r.clock_s = 64.4f;  // the match clock: the replay began before the match
  auto lines = coords_readout_lines(r);
  EXPECT_EQ(lines.at(0).text, "Match #143414938  t=65.9s (1:04)");
  EXPECT_EQ(lines.at(1).text, "Mode: 3rd POV  Tile: (6,4) [0]->(6,5)");
  EXPECT_EQ(lines.at(2).text, "Eye:     12.3,    4.5,   -67.8");
  EXPECT_EQ(lines.back().text.rfind("Src:", 0), 0u) << "no Perf line before a render";
  // The Perf line appears once stats exist and stays last, so the hero line set next goes in above
  // it.
  r.stats = ViewportFrameStats{16.7f, 2.0f, 60.0f, 12, 10000};
  r.hero = ReadoutHero{3, "Dune", {1, 2, 3}};
  lines = coords_readout_lines(r);
  EXPECT_EQ(lines.back().text, "Perf: 60 FPS \u00b7 16.7ms \u00b7 12dc \u00b7 0.03M");
  EXPECT_EQ(lines[lines.size() - 2].text, "Hero [3]: Dune @ 1.0, 2.0, 3.0");
  // A frame rate of zero is replaced by one worked out from the frame time: 1000 / 20 ms = 50.
  r.stats = ViewportFrameStats{20.0f, 2.0f, 0.0f, 1, 0};
  EXPECT_EQ(coords_readout_lines(r).back().text.rfind("Perf: 50 FPS", 0), 0u);
}

TEST(CoordsReadout, AnglesTilesAndPlace) {
  CoordsReadout r;
  set_readout_camera(r, {0, 10, 0}, {0, 0, 0});
  EXPECT_NEAR(r.pitch, -90.0f, 1e-3);
  // With the eye on the look point there is no direction to measure, so both angles become 0.
  set_readout_camera(r, {1, 1, 1}, {1, 1, 1});
  EXPECT_EQ(r.yaw, 0.0f);
  EXPECT_EQ(r.pitch, 0.0f);
  EXPECT_EQ(readout_tile({380, 0, 0})[0], 11);
  // Tiles run from 0 to 11 on each axis. Positions far off the map must be clamped before the
  // narrowing to uint8_t, where they would otherwise wrap.
  EXPECT_EQ(readout_tile({-9999, 0, 9999}), (std::array<uint8_t, 2>{0, 11}));
  // Below a width of 1160 the readout starts at y 84 instead of 10. The two widths pin the exact
  // switch.
  EXPECT_EQ(coords_readout_origin(ScreenRect{0, 0, 1159, 500})[1], 84.0f);
  EXPECT_EQ(coords_readout_origin(ScreenRect{0, 0, 1160, 500})[1], 10.0f);

  testkit::TimelineBuilder b = test::six_player_match(10);
  // The name has 17 letters, one over the 16 the readout keeps. It has to be changed in the
  // builder before build() makes the timeline.
  b.timeline().players[3].name = "Seventeen_letters";
  ReplayViewState v = test::view_of(b.build());
  v.followed_slot = 3;
  const PlayerRows rows = sample_player_snapshot_at(*v.timeline, 0);
  const CoordsReadout built =
      build_coords_readout(v, build_viewport_scene(v, rows, {}), *v.timeline, rows, {});
  ASSERT_TRUE(built.hero);
  EXPECT_EQ(built.hero->name, "Seventeen_letter\u2026");
  EXPECT_EQ(built.match_label, "#4242");
}

}  // namespace
}  // namespace vv

namespace vv {
namespace {

// Runs the complete replay view for one frame, from NewFrame to Render. The draw data stays
// readable until the next call, and pointer events queued beforehand take effect in this frame.
void frame_of(ReplayViewState& v, platform::FakeGuiContext& gui) {
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(1480, 830));
  ImGui::Begin("##area", nullptr, ImGuiWindowFlags_NoDecoration);
  ui::replays_view(gui, v, nullptr, {}, {}, {}, std::chrono::steady_clock::now());
  ImGui::End();
  ImGui::Render();
}

TEST(ViewportOverlay, HeadlessFramesWithTheReadoutAndAnError) {
  test::HeadlessImGui context(1480, 880);
  platform::FakeGuiContext gui;
  testkit::TimelineBuilder b = test::six_player_match(10);
  // Gives every hero full health in every frame, so bars have a maximum to be drawn against
  // whatever time the view shows.
  for (TimelineFrame& f : b.timeline().frames)
    for (PlayerFrame& r : f.players) r.hp = r.max_hp = 500;
  ReplayViewState v = test::view_of(b.build());
  v.current_time_s = 3.0f;
  v.show_debug_coords = true;
  v.free_cam = true;
  v.free_eye = {0, 5, 12};
  v.free_pitch_deg = -10;
  v.free_yaw_deg = 0;
  // The second frame runs with the window state and item sizes that ImGui measured in the first,
  // so both the opening and the settled paths are covered.
  for (int i = 0; i < 2; ++i) frame_of(v, gui);
  // Drawings, a note pin and the open note editor.
  ASSERT_TRUE(add_text_note(v.annotations, 2.5f, {0.58f, 0.24f}, {255, 209, 71, 255}, "Rotate top", {},
                            AnnotationSurface::Viewport));
  ASSERT_TRUE(add_drawing_stroke(v.annotations, 2.5f, {{{0.1f, 0.1f}, {0.4f, 0.3f}}, {255, 0, 0, 255}, 5}, {},
                                 AnnotationSurface::Viewport));
  v.draw_tool = 2;
  v.pending_note = PendingNote{"", {}, {0.5f, 0.5f}, 3.0f, 0};
  for (int i = 0; i < 2; ++i) frame_of(v, gui);
  // An open note survives frames in which nobody touches it. It is removed by hand next, before
  // the tool is put away.
  EXPECT_TRUE(v.pending_note);
  v.pending_note.reset();
  v.draw_tool = 0;
  v.free_cam = false;
  frame_of(v, gui);
  v.viewport_renderer->setup_error = "no context";
  // A setup error must not stop the view. This frame still has to finish, and a scene must be
  // there at the end.
  frame_of(v, gui);
  EXPECT_FALSE(v.hp_bar_hovered_slot);
  // The scene is shared with the renderer, so it is read under the state's mutex. The lock is
  // taken after the last frame has run.
  std::lock_guard lock(v.viewport_renderer->mutex);
  EXPECT_TRUE(v.viewport_renderer->scene);
}

TEST(ViewportOverlay, PaintCallbackOnlyWithAPaintStep) {
  test::HeadlessImGui context(1480, 880);
  platform::FakeGuiContext gui;
  ReplayViewState v = test::view_of(test::six_player_match(10).build());
  v.current_time_s = 3.0f;
  // Gathers the draw commands that carry a callback. ImDrawCallback_ResetRenderState is a marker
  // for the backend and not a function to call, so it is left out. The pointers lead into the
  // current draw data and go stale at the next frame.
  const auto callbacks = [] {
    std::vector<const ImDrawCmd*> out;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int i = 0; i < data->CmdListsCount; ++i)
      for (const ImDrawCmd& cmd : data->CmdLists[i]->CmdBuffer)
        if (cmd.UserCallback && cmd.UserCallback != ImDrawCallback_ResetRenderState) out.push_back(&cmd);
    return out;
  };
  frame_of(v, gui);
  EXPECT_TRUE(callbacks().empty());
  int painted = 0;
  PaintInfo seen;
  // Installing a paint step is what makes the view emit its callback. The lambda holds references
  // to the locals above, so the view must not paint after this test's scope ends.
  v.viewport_renderer->paint = [&](ViewportRendererState& state, const PaintInfo& info) {
    ++painted;
    seen = info;
    EXPECT_TRUE(state.scene);
  };
  frame_of(v, gui);
  const auto cmds = callbacks();
  ASSERT_EQ(cmds.size(), 1u);
  // No graphics backend runs here, so the test plays its part and invokes the callback with its
  // list and command. Until then painted is still 0.
  cmds[0]->UserCallback(ImGui::GetDrawData()->CmdLists[0], cmds[0]);
  EXPECT_EQ(painted, 1);
  // The viewport's rectangle in points and the command's clip; the framebuffer of the display.
  const ImDrawData* data = ImGui::GetDrawData();
  EXPECT_GT(seen.viewport.width(), 200.0f);
  EXPECT_GT(seen.viewport.height(), 150.0f);
  // ClipRect holds min x, min y, max x and max y in display space. Taking off DisplayPos makes it
  // relative to the display's corner, like the viewport rectangle.
  EXPECT_EQ(seen.clip.min_x, cmds[0]->ClipRect.x - data->DisplayPos.x);
  EXPECT_EQ(seen.clip.max_y, cmds[0]->ClipRect.w - data->DisplayPos.y);
  EXPECT_EQ(seen.framebuffer_width, static_cast<int32_t>(data->DisplaySize.x * data->FramebufferScale.x));
  // The state is poisoned after the command was recorded, so the callback itself has to check it
  // when it runs. The count stays at 1.
  v.viewport_renderer->poisoned = true;
  cmds[0]->UserCallback(ImGui::GetDrawData()->CmdLists[0], cmds[0]);
  EXPECT_EQ(painted, 1);
}

}  // namespace
}  // namespace vv

namespace vv {
namespace {

// The pointer for the next frame.
void point_at(ImVec2 p) { ImGui::GetIO().AddMousePosEvent(p.x, p.y); }

// The click that opens a replay ends where the pointer rests, often over the hero the camera
// follows: resting there, it is not the replay's (no hover, no damage card) until it moves.
TEST(ReplayScreen, ThePointerThatOpenedTheReplayIsNotItsUntilItMoves) {
  test::HeadlessImGui context(1480, 880);
  platform::FakeGuiContext gui;
  testkit::TimelineBuilder b = test::six_player_match(10);
  for (TimelineFrame& f : b.timeline().frames)
    for (PlayerFrame& r : f.players) r.hp = r.max_hp = 500;
  ReplayViewState v = test::view_of(b.build());
  v.current_time_s = 3.0f;
  point_at(ImVec2(-1, -1));
  frame_of(v, gui);
  {
    std::lock_guard lock(v.viewport_renderer->mutex);
    // Bars appear just over bodies the renderer reports as drawn. No renderer runs here, so the
    // test marks them all, and the braces release the lock before the next frame.
    v.viewport_renderer->drawn_hero_bodies.fill(true);
  }
  // A point over a hero's bar, found with the screen long open.
  std::optional<ImVec2> on_bar;
  // Sweeps the view in steps of 14 points, a quarter of a hero bar's width, so a bar is not
  // stepped over sideways. Each step runs a whole frame, and both loops stop at the first hit.
  for (float y = 100; y < 700 && !on_bar; y += 14)
    for (float x = 20; x < 1140 && !on_bar; x += 14) {
      point_at(ImVec2(x, y));
      frame_of(v, gui);
      if (v.hp_bar_hovered_slot) on_bar = ImVec2(x, y);
    }
  ASSERT_TRUE(on_bar) << "no hero bar in the view";
  // The screen goes (another view is drawn), and comes back with the pointer resting there.
  ImGui::NewFrame();
  // A frame without the replay view in it is what marks the screen as gone. Without this gap the
  // pointer would still belong to the replay.
  ImGui::Render();
  // The sweep ended on a bar and may have opened the damage card. Clearing it makes sure that a
  // card seen below was opened after the return.
  v.breakdown_slot.reset();
  // Several frames rather than one, because a pointer at rest must stay ignored however long it
  // rests.
  for (int i = 0; i < 4; ++i) {
    frame_of(v, gui);
    EXPECT_FALSE(v.hp_bar_hovered_slot) << "frame " << i;
    EXPECT_FALSE(v.breakdown_slot) << "frame " << i;
  }
  // It moves: the replay has it.
  point_at(ImVec2(on_bar->x + 1, on_bar->y));
  // The sweep met the bar from the left, so one point further right is still over it. The move is
  // the one thing that differs from the resting frames.
  frame_of(v, gui);
  EXPECT_TRUE(v.hp_bar_hovered_slot);
  EXPECT_TRUE(v.breakdown_slot);
}

}  // namespace
}  // namespace vv
