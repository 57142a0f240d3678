// Strokes grouped into drawings, notes, removal and undo, on a fixed clock.
#include "src/replays/annotations/editing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vv {
namespace {

// Drives the functions that add, remove, undo and clear annotations on in-memory lists and checks
// the ids, labels, order and windows that result. The clock is passed in and never moves, so ids
// can be compared as exact text and only their trailing number separates entries of one kind. A
// drawing is current from 1 s before its time until its duration has passed, counted as at least 1
// s. Undo and clear both choose their drawings by that window.
constexpr uint64_t kNow = 1'700'000'000'123'456ull;
uint64_t fixed_clock() { return kNow; }

// Points run to the right in steps of 0.1 at one height. One point is too few for a stroke to be
// accepted; the default of two is enough.
DrawingStroke line(size_t points = 2) {
  DrawingStroke s;
  for (size_t i = 0; i < points; ++i) s.points.push_back({0.1f * float(i), 0.5f});
  s.color_rgba = {255, 209, 71, 255};
  s.width_px = 5.0f;
  return s;
}

CameraBookmark camera(uint8_t slot) { return CameraBookmark{CameraMode::FollowThirdPerson, slot, {1, 2, 3}, 10, -5}; }

// The slot goes into the stroke's camera, so a test can tell which stroke's camera a drawing ended
// up with.
std::optional<std::string> stroke_at(ReplayAnnotations& a, float t, AnnotationSurface s = AnnotationSurface::Viewport,
                                     uint8_t slot = 0) {
  return add_drawing_stroke(a, t, line(), camera(slot), s, fixed_clock);
}

TEST(AnnotationEditing, StrokesJoinWithinOneSecondOnTheSameSurface) {
  ReplayAnnotations a;
  EXPECT_EQ(add_drawing_stroke(a, 10.0f, line(1), camera(0), AnnotationSurface::Viewport, fixed_clock), std::nullopt);
  EXPECT_TRUE(a.drawings.empty());

  const auto first = stroke_at(a, 10.0f, AnnotationSurface::Viewport, 1);
  EXPECT_EQ(first, "draw_1700000000123456_1");
  // 10.9 lies within 1 s of 10.0, so the stroke joins and the same id comes back. The drawing
  // keeps its time but takes the newer camera.
  EXPECT_EQ(stroke_at(a, 10.9f, AnnotationSurface::Viewport, 2), first);
  ASSERT_EQ(a.drawings.size(), 1u);
  EXPECT_EQ(a.drawings[0].strokes.size(), 2u);
  EXPECT_EQ(a.drawings[0].time_s, 10.0f);
  EXPECT_EQ(a.drawings[0].camera.followed_slot, 2) << "the second stroke's camera";
  EXPECT_EQ(a.drawings[0].label, "Drawing #1");
  EXPECT_EQ(a.drawings[0].duration_s, 6.0f);

  // The gap is measured from the drawing's own time, not from its last stroke: 11.5 is only 0.6 s
  // after the stroke at 10.9 but 1.5 s after 10.0, so a new drawing starts.
  EXPECT_EQ(stroke_at(a, 11.5f), "draw_1700000000123456_2");
  EXPECT_EQ(a.drawings[1].label, "Drawing #2");
  EXPECT_EQ(stroke_at(a, 12.5f), a.drawings[1].id) << "exactly 1 s from 11.5 joins";

  // The time equals that of the second drawing, so only the different surface keeps this stroke
  // from joining it.
  EXPECT_TRUE(stroke_at(a, 11.5f, AnnotationSurface::Minimap).has_value());
  EXPECT_EQ(a.drawings.back().label, "Map Drawing #3") << "numbered over both surfaces";
}

TEST(AnnotationEditing, NewDrawingsKeepTheListInTimeOrder) {
  ReplayAnnotations a;
  stroke_at(a, 5.0f);
  stroke_at(a, 20.0f);
  stroke_at(a, 12.0f);
  ASSERT_EQ(a.drawings.size(), 3u);
  EXPECT_EQ(a.drawings[1].time_s, 12.0f);
  // The label number follows the order of creation, not the place in the list: this drawing was
  // made third and inserted second.
  EXPECT_EQ(a.drawings[1].label, "Drawing #3");
  // A time before the start is raised to 0, which also puts the drawing first.
  stroke_at(a, -0.5f);
  EXPECT_EQ(a.drawings.front().time_s, 0.0f);
  // NaN becomes 0 as well. It is drawn on the minimap because on the viewport it would join the
  // drawing already at 0.
  stroke_at(a, std::numeric_limits<float>::quiet_NaN(), AnnotationSurface::Minimap);
  EXPECT_EQ(a.drawings.front().time_s, 0.0f);
  EXPECT_EQ(a.drawings.front().surface, AnnotationSurface::Viewport) << "equal times keep their order";
  EXPECT_EQ(a.drawings[1].surface, AnnotationSurface::Minimap);
}

TEST(AnnotationEditing, NotesAreTrimmedAndKeptOnTheSurface) {
  ReplayAnnotations a;
  // U+3000 is the ideographic space, so trimming has to know more than ASCII blanks. A note with
  // nothing left is not added.
  EXPECT_EQ(add_text_note(a, 3.0f, {0.5f, 0.5f}, {1, 2, 3, 4}, " \n\t\u3000", camera(0), AnnotationSurface::Viewport,
                          fixed_clock),
            std::nullopt);
  EXPECT_TRUE(a.notes.empty());
  // Each coordinate is held between 0.02 and 0.98: 1.0 comes down to 0.98 and -0.2 goes up to
  // 0.02. Only the ends of the text are trimmed, so the double space inside stays.
  const auto id = add_text_note(a, 3.0f, {1.0f, -0.2f}, {1, 2, 3, 4}, "  hold  the gate \n", camera(4),
                                AnnotationSurface::Minimap, fixed_clock);
  EXPECT_EQ(id, "note_1700000000123456_1");
  ASSERT_EQ(a.notes.size(), 1u);
  const TextNoteAnnotation& n = a.notes[0];
  EXPECT_EQ(n.text, "hold  the gate");
  EXPECT_FLOAT_EQ(n.screen_pos[0], 0.98f);
  EXPECT_FLOAT_EQ(n.screen_pos[1], 0.02f);
  EXPECT_EQ(n.duration_s, 8.0f);
  EXPECT_EQ(n.surface, AnnotationSurface::Minimap);
  EXPECT_EQ(n.camera.followed_slot, 4);
  add_text_note(a, 1.0f, {0.5f, 0.5f}, {}, "earlier", camera(0), AnnotationSurface::Viewport, fixed_clock);
  EXPECT_EQ(a.notes[0].text, "earlier");
  // Notes are kept in time order too, so the one at 1.0 moves ahead of the one at 3.0 although its
  // id carries the later number.
  EXPECT_EQ(a.notes[0].id, "note_1700000000123456_2");
}

TEST(AnnotationEditing, RemovingAnIdTwice) {
  ReplayAnnotations a;
  const auto d = stroke_at(a, 1.0f);
  const auto n = add_text_note(a, 1.0f, {}, {}, "x", camera(0), AnnotationSurface::Viewport, fixed_clock);
  EXPECT_TRUE(remove_drawing(a, *d));
  EXPECT_FALSE(remove_drawing(a, *d));
  // An id that was never given out is answered with false, just like one already removed.
  EXPECT_FALSE(remove_text_note(a, "note_1700000000123456_9"));
  EXPECT_TRUE(remove_text_note(a, *n));
  EXPECT_FALSE(remove_text_note(a, *n));
}

TEST(AnnotationEditing, UndoTakesTheLatestCurrentDrawingApart) {
  ReplayAnnotations a;
  stroke_at(a, 4.0f);
  stroke_at(a, 4.5f);  // joins: two strokes
  ASSERT_EQ(a.drawings[0].strokes.size(), 2u);
  // Built by hand because drawings made from strokes get 6 s, and this test needs one shorter than
  // the 1 s minimum. It goes in at the front to keep the list in time order.
  DrawingAnnotation short_one;
  short_one.id = "short";
  short_one.time_s = 1.5f;
  short_one.duration_s = 0.5f;
  short_one.strokes.push_back(line());
  a.drawings.insert(a.drawings.begin(), short_one);

  EXPECT_TRUE(undo_last_stroke_at(a, 3.0f)) << "the window of 4.0 opens at 3.0";
  EXPECT_EQ(a.drawings[1].strokes.size(), 1u);
  EXPECT_TRUE(undo_last_stroke_at(a, 3.0f));
  ASSERT_EQ(a.drawings.size(), 1u) << "its last stroke takes the drawing with it";
  EXPECT_EQ(a.drawings[0].id, "short");
  EXPECT_FALSE(undo_last_stroke_at(a, 3.0f)) << "1.5 with 0.5 s lasts until 2.5 (at least 1 s)";
  // The end of the window counts as inside: 1.5 plus the 1 s minimum is exactly 2.5.
  EXPECT_TRUE(undo_last_stroke_at(a, 2.5f));
  EXPECT_TRUE(a.drawings.empty());
  EXPECT_FALSE(undo_last_stroke_at(a, 2.5f));
}

TEST(AnnotationEditing, ClearRemovesEveryDrawingCurrentAtTheTime) {
  ReplayAnnotations a;
  EXPECT_FALSE(clear_drawings_at(a, 5.0f));
  stroke_at(a, 2.0f);
  stroke_at(a, 5.0f, AnnotationSurface::Minimap);
  stroke_at(a, 30.0f);
  // 8.0 is the very end of the first window, so the end is inclusive here as well, and both
  // surfaces are cleared. The drawing at 30 opens only at 29 and stays.
  EXPECT_TRUE(clear_drawings_at(a, 8.0f)) << "windows [1, 8] and [4, 11] hold 8";
  ASSERT_EQ(a.drawings.size(), 1u);
  EXPECT_EQ(a.drawings[0].time_s, 30.0f);
  // The result tells whether anything was removed, so a repeat at the same time gives false.
  EXPECT_FALSE(clear_drawings_at(a, 8.0f));
}

}  // namespace
}  // namespace vv
