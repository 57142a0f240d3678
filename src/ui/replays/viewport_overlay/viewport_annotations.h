#pragma once
// The viewport's drawings and notes: Pencil strokes, Text notes, the Eraser, their display and
// the note editor. The rules are plain functions; viewport_annotations_input/draw are the GUI.
#include <array>
#include <functional>
#include <string>

#include "src/platform/gui_context.h"
#include "src/replays/annotations/editing.h"
#include "src/replays/viewport/projection.h"
#include "src/ui/replays/model/replays_screen_model.h"
#include "src/ui/replays/painter/painter.h"
#include "src/ui/replays/model/view_state.h"

namespace vv {

// The camera of this moment, stored with every new stroke and note.
CameraBookmark camera_bookmark_now(const ReplayViewState& view);
// time_s ≤ t ≤ time_s + max(duration_s, 0.5).
bool annotation_current_at(float time_s, float duration_s, float t);

// Appends the pointer's place in r to a stroke unless it is closer than sqrt(min_d2) points to
// the stroke's last point.
void append_stroke_sample(std::vector<std::array<float, 2>>& points, const ScreenRect& r, std::array<float, 2> pointer,
                          float min_d2);
// Where a surface shows a note's pin and a stroke's point, and how near the eraser must come.
struct EraserReach {
  std::function<std::array<float, 2>(std::array<float, 2>)> note_place;
  std::function<std::array<float, 2>(std::array<float, 2>)> stroke_place;
  float note_radius = 0.0f;
  float drawing_radius = 0.0f;
};
// The first current note of `surface` within reach, else the first such drawing, is removed; a
// successful removal queues a save.
void erase_annotation_at(ReplayViewState& view, AnnotationSurface surface, const EraserReach& reach,
                         std::array<float, 2> pointer, ReplayActions& actions);

// Pencil: a drag starts, moves, ends (pointer in points).
void pencil_drag_start(ReplayViewState& view, const ScreenRect& r, std::array<float, 2> pointer);
void pencil_drag_move(ReplayViewState& view, const ScreenRect& r, std::array<float, 2> pointer);
void pencil_drag_end(ReplayViewState& view, const ScreenRect& r, ReplayActions& actions,
                     const MicrosClock& clock = system_micros);
// Text: a click opens the editor for a new note there.
void text_tool_click(ReplayViewState& view, const ScreenRect& r, std::array<float, 2> pointer);
// Eraser: a note within 38 points, else a drawing with a point within 24; at most one goes.
void eraser_click(ReplayViewState& view, const ScreenRect& r, std::array<float, 2> pointer, ReplayActions& actions);

struct NoteBox {
  std::array<float, 2> min{}, max{};
};
// The box beside a pin at q for text of text_size; a too-small viewport keeps the lower bounds.
NoteBox note_box(const ScreenRect& r, std::array<float, 2> q, std::array<float, 2> text_size);

// "Add Note @ {m}:{ss}".
std::string note_editor_heading(float time_s);
// The editor's top-left; the lower bounds win on a too-small viewport.
std::array<float, 2> note_editor_position(const ReplayViewState& view, const PendingNote& note, const ScreenRect& r);
// Save: a blank note is dropped; else stored, with a thumbnail request and a save queued.
void save_pending_note(ReplayViewState& view, const ScreenRect& r, ReplayActions& actions,
                       const MicrosClock& clock = system_micros);

// Text size of a note's text (font 12, wrapped at 240 points).
using NoteTextMeasure = std::function<std::array<float, 2>(const std::string&)>;
// Current viewport drawings (when shown), the stroke in progress, then note pins and boxes.
void paint_viewport_annotations(ui::Painter& painter, const ReplayViewState& view, const ScreenRect& r,
                                const NoteTextMeasure& measure);
// The rectangles the notes shown now take on the viewport: each pin with its box.
std::vector<ScreenRect> viewport_note_areas(const ReplayViewState& view, const ScreenRect& r,
                                            const NoteTextMeasure& measure);

}  // namespace vv

namespace vv::ui {

using Point = std::array<float, 2>;
struct AnnotationToolHandlers {
  std::function<void(Point)> pencil_start, pencil_move;
  std::function<void()> pencil_end;
  std::function<void(Point)> text_click, eraser_click;
};
// The drawing tools on the item just submitted: cursor while hovered, pencil drags, text and
// eraser presses at the pointer.
void annotation_tool_input(platform::GuiContext& gui, const ReplayViewState& view, const AnnotationToolHandlers& on);
// Tool input on the viewport item just submitted (the overlay's rectangle).
void viewport_annotations_input(platform::GuiContext& gui, ReplayViewState& view, const ScreenRect& r,
                                ReplayActions& actions);
// Drawings, pins and the note editor; the rectangles they take (viewport_note_areas and the
// editor's window).
std::vector<ScreenRect> viewport_annotations_draw(ReplayViewState& view, const ScreenRect& r, ReplayActions& actions);

}  // namespace vv::ui
