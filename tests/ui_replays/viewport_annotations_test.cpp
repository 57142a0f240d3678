// Viewport drawings and notes: stroke sampling, commits, the eraser, note boxes and the editor.
#include <gtest/gtest.h>

#include <optional>
#include <variant>

#include <imgui.h>
#include <imgui_internal.h>

#include "src/ui/replays/viewport_overlay/overlay_rules.h"
#include "src/ui/replays/viewport_overlay/viewport_annotations.h"
#include "tests/support/imgui/headless_imgui.h"

namespace vv {
namespace {

const ScreenRect kR{100, 50, 900, 650};  // 800 × 600
// Each call makes a separate counter: its first reading is 1'001'000 and later ones climb by 1000.
// Times are therefore repeatable, and two clocks made here give the same readings.
MicrosClock annotation_clock() {
  return [n = uint64_t{1'000'000}]() mutable { return n += 1000; };
}

// Counts only the save actions, whatever else was queued. The tests never empty their action list,
// so the expected counts are running totals.
size_t annotation_saves(const ReplayActions& a) {
  return static_cast<size_t>(std::ranges::count_if(
      a, [](const ReplayLibraryAction& x) { return std::holds_alternative<library_actions::SaveAnnotations>(x); }));
}

// The match key is set because a thumbnail request depends on it: the pencil test clears it and
// expects no further request.
ReplayViewState view_at(float t) {
  ReplayViewState v;
  v.current_time_s = t;
  v.annotations.match_key = "143414938";
  return v;
}

TEST(ViewportAnnotations, PencilSamplingAndCommit) {
  ReplayViewState v = view_at(30.0f);
  v.playing = true;
  ReplayActions actions;
  // Starting a drag pauses playback and stores the first point, so the size checked below counts
  // the press itself.
  pencil_drag_start(v, kR, {500, 350});
  EXPECT_FALSE(v.playing);
  pencil_drag_move(v, kR, {501.5f, 351.5f});  // 4.5 squared points away: dropped
  pencil_drag_move(v, kR, {502.0f, 350.0f});  // 4: dropped
  ASSERT_EQ(v.stroke_in_progress->size(), 1u);
  // With one point left there is no line to store. Ending the drag must still clear the stroke in
  // progress, or the next drag would start from stale state.
  pencil_drag_end(v, kR, actions, annotation_clock());
  EXPECT_FALSE(v.stroke_in_progress);
  EXPECT_TRUE(v.annotations.drawings.empty()) << "a drag under 2.45 points keeps one point and stores nothing";
  EXPECT_EQ(annotation_saves(actions), 0u);

  // Both values are set away from what a commit leaves behind, so the checks below can see it show
  // the drawings again and return to tab 0.
  v.side_tab = 2;
  v.show_drawings = false;
  pencil_drag_start(v, kR, {500, 350});
  pencil_drag_move(v, kR, {502.5f, 350.0f});  // 6.25: kept
  // The viewport's bottom right corner, which normalizes to (1, 1). The stroke starts at (500,
  // 350), or (0.5, 0.5), which gives the request bounds of 0.5 to 1.
  pencil_drag_move(v, kR, {900, 650});
  pencil_drag_end(v, kR, actions, annotation_clock());
  ASSERT_EQ(v.annotations.drawings.size(), 1u);
  EXPECT_EQ(v.annotations.drawings[0].strokes[0].points.size(), 3u);
  EXPECT_TRUE(v.show_drawings);
  EXPECT_EQ(v.side_tab, 0);
  EXPECT_EQ(annotation_saves(actions), 1u);
  ASSERT_EQ(v.thumbnail_requests.size(), 1u);
  const AnnotationThumbnailRequest& req = v.thumbnail_requests[0];
  EXPECT_EQ(req.annotation_id, v.annotations.drawings[0].id);
  EXPECT_EQ(req.match_key, "143414938");
  EXPECT_FLOAT_EQ(req.norm_min[0], 0.5f);
  EXPECT_FLOAT_EQ(req.norm_max[0], 1.0f);
  EXPECT_FLOAT_EQ(req.norm_max[1], 1.0f);
  EXPECT_EQ(req.surface_min, (std::array<float, 2>{100, 50}));
  EXPECT_FALSE(req.is_note);

  // A second stroke within a second joins the drawing with its own colour; no key, no thumbnail.
  v.annotations.match_key.clear();
  // Half a second after the first stroke's 30.0, so the drawing count stays at one while its
  // stroke count goes to two. The save is still queued without a match key; only the thumbnail is
  // left out.
  v.current_time_s = 30.5f;
  v.stroke_color = {10, 20, 30, 255};
  pencil_drag_start(v, kR, {200, 200});
  pencil_drag_move(v, kR, {300, 300});
  pencil_drag_end(v, kR, actions, annotation_clock());
  ASSERT_EQ(v.annotations.drawings.size(), 1u);
  ASSERT_EQ(v.annotations.drawings[0].strokes.size(), 2u);
  EXPECT_EQ(v.annotations.drawings[0].strokes[1].color_rgba, (std::array<uint8_t, 4>{10, 20, 30, 255}));
  EXPECT_EQ(v.thumbnail_requests.size(), 1u);
  EXPECT_EQ(annotation_saves(actions), 2u);
}

TEST(ViewportAnnotations, EraserTakesTheNoteFirst) {
  ReplayViewState v = view_at(10.0f);
  const CameraBookmark cam;
  // A pin at (500, 350) on a stroke through it.
  ASSERT_TRUE(add_text_note(v.annotations, 9.0f, {0.5f, 0.5f}, {255, 0, 0, 255}, "rotate", cam,
                            AnnotationSurface::Viewport, annotation_clock()));
  // On screen this stroke runs from (420, 350) to (530, 350), since 100 + 0.5375 × 800 = 530. Its
  // end is placed so that one click can reach both the pin and the stroke.
  ASSERT_TRUE(add_drawing_stroke(v.annotations, 9.0f, {{{0.4f, 0.5f}, {0.5375f, 0.5f}}, {255, 255, 255, 255}, 4},
                                 cam, AnnotationSurface::Viewport, annotation_clock()));
  ReplayActions actions;
  // The note wins although the stroke is nearer, and one click removes one annotation: the drawing
  // has to survive it.
  eraser_click(v, kR, {530, 350}, actions);  // 30 from the pin, 0 from the stroke's end
  EXPECT_TRUE(v.annotations.notes.empty());
  EXPECT_EQ(v.annotations.drawings.size(), 1u);
  EXPECT_EQ(annotation_saves(actions), 1u);
  eraser_click(v, kR, {600, 350}, actions);  // 30 from the stroke's end: too far
  EXPECT_EQ(v.annotations.drawings.size(), 1u);
  // 20 right of and 10 below the stroke's end at (530, 350), about 22.4 away, which is a hit. The
  // miss before it was 70 away and queued no save.
  eraser_click(v, kR, {550, 360}, actions);
  EXPECT_TRUE(v.annotations.drawings.empty());
  EXPECT_EQ(annotation_saves(actions), 2u);
  // A note that is not current is not erased.
  ASSERT_TRUE(add_text_note(v.annotations, 40.0f, {0.5f, 0.5f}, {255, 0, 0, 255}, "later", cam,
                            AnnotationSurface::Viewport, annotation_clock()));
  // The click lands exactly on the pin, so only time can rule it out: the view is at 10 s and the
  // note at 40 s.
  eraser_click(v, kR, {500, 350}, actions);
  EXPECT_EQ(v.annotations.notes.size(), 1u);
  EXPECT_EQ(annotation_saves(actions), 2u);
}

// The expected corners follow from a box 16 wider and 12 taller than its text, starting 12 right
// of the pin. For a 100 × 20 text at (300, 300) the box is 116 × 32, so its top is 300 - 16 = 284.
// Near the right edge the left side becomes 900 - 8 - 116 = 776, and near the bottom the top
// becomes 650 - 8 - 32 = 610.
TEST(ViewportAnnotations, NoteBoxPlacement) {
  struct Case {
    std::array<float, 2> q, text;
    std::array<float, 2> min;
  };
  const Case cases[] = {
      {{300, 300}, {100, 20}, {312, 284}},   // beside the pin, centred on it
      {{880, 300}, {100, 20}, {776, 284}},   // pushed left of the right edge
      {{300, 52}, {100, 20}, {312, 58}},     // kept 8 below the top
      {{300, 645}, {100, 20}, {312, 610}},   // kept 8 above the bottom
      {{300, 300}, {100, 700}, {312, 58}},   // taller than the viewport: the top bound wins
  };
  for (const Case& c : cases) {
    const NoteBox b = note_box(kR, c.q, c.text);
    EXPECT_FLOAT_EQ(b.min[0], c.min[0]) << c.q[0] << "," << c.q[1];
    EXPECT_FLOAT_EQ(b.min[1], c.min[1]) << c.q[0] << "," << c.q[1];
    EXPECT_FLOAT_EQ(b.max[0] - b.min[0], c.text[0] + 16);
  }
}

TEST(ViewportAnnotations, NoteEditor) {
  // Seconds are cut, not rounded: 65.9 reads 1:05. Minutes are not padded, seconds are padded to
  // two digits.
  EXPECT_EQ(note_editor_heading(65.9f), "Add Note @ 1:05");
  EXPECT_EQ(note_editor_heading(0.0f), "Add Note @ 0:00");
  EXPECT_EQ(note_editor_heading(754.25f), "Add Note @ 12:34");

  ReplayViewState v = view_at(65.9f);
  v.playing = true;
  text_tool_click(v, kR, {500, 200});
  ASSERT_TRUE(v.pending_note);
  EXPECT_FALSE(v.playing);
  // The click is kept normalized to the viewport: (200 - 50) / 600 = 0.25.
  EXPECT_FLOAT_EQ(v.pending_note->screen_pos[1], 0.25f);
  EXPECT_FLOAT_EQ(v.pending_note->time_s, 65.9f);
  EXPECT_EQ(note_editor_position(v, *v.pending_note, kR), (std::array<float, 2>{500, 200}));
  v.pending_note->screen_pos = {1.0f, 1.0f};
  // The point maps to (900, 650), and the editor is held 280 left of the right edge and 160 above
  // the bottom. In the 200 × 100 viewport those limits would be -80 and -60, so the lower bound of
  // 12 decides.
  EXPECT_EQ(note_editor_position(v, *v.pending_note, kR), (std::array<float, 2>{620, 490}));
  EXPECT_EQ(note_editor_position(v, *v.pending_note, ScreenRect{0, 0, 200, 100}), (std::array<float, 2>{12, 12}))
      << "too small: the lower bounds win";

  ReplayActions actions;
  // Text that is blank after trimming closes the editor like a normal save, but stores no note and
  // queues no action.
  v.pending_note->text = "   ";
  save_pending_note(v, kR, actions, annotation_clock());
  EXPECT_FALSE(v.pending_note);
  EXPECT_TRUE(v.annotations.notes.empty());
  EXPECT_EQ(annotation_saves(actions), 0u);

  text_tool_click(v, kR, {500, 200});
  v.pending_note->text = "  push mid  ";
  v.side_tab = 1;
  save_pending_note(v, kR, actions, annotation_clock());
  ASSERT_EQ(v.annotations.notes.size(), 1u);
  EXPECT_EQ(v.annotations.notes[0].text, "push mid");
  EXPECT_EQ(v.side_tab, 0);
  EXPECT_EQ(annotation_saves(actions), 1u);
  ASSERT_EQ(v.thumbnail_requests.size(), 1u);
  EXPECT_TRUE(v.thumbnail_requests[0].is_note);
  // A note has a single position, so its thumbnail bounds collapse to one point, unlike a
  // stroke's.
  EXPECT_EQ(v.thumbnail_requests[0].norm_min, v.thumbnail_requests[0].norm_max);

  // A minimap note is stored without a viewport thumbnail.
  v.pending_note = PendingNote{"gank", {}, {0.2f, 0.2f}, 70.0f, 1};
  save_pending_note(v, kR, actions, annotation_clock());
  EXPECT_EQ(v.annotations.notes.size(), 2u);
  EXPECT_EQ(v.thumbnail_requests.size(), 1u);
}

TEST(ViewportAnnotations, TheNoteEditorClosesWhateverItsText) {
  test::HeadlessImGui context(1480, 880);
  ReplayViewState v = view_at(10.0f);
  ReplayActions actions;
  const auto body = [&] { ui::viewport_annotations_draw(v, kR, actions); };
  // Queues the key change and then runs a frame to take it in, with the pointer off the page so
  // that nothing is hovered. The press needs its release, or Escape would still be held in the
  // next pass.
  const auto key_frame = [&](bool down) {
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Escape, down);
    test::pointer_frame(body, {-1, -1}, false);
  };

  for (const char* text : {"", "half a thought"}) {
    SCOPED_TRACE(text);
    text_tool_click(v, kR, {500, 200});
    v.pending_note->text = text;
    // Runs the editor before it is acted on, so that its window exists and has been laid out.
    for (int i = 0; i < 2; ++i) test::pointer_frame(body, {-1, -1}, false);
    key_frame(true);
    key_frame(false);
    EXPECT_FALSE(v.pending_note) << "Escape";

    text_tool_click(v, kR, {500, 200});
    v.pending_note->text = text;
    for (int i = 0; i < 2; ++i) test::pointer_frame(body, {-1, -1}, false);
    ImGuiWindow* editor = ImGui::FindWindowByName("##vp_note_editor");
    ASSERT_NE(editor, nullptr);
    // The ID is computed from the window's own ID stack, so it matches only while the button is
    // submitted directly in that window, outside any pushed ID.
    const ImGuiID cancel = editor->GetID("Cancel");
    std::optional<ImVec2> at;
    // Searches from the bottom up by hovering, in steps of 3 and 6 pixels, so the test does not
    // depend on where the layout puts the button.
    for (float y = editor->Pos.y + editor->Size.y - 4; y > editor->Pos.y && !at; y -= 3)
      for (float x = editor->Pos.x; x < editor->Pos.x + editor->Size.x && !at; x += 6) {
        test::pointer_frame(body, {x, y}, false);
        if (GImGui->HoveredId == cancel) at = ImVec2(x, y);
      }
    ASSERT_TRUE(at) << "no Cancel button found";
    test::click_frames(body, *at, [] { return false; });
    EXPECT_FALSE(v.pending_note) << "Cancel";
  }
  EXPECT_TRUE(v.annotations.notes.empty());
}

TEST(ViewportAnnotations, DisplayHonoursShowDrawings) {
  ReplayViewState v = view_at(10.0f);
  const CameraBookmark cam;
  ASSERT_TRUE(add_drawing_stroke(v.annotations, 9.8f, {{{0, 0}, {1, 1}}, {1, 2, 3, 255}, 4}, cam,
                                 AnnotationSurface::Viewport, annotation_clock()));
  ASSERT_TRUE(add_drawing_stroke(v.annotations, 9.8f, {{{0, 0}, {1, 0}}, {1, 2, 3, 255}, 4}, cam,
                                 AnnotationSurface::Minimap, annotation_clock()));
  ASSERT_TRUE(add_text_note(v.annotations, 9.0f, {0.5f, 0.5f}, {200, 100, 50, 10}, "hold", cam,
                            AnnotationSurface::Viewport, annotation_clock()));
  v.stroke_in_progress = std::vector<std::array<float, 2>>{{0, 0}, {0.5f, 0.5f}};
  // A fixed text size makes the note box's position predictable without a font.
  const NoteTextMeasure measure = [](const std::string&) { return std::array<float, 2>{40, 14}; };
  using K = ui::PaintCall::Kind;
  const auto kinds = [](const ui::RecordingPainter& p) {
    std::vector<K> k;
    for (const auto& c : p.calls) k.push_back(c.kind);
    return k;
  };
  ui::RecordingPainter shown;
  paint_viewport_annotations(shown, v, kR, measure);
  // Two paths, not three: the stored viewport stroke and the one in progress. The minimap stroke
  // must not appear here. The other five calls are the pin, its ring, the box, its border and the
  // text.
  EXPECT_EQ(kinds(shown), (std::vector<K>{K::Path, K::Path, K::CircleFilled, K::Circle, K::RectFilled, K::Rect, K::Text}));
  EXPECT_EQ(shown.calls[0].points.back(), (ui::Point2{900, 650}));
  EXPECT_EQ(shown.calls[2].color, (ui::Rgba{200, 100, 50, 255})) << "the pin is opaque";
  EXPECT_EQ(shown.calls[6].text, "hold");
  // The pin is at (500, 350) and the box is 26 high, so its corner is (512, 337). The text sits 8
  // right of and 6 below that.
  EXPECT_EQ(shown.calls[6].points[0], (ui::Point2{520, 343}));

  // Hiding drawings also drops the stroke in progress, so both paths go.
  v.show_drawings = false;
  ui::RecordingPainter hidden;
  paint_viewport_annotations(hidden, v, kR, measure);
  EXPECT_EQ(kinds(hidden), (std::vector<K>{K::CircleFilled, K::Circle, K::RectFilled, K::Rect, K::Text}))
      << "pins stay when drawings are hidden";
}

TEST(ViewportAnnotations, NormalizedStroke) {
  const ScreenRect r{10, 20, 110, 220};
  ui::RecordingPainter p;
  // The rectangle is 100 × 200, so (0.5, 0.25) becomes (10 + 50, 20 + 50) = (60, 70).
  paint_normalized_stroke(p, r, {{0, 0}, {0.5f, 0.25f}}, {255, 0, 0, 128}, 2.0f);
  ASSERT_EQ(p.calls.size(), 1u);
  EXPECT_EQ(p.calls[0].points, (std::vector<ui::Point2>{{10, 20}, {60, 70}}));
  EXPECT_FALSE(p.calls[0].closed);
  paint_normalized_stroke(p, r, {{0, 0}}, {255, 0, 0, 255}, 2.0f);
  paint_normalized_stroke(p, r, {{0, 0}, {1, 1}}, {255, 0, 0, 255}, 0.0f);
  paint_normalized_stroke(p, r, {{0, 0}, {1, 1}}, {255, 0, 0, 0}, 2.0f);
  EXPECT_EQ(p.calls.size(), 1u) << "one point, no width or a transparent colour draw nothing";
}

}  // namespace
}  // namespace vv
