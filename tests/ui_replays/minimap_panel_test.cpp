// The minimap panel's toggle outlines, stroke widths, camera marker, tools and map contents.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include <imgui.h>
#include <imgui_internal.h>

#include "src/ui/replays/minimap/minimap_panel.h"
#include "tests/ui_replays/view_fixtures.h"
#include "tests/support/imgui/headless_imgui.h"

namespace vv {
namespace {

// Checks the minimap panel from its arithmetic up to whole ImGui frames. The pure functions come
// first, then the pencil, text and eraser handlers, which take screen points, turn them into
// fractions of the map rectangle and change a ReplayViewState directly. Work for the library
// leaves the pencil and eraser as entries in a ReplayActions list, which saves() counts. The
// painting test records draw calls and finds them by colour. PanelFrames drives the real panel
// with a simulated pointer, and its clicks need resting frames before the press.
TEST(MinimapPanel, ToggleOutlines) {
  // Each channel, alpha included, comes out times 0.85 and rounded: 232 × 0.85 = 197.2 gives 0xC5,
  // and 255 × 0.85 = 216.75 gives 0xD9.
  EXPECT_EQ(toggle_outline_bytes({232, 170, 56, 255}), (ui::Rgba{0xC5, 0x91, 0x30, 0xD9}));
  EXPECT_EQ(toggle_outline_bytes({91, 134, 242, 255}), (ui::Rgba{0x4D, 0x72, 0xCE, 0xD9}));
}

TEST(MinimapPanel, StrokeWidth) {
  // The factor k is 0.55 at scale 1, so 5 × 0.55 = 2.75. The limits 1.6 and 6 apply to the
  // product, after k has been capped.
  EXPECT_FLOAT_EQ(minimap_stroke_width(5.0f, 1.0f), 2.75f);
  EXPECT_FLOAT_EQ(minimap_stroke_width(5.0f, 4.0f), 4.5f);   // k capped at 0.9
  EXPECT_FLOAT_EQ(minimap_stroke_width(1.0f, 0.5f), 1.6f);   // at least 1.6
  EXPECT_FLOAT_EQ(minimap_stroke_width(20.0f, 2.0f), 6.0f);  // at most 6
}

TEST(MinimapPanel, CameraMarker) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Looking along −x: straight up the map.
  CameraMarker m = camera_marker(midtown_minimap_frame().box, {0, 10, 0}, {-10, 0, 0}, 68.0f, 800, 600);
  EXPECT_FLOAT_EQ(m.uv[0], 0.5f);
  EXPECT_FLOAT_EQ(m.direction[0], 0.0f);
  EXPECT_FLOAT_EQ(m.direction[1], 1.0f);
  // Half the vertical field of view is 34°, and the 800:600 aspect widens it to the horizontal
  // half angle: tan 34° × 4/3 is about 0.90, which is about 0.73 rad.
  EXPECT_NEAR(m.half_angle, std::atan(std::tan(34.0f * 3.14159265f / 180.0f) * (800.0f / 600.0f)), 1e-5);
  // Far outside the map: clamped; straight down: heading up, narrow fov: at least 0.32.
  m = camera_marker(midtown_minimap_frame().box, {1000, 10, -1000}, {1000, 0, -1000}, 10.0f, 100, 1000);
  EXPECT_EQ(m.uv, (std::array<float, 2>{0.0f, 0.0f}));
  EXPECT_EQ(m.direction, (std::array<float, 2>{0.0f, -1.0f}));
  EXPECT_FLOAT_EQ(m.half_angle, 0.32f);
  // NaN must be replaced before any clamping, because std::clamp hands a NaN back unchanged. The
  // marker then falls back to the middle of the map, and the 20:1 aspect pushes the half angle to
  // its upper limit of 1.05.
  m = camera_marker(midtown_minimap_frame().box, {nan, 0, 0}, {1, 0, 0}, nan, 2000, 100);
  EXPECT_EQ(m.uv, (std::array<float, 2>{0.5f, 0.5f}));
  EXPECT_FLOAT_EQ(m.half_angle, 1.05f);
}

// Its size makes conversions easy to check by hand: u = (x − 100) / 200 and v = (y − 200) / 200,
// so one map point is 0.005 in stored coordinates.
const ScreenRect kPanelMap{100, 200, 300, 400};  // 200 × 200

// Each call moves the captured counter on by 1000 and returns it, starting at 1'001'000, so one
// clock gives no time twice and the tests do not depend on the real time.
MicrosClock fixed_clock() {
  return [n = uint64_t{1'000'000}]() mutable { return n += 1000; };
}

// An action is a variant, so counting the SaveAnnotations alternative ignores whatever else a
// handler has queued. Tests reuse one list, which makes the count a running total.
size_t saves(const ReplayActions& a) {
  return static_cast<size_t>(std::ranges::count_if(
      a, [](const ReplayLibraryAction& x) { return std::holds_alternative<library_actions::SaveAnnotations>(x); }));
}

TEST(MinimapPanel, PencilSamplingAndCommit) {
  ReplayViewState v;
  v.current_time_s = 40.0f;
  v.playing = true;
  v.side_tab = 2;
  v.show_drawings = false;
  v.stroke_color = {1, 2, 3, 255};
  v.stroke_width = 4.0f;
  ReplayActions actions;
  // The start pauses playback and stores the first point, (0.25, 0.25). The stroke lives in
  // v.minimap_stroke until the end call takes it away.
  minimap_pencil_start(v, kPanelMap, {150, 250});
  EXPECT_FALSE(v.playing);
  minimap_pencil_move(v, kPanelMap, {151.5f, 251.0f});  // 3.25 squared points: dropped
  ASSERT_EQ(v.minimap_stroke->size(), 1u);
  // One sampled point is not a stroke, so ending here clears the state and adds neither a drawing
  // nor a save.
  minimap_pencil_end(v, actions, fixed_clock());  // a click without a drag
  EXPECT_FALSE(v.minimap_stroke);
  EXPECT_TRUE(v.annotations.drawings.empty());
  EXPECT_EQ(saves(actions), 0u);

  minimap_pencil_start(v, kPanelMap, {150, 250});
  // The distance is measured from the last kept point in screen points: 2.5² = 6.25 is enough,
  // whereas the 3.25 above was not.
  minimap_pencil_move(v, kPanelMap, {152.5f, 250.0f});  // 2.5 points: kept
  minimap_pencil_move(v, kPanelMap, {500, 500});        // clamped to the corner
  minimap_pencil_end(v, actions, fixed_clock());
  ASSERT_EQ(v.annotations.drawings.size(), 1u);
  const DrawingAnnotation& d = v.annotations.drawings[0];
  EXPECT_EQ(d.surface, AnnotationSurface::Minimap);
  ASSERT_EQ(d.strokes[0].points.size(), 3u);
  EXPECT_EQ(d.strokes[0].points[2], (std::array<float, 2>{1.0f, 1.0f}));
  EXPECT_EQ(d.strokes[0].color_rgba, v.stroke_color);
  // Committing undoes whatever would hide the new drawing: show_drawings goes from false to true,
  // and the side tab from 2 to 0.
  EXPECT_TRUE(v.show_drawings);
  EXPECT_EQ(v.side_tab, 0);
  EXPECT_EQ(saves(actions), 1u);
  // A minimap stroke is saved without queueing a thumbnail request.
  EXPECT_TRUE(v.thumbnail_requests.empty());
}

TEST(MinimapPanel, TextClickOpensAMinimapNote) {
  ReplayViewState v;
  v.current_time_s = 12.5f;
  v.playing = true;
  // A note already being edited is replaced whole, so its text, place, surface and time must not
  // leak into the new one.
  v.pending_note = PendingNote{"old", {}, {0.1f, 0.1f}, 1.0f, 0};
  minimap_text_click(v, kPanelMap, {250, 250});
  ASSERT_TRUE(v.pending_note);
  EXPECT_FALSE(v.playing);
  EXPECT_EQ(v.pending_note->text, "");
  EXPECT_EQ(v.pending_note->surface, 1);
  // (250 − 100) / 200 = 0.75 and (250 − 200) / 200 = 0.25.
  EXPECT_EQ(v.pending_note->screen_pos, (std::array<float, 2>{0.75f, 0.25f}));
  EXPECT_FLOAT_EQ(v.pending_note->time_s, 12.5f);
}

TEST(MinimapPanel, EraserNotesFirstThenDrawings) {
  ReplayViewState v;
  v.current_time_s = 10.2f;
  const auto clock = fixed_clock();
  // A note and a stroke at the same spot, and a viewport note there that the minimap leaves alone.
  add_drawing_stroke(v.annotations, 10.0f, DrawingStroke{{{0.5f, 0.5f}, {0.6f, 0.5f}}, {255, 0, 0, 255}, 3.0f}, {},
                     AnnotationSurface::Minimap, clock);
  add_text_note(v.annotations, 10.0f, {0.5f, 0.5f}, {0, 255, 0, 255}, "viewport", {}, AnnotationSurface::Viewport, clock);
  add_text_note(v.annotations, 10.0f, {0.5f, 0.5f}, {0, 255, 0, 255}, "here", {}, AnnotationSurface::Minimap, clock);
  ReplayActions actions;
  // The stroke runs from (200, 300) to (220, 300) on screen, so the click is 5 points from its far
  // end and nearer to it than to the pin. The note still goes first, and one click erases one
  // annotation.
  minimap_eraser_click(v, kPanelMap, {215, 300}, actions);  // 15 points from the pin
  ASSERT_EQ(v.annotations.notes.size(), 1u);
  EXPECT_EQ(v.annotations.notes[0].text, "viewport");
  EXPECT_EQ(v.annotations.drawings.size(), 1u);
  EXPECT_EQ(saves(actions), 1u);
  minimap_eraser_click(v, kPanelMap, {200, 316}, actions);  // 16 from every stroke point: nothing
  EXPECT_EQ(v.annotations.drawings.size(), 1u);
  // At 13 points from the first stroke point the drawing is in reach. The viewport note at the
  // same spot survives this click as well.
  minimap_eraser_click(v, kPanelMap, {200, 313}, actions);
  EXPECT_TRUE(v.annotations.drawings.empty());
  EXPECT_EQ(saves(actions), 2u);
  // Outside its time window an annotation is not erased: 0.5 s for a duration of 0.
  add_text_note(v.annotations, 10.0f, {0.5f, 0.5f}, {0, 255, 0, 255}, "late", {}, AnnotationSurface::Minimap, clock);
  v.annotations.notes.back().duration_s = 0.0f;
  // The note begins at 10.0 s and its shortest window ends at 10.5 s, so at 10.6 s a click right
  // on the pin leaves it alone.
  v.current_time_s = 10.6f;
  minimap_eraser_click(v, kPanelMap, {200, 300}, actions);
  EXPECT_EQ(v.annotations.notes.size(), 2u);
}

TEST(MinimapPanel, MapContents) {
  ReplayViewState v;
  v.current_time_s = 5.0f;
  const auto clock = fixed_clock();
  add_drawing_stroke(v.annotations, 4.0f, DrawingStroke{{{0.0f, 0.0f}, {1.5f, 1.0f}}, {9, 9, 9, 255}, 4.0f}, {},
                     AnnotationSurface::Minimap, clock);
  add_drawing_stroke(v.annotations, 4.0f, DrawingStroke{{{0.2f, 0.2f}, {0.3f, 0.3f}}, {8, 8, 8, 255}, 4.0f}, {},
                     AnnotationSurface::Viewport, clock);
  add_text_note(v.annotations, 4.8f, {0.5f, 0.5f}, {0, 255, 0, 255}, "rotate", {}, AnnotationSurface::Minimap, clock);
  // A stroke still being drawn, not yet an annotation. It is painted in v.stroke_color, so each
  // stroke here has its own colour and can be told apart in the recorded calls.
  v.minimap_stroke = std::vector<std::array<float, 2>>{{0.1f, 0.1f}, {0.2f, 0.2f}};
  v.stroke_color = {7, 7, 7, 255};
  MinimapLayout layout;
  layout.map = kPanelMap;
  layout.marker_scale = 1.0f;
  MinimapScene scene;
  ui::TextureStore textures;
  scene.textures = &textures;
  // Captures by reference, so later changes to the view or the texture store show in the next call
  // without building the scene again.
  const auto paint = [&] {
    ui::RecordingPainter p;
    paint_minimap_map(p, v, layout, scene);
    return p.calls;
  };
  // Returns an iterator into the list passed in, which must therefore be a named list that
  // outlives the result. A miss is that list's end().
  const auto with_colour = [](const std::vector<ui::PaintCall>& calls, ui::Rgba c) {
    return std::ranges::find(calls, c, &ui::PaintCall::color);
  };
  auto calls = paint();
  EXPECT_EQ(calls.front().kind, ui::PaintCall::Kind::PushClip);
  EXPECT_EQ(calls[1].color, (ui::Rgba{0x16, 0x1A, 0x22}));  // no picture: the schematic map
  const auto stroke = with_colour(calls, ui::Rgba{9, 9, 9, 255});
  ASSERT_NE(stroke, calls.end());
  // 100 + 1.5 × 200 = 400 lies beyond the map's right edge at 300. The clip pushed as the first
  // call is what keeps such a stroke inside the map.
  EXPECT_EQ(stroke->points[1], (ui::Point2{400, 400}));  // stored points are not clamped
  // The stored width of 4 at marker scale 1 gives 4 × 0.55 = 2.2, the rule of
  // minimap_stroke_width.
  EXPECT_FLOAT_EQ(stroke->width, 2.2f);
  EXPECT_EQ(with_colour(calls, ui::Rgba{8, 8, 8, 255}), calls.end());
  EXPECT_NE(with_colour(calls, ui::Rgba{7, 7, 7, 255}), calls.end());
  EXPECT_NE(std::ranges::find(calls, std::string("rotate"), &ui::PaintCall::text), calls.end());
  EXPECT_EQ(calls.back().kind, ui::PaintCall::Kind::PopClip);

  // Hidden drawings hide strokes, not notes; the picture replaces the schematic map.
  v.show_drawings = false;
  textures["minimap_dl_midtown"] = {5, 512, 512};
  calls = paint();
  EXPECT_EQ(with_colour(calls, ui::Rgba{9, 9, 9, 255}), calls.end());
  EXPECT_EQ(with_colour(calls, ui::Rgba{7, 7, 7, 255}), calls.end());
  EXPECT_NE(std::ranges::find(calls, std::string("rotate"), &ui::PaintCall::text), calls.end());
  EXPECT_EQ(calls[2].kind, ui::PaintCall::Kind::Image);
  EXPECT_EQ(calls[2].texture, 5u);
  EXPECT_EQ(with_colour(calls, ui::Rgba{0x16, 0x1A, 0x22}), calls.end());
}

// Frames of the panel over a viewport-like button that lets later items take the pointer.
struct PanelFrames {
  PanelFrames() { test::create_headless_imgui(1000, 800); }
  ~PanelFrames() { ImGui::DestroyContext(); }
  // Runs one complete ImGui frame with the given pointer state and tells whether the button
  // underneath was active in it. The scene copies the camera from v before the panel runs, so a
  // camera change made by the panel reaches the scene one frame later.
  bool frame(ReplayViewState& v, const ReplayTimeline& timeline, ImVec2 mouse, bool down) {
    test::set_pointer(mouse, down);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1000, 800));
    ImGui::Begin("##area", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::InvisibleButton("##under", ImVec2(1000, 800), int{ImGuiButtonFlags_MouseButtonLeft} | ImGuiButtonFlags_AllowOverlap);
    // Must be read straight after the button, since ImGui answers for the last submitted item and
    // the panel submits more.
    const bool under_active = ImGui::IsItemActive();
    ReplayViewportScene scene;
    scene.free_camera = v.free_cam;
    scene.free_eye = v.free_eye;
    scene.free_pitch_deg = 0;
    scene.fov_deg = 68;
    ui::minimap_panel(gui, v, {0, 0, 1000, 800}, timeline, scene, {}, nullptr, {}, actions);
    ImGui::End();
    ImGui::Render();
    return under_active;
  }
  // The pointer rests a moment before the press, as a hand does.
  void click(ReplayViewState& v, const ReplayTimeline& timeline, ImVec2 at) {
    // An item that allows overlap accepts hover when it also held it in the frame before. The
    // resting frames let ImGui settle whether the button or a panel item owns the pointer before
    // the press.
    frame(v, timeline, at, false);
    frame(v, timeline, at, false);
    under_was_active |= frame(v, timeline, at, true);
    under_was_active |= frame(v, timeline, at, false);
  }
  platform::FakeGuiContext gui;
  ReplayActions actions;
  bool under_was_active = false;
};

TEST(MinimapPanel, ClicksReachTheToggleAndHeroesNotTheViewport) {
  PanelFrames frames;
  const ReplayTimeline timeline = test::six_player_match(10).build();
  ReplayViewState v;
  v.current_time_s = 3.0f;
  v.followed_slot = 5;
  v.selected_slot = 5;
  v.free_cam = true;
  // Uses the rectangle that frame() gives the panel, so the computed centres match the drawn
  // controls. The expanded panel needs a layout of its own, which is why the small one serves just
  // the first two clicks.
  const MinimapLayout layout = minimap_layout({0, 0, 1000, 800}, false);
  ASSERT_TRUE(layout.obj_toggle);
  const auto centre = [](const ScreenRect& r) { return ImVec2((r.min_x + r.max_x) / 2, (r.min_y + r.max_y) / 2); };
  frames.click(v, timeline, centre(*layout.obj_toggle));
  EXPECT_FALSE(v.minimap_show_objectives);
  frames.click(v, timeline, centre(layout.expand_button));
  EXPECT_TRUE(v.minimap_expanded);
  EXPECT_FALSE(frames.under_was_active);
  // The heroes stand near the map's middle; the followed one is on top and takes the click.
  const MinimapLayout big = minimap_layout({0, 0, 1000, 800}, true);
  frames.click(v, timeline, centre(big.map));
  EXPECT_FALSE(v.free_cam);
  EXPECT_EQ(v.followed_slot, 5);
  EXPECT_FALSE(frames.under_was_active);
  // With the pencil, a drag on the map draws a minimap stroke.
  v.draw_tool = 1;
  const ImVec2 a = centre(big.map);
  frames.frame(v, timeline, a, false);
  frames.frame(v, timeline, a, false);
  // Press, move with the button held, release: start, sample and commit each get a frame. The 30
  // by 10 point move is far enough to be kept as a second point.
  frames.frame(v, timeline, a, true);
  frames.frame(v, timeline, ImVec2(a.x + 30, a.y + 10), true);
  frames.frame(v, timeline, ImVec2(a.x + 30, a.y + 10), false);
  ASSERT_EQ(v.annotations.drawings.size(), 1u);
  EXPECT_EQ(v.annotations.drawings[0].surface, AnnotationSurface::Minimap);
  // The list has been filling since the first click, so this also shows that the toggle, expand
  // and hero clicks saved nothing.
  EXPECT_EQ(saves(frames.actions), 1u);
}

}  // namespace
}  // namespace vv
