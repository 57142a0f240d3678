// Viewport drawings and notes: tool input, display and the note editor.
#include "src/ui/replays/viewport_overlay/viewport_annotations.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <fmt/format.h>
#include <imgui_stdlib.h>

#include "src/ui/components/widgets.h"
#include "src/ui/replays/viewport_overlay/minimap_layout.h"
#include "src/ui/replays/viewport_overlay/overlay_rules.h"
#include "src/ui/replays/model/timeline_model.h"

namespace vv {
namespace {

// max(lo, min(x, hi)): the lower bound wins when the range is empty.
float clamp_low_wins(float x, float lo, float hi) { return std::max(lo, std::min(x, hi)); }

// Turns a place stored as fractions of r into screen points, so annotations follow the viewport
// when it moves or resizes. With min_x 100 and width 800, a fraction of 0.25 lands at x = 300.
std::array<float, 2> surface_point(const ScreenRect& r, std::array<float, 2> p) {
  return {r.min_x + p[0] * r.width(), r.min_y + p[1] * r.height()};
}
float distance(std::array<float, 2> a, std::array<float, 2> b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

// An empty key keeps strokes and notes from requesting a thumbnail; they are still added and a
// save is still queued.
const std::string& match_key_of(const ReplayViewState& view) { return view.annotations.match_key; }

ui::Rgba rgba(std::array<uint8_t, 4> c) { return {c[0], c[1], c[2], c[3]}; }

}  // namespace

// The free camera's place and angles and the followed slot are copied in either mode; mode tells
// which of them was in use.
CameraBookmark camera_bookmark_now(const ReplayViewState& view) {
  CameraBookmark c;
  c.mode = view.free_cam ? CameraMode::FreeCam : CameraMode::FollowThirdPerson;
  c.followed_slot = view.followed_slot;
  c.free_eye = view.free_eye;
  c.free_yaw_deg = view.free_yaw_deg;
  c.free_pitch_deg = view.free_pitch_deg;
  return c;
}

// Both ends are inclusive. The half-second floor keeps an annotation with a tiny or zero duration
// from flashing by: time 10 with duration 0 shows from 10 to 10.5, with duration 3 from 10 to 13.
bool annotation_current_at(float time_s, float duration_s, float t) {
  return time_s <= t && t <= time_s + std::max(duration_s, 0.5f);
}

// Playback stops so that the whole stroke belongs to one moment; pencil_drag_end stores it at the
// current time. The stroke begins with the pressed point, and any earlier unfinished stroke is
// replaced.
void pencil_drag_start(ReplayViewState& view, const ScreenRect& r, std::array<float, 2> pointer) {
  view.playing = false;
  view.stroke_in_progress = std::vector<std::array<float, 2>>{normalize_in_rect(r, pointer)};
}

// Points are stored as fractions of r, but the spacing is measured in screen points, so the
// threshold means the same at any viewport size or aspect.
void append_stroke_sample(std::vector<std::array<float, 2>>& pts, const ScreenRect& r, std::array<float, 2> pointer,
                          float min_d2) {
  const auto p = normalize_in_rect(r, pointer);
  if (!pts.empty()) {
    // Scaling the difference back by the size of r undoes the normalization. With min_d2 = 6, a
    // move of 2 points gives 4 and is dropped, while a move of 2 right and 2 down gives 8 and is
    // kept.
    const float dx = (p[0] - pts.back()[0]) * r.width();
    const float dy = (p[1] - pts.back()[1]) * r.height();
    if (dx * dx + dy * dy < min_d2) return;
  }
  pts.push_back(p);
}

// Does nothing without a stroke in progress, so a move that no start preceded is harmless.
void pencil_drag_move(ReplayViewState& view, const ScreenRect& r, std::array<float, 2> pointer) {
  if (view.stroke_in_progress) append_stroke_sample(*view.stroke_in_progress, r, pointer, 6.0f);
}

// Turns the stroke in progress into a stored drawing, shows it, and queues the thumbnail and the
// save. The colour, width, time and camera are those at the release, not at the press.
void pencil_drag_end(ReplayViewState& view, const ScreenRect& r, ReplayActions& actions, const MicrosClock& clock) {
  if (!view.stroke_in_progress) return;
  std::vector<std::array<float, 2>> pts = std::move(*view.stroke_in_progress);
  // Moving the vector out leaves the optional engaged, so it must be reset; otherwise later moves
  // would still find a stroke and the painter would go on drawing one.
  view.stroke_in_progress.reset();
  // A press without a real drag leaves a single point and stores nothing.
  if (pts.size() < 2) return;
  // The bounds start inverted so that the first finite point sets both corners: (0.2, 0.5) and
  // (0.6, 0.3) give lo (0.2, 0.3) and hi (0.6, 0.5). They must be taken before pts is moved into
  // the stroke below.
  std::array<float, 2> lo{1.0f, 1.0f}, hi{0.0f, 0.0f};
  for (const auto& p : pts) {
    if (!std::isfinite(p[0]) || !std::isfinite(p[1])) continue;
    lo = {std::min(lo[0], p[0]), std::min(lo[1], p[1])};
    hi = {std::max(hi[0], p[0]), std::max(hi[1], p[1])};
  }
  DrawingStroke stroke{std::move(pts), view.stroke_color, view.stroke_width};
  const auto id = add_drawing_stroke(view.annotations, view.current_time_s, std::move(stroke), camera_bookmark_now(view),
                                     AnnotationSurface::Viewport, clock);
  // Drawings may be hidden while the pencil is used; without this the finished stroke would vanish
  // from view.
  view.show_drawings = true;
  view.side_tab = 0;
  if (id && !match_key_of(view).empty())
    view.thumbnail_requests.push_back(
        {*id, match_key_of(view), lo, hi, {r.min_x, r.min_y}, {r.max_x, r.max_y}, false});
  actions.push_back(library_actions::SaveAnnotations{});
}

// Opening the editor replaces a note still being written. Time, camera and place are fixed at the
// click, so save_pending_note stores them even if the view changes while the user types. The final
// 0 selects the viewport surface; 1 would be the minimap.
void text_tool_click(ReplayViewState& view, const ScreenRect& r, std::array<float, 2> pointer) {
  view.playing = false;
  view.pending_note = PendingNote{"", camera_bookmark_now(view), normalize_in_rect(r, pointer), view.current_time_s, 0};
}

// Notes are tried before drawings, and list order decides, not distance: with two notes in reach
// at 30 and 5 points, the one earlier in the list goes. Only annotations current at this time can
// be hit, so a click can't remove something hidden by its time.
void erase_annotation_at(ReplayViewState& view, AnnotationSurface surface, const EraserReach& reach,
                         std::array<float, 2> pointer, ReplayActions& actions) {
  const float t = view.current_time_s;
  for (const auto& note : view.annotations.notes) {
    if (note.surface != surface || !annotation_current_at(note.time_s, note.duration_s, t)) continue;
    if (distance(reach.note_place(note.screen_pos), pointer) > reach.note_radius) continue;
    // The id is copied because note refers to an element of the list that the removal changes.
    // Returning straight after also keeps the loop from continuing over a changed list.
    const std::string id = note.id;
    if (remove_text_note(view.annotations, id)) actions.push_back(library_actions::SaveAnnotations{});
    return;
  }
  for (const auto& drawing : view.annotations.drawings) {
    if (drawing.surface != surface || !annotation_current_at(drawing.time_s, drawing.duration_s, t)) continue;
    // Only the recorded points are tested, not the lines between them. One point in reach is
    // enough, and the whole drawing goes with all its strokes.
    const bool near = std::ranges::any_of(drawing.strokes, [&](const DrawingStroke& s) {
      return std::ranges::any_of(
          s.points, [&](const auto& p) { return distance(reach.stroke_place(p), pointer) <= reach.drawing_radius; });
    });
    if (!near) continue;
    const std::string id = drawing.id;
    if (remove_drawing(view.annotations, id)) actions.push_back(library_actions::SaveAnnotations{});
    return;
  }
}

// On the viewport, pins and stroke points are placed alike, so one mapping serves both.
void eraser_click(ReplayViewState& view, const ScreenRect& r, std::array<float, 2> pointer, ReplayActions& actions) {
  const auto place = [&r](std::array<float, 2> p) { return surface_point(r, p); };
  erase_annotation_at(view, AnnotationSurface::Viewport, {place, place, 38.0f, 24.0f}, pointer, actions);
}

// The box adds 8 points at each side of the text and 6 above and below; paint_viewport_annotations
// offsets the text by the same amounts. Text of 100 by 12 at pin (500, 300) gives a box from (512,
// 288) to (628, 312). If max_x is 600, x becomes 600 - 116 - 8 = 476 and the box slides left over
// its pin.
NoteBox note_box(const ScreenRect& r, std::array<float, 2> q, std::array<float, 2> text_size) {
  const float w = text_size[0] + 16.0f, h = text_size[1] + 12.0f;
  const float x = std::min(q[0] + 12.0f, r.max_x - w - 8.0f);
  const float y = clamp_low_wins(q[1] - h * 0.5f, r.min_y + 8.0f, r.max_y - h - 8.0f);
  return {{x, y}, {x + w, y + h}};
}

// Negative times count as 0 and fractions are cut, not rounded: 125.9 gives 2:05.
std::string note_editor_heading(float time_s) {
  const int whole = static_cast<int>(std::floor(std::max(time_s, 0.0f)));
  return fmt::format("Add Note @ {}:{:02}", whole / 60, whole % 60);
}

// A minimap note is placed through the minimap's rectangle, yet the editor is kept within the
// whole viewport. The 280 on the right is the editor's 260-point content plus 10 of padding on
// each side. In a viewport from 0 to 1000, a pin at x = 900 puts the editor at 720.
std::array<float, 2> note_editor_position(const ReplayViewState& view, const PendingNote& note, const ScreenRect& r) {
  const ScreenRect a = note.surface == 1 ? minimap_layout(r, view.minimap_expanded).map : r;
  const auto p = surface_point(a, note.screen_pos);
  return {clamp_low_wins(p[0], r.min_x + 12.0f, r.max_x - 280.0f), clamp_low_wins(p[1], r.min_y + 12.0f, r.max_y - 160.0f)};
}

// Resetting pending_note is what closes the editor, and it happens for a blank note too. The new
// note takes the current stroke colour.
void save_pending_note(ReplayViewState& view, const ScreenRect& r, ReplayActions& actions, const MicrosClock& clock) {
  if (!view.pending_note) return;
  PendingNote note = std::move(*view.pending_note);
  view.pending_note.reset();
  // An empty text counts as blank as well, since all_of holds for an empty range. The unsigned
  // char parameter matters: isspace is undefined for negative values, which UTF-8 bytes can give
  // as plain char.
  const bool blank = std::ranges::all_of(note.text, [](unsigned char c) { return std::isspace(c) != 0; });
  if (blank) return;
  const auto surface = note.surface == 1 ? AnnotationSurface::Minimap : AnnotationSurface::Viewport;
  // Only the text is moved out of note, so its screen_pos is still valid for the thumbnail request
  // below.
  const auto id = add_text_note(view.annotations, note.time_s, note.screen_pos, view.stroke_color, std::move(note.text),
                                note.camera, surface, clock);
  view.side_tab = 0;
  // Minimap notes get no thumbnail. For a viewport note both corners of the marked area are the
  // same point, the pin.
  if (surface == AnnotationSurface::Viewport && id && !match_key_of(view).empty())
    view.thumbnail_requests.push_back(
        {*id, match_key_of(view), note.screen_pos, note.screen_pos, {r.min_x, r.min_y}, {r.max_x, r.max_y}, true});
  actions.push_back(library_actions::SaveAnnotations{});
}

void paint_viewport_annotations(ui::Painter& painter, const ReplayViewState& view, const ScreenRect& r,
                                const NoteTextMeasure& measure) {
  const float t = view.current_time_s;
  // The switch hides strokes, finished or in progress, but never notes.
  if (view.show_drawings) {
    for (const auto& d : view.annotations.drawings) {
      if (d.surface != AnnotationSurface::Viewport || !annotation_current_at(d.time_s, d.duration_s, t)) continue;
      for (const auto& s : d.strokes) paint_normalized_stroke(painter, r, s.points, rgba(s.color_rgba), s.width_px);
    }
    if (view.stroke_in_progress)
      paint_normalized_stroke(painter, r, *view.stroke_in_progress, rgba(view.stroke_color), view.stroke_width);
  }
  for (const auto& n : view.annotations.notes) {
    if (n.surface != AnnotationSurface::Viewport || !annotation_current_at(n.time_s, n.duration_s, t)) continue;
    const auto q = surface_point(r, n.screen_pos);
    // The pin and border ignore the note colour's stored alpha, so they stay visible whatever it
    // is.
    const ui::Rgba opaque{n.color_rgba[0], n.color_rgba[1], n.color_rgba[2], 255};
    painter.circle_filled(q, 6.0f, opaque);
    painter.circle(q, 6.0f, {28, 5, 8, 255}, 1.5f);
    const NoteBox box = note_box(r, q, measure(n.text));
    painter.rect_filled(box.min, box.max, {20, 8, 12, 228}, 6.0f);
    // A 1.4-point border inside the box.
    painter.rect({box.min[0] + 0.7f, box.min[1] + 0.7f}, {box.max[0] - 0.7f, box.max[1] - 0.7f}, opaque, 6.0f, 1.4f);
    // The font size and wrap width must match note_text_size, or the text would not fit the box
    // measured for it.
    painter.text({box.min[0] + 8.0f, box.min[1] + 6.0f}, 12.0f, {255, 255, 255, 255}, n.text, 240.0f);
  }
}

// Uses the same filter, pin place and box as paint_viewport_annotations; change them together, or
// the reported areas will no longer match what is drawn.
std::vector<ScreenRect> viewport_note_areas(const ReplayViewState& view, const ScreenRect& r,
                                            const NoteTextMeasure& measure) {
  std::vector<ScreenRect> out;
  for (const auto& n : view.annotations.notes) {
    if (n.surface != AnnotationSurface::Viewport || !annotation_current_at(n.time_s, n.duration_s, view.current_time_s))
      continue;
    const auto q = surface_point(r, n.screen_pos);
    const NoteBox box = note_box(r, q, measure(n.text));
    // The 7 points around the pin cover its radius of 6 and the outer half of its 1.5-point ring.
    out.push_back({std::min(q[0] - 7.0f, box.min[0]), std::min(q[1] - 7.0f, box.min[1]), std::max(q[0] + 7.0f, box.max[0]),
                   std::max(q[1] + 7.0f, box.max[1])});
  }
  return out;
}

}  // namespace vv

namespace vv::ui {
namespace {

constexpr float kNoteFont = 12.0f;

std::array<float, 2> note_text_size(const std::string& text) {
  const ImVec2 s = ImGui::GetFont()->CalcTextSizeA(kNoteFont, FLT_MAX, 240.0f, text.data(), text.data() + text.size());
  return {s.x, s.y};
}

}  // namespace

// Reads the state of ImGui's last item, so it must be called right after that item is submitted,
// with no other item in between. Any tool other than 1, 2 or 3 does nothing.
void annotation_tool_input(platform::GuiContext& gui, const ReplayViewState& view, const AnnotationToolHandlers& on) {
  if (ImGui::IsItemHovered()) {
    if (view.draw_tool == 1 || view.draw_tool == 3) gui.request_crosshair_cursor();
    if (view.draw_tool == 2) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
  }
  const ImVec2 m = ImGui::GetIO().MousePos;
  const bool pointer_known = ImGui::IsMousePosValid(&m);
  const std::array<float, 2> p{m.x, m.y};
  // True only on the frame the item becomes active. The mouse check keeps out activation by
  // keyboard, and the position check keeps out ImGui's invalid mouse position.
  const bool pressed = ImGui::IsItemActivated() && ImGui::IsMouseDown(ImGuiMouseButton_Left) && pointer_known;
  switch (view.draw_tool) {
    case 1:
      if (pressed) {
        // The first frame takes this branch alone, so the starting point isn't also sent as a
        // move. The item stays active while the button is held, so a drag continues beyond its
        // edge.
        on.pencil_start(p);
      } else if (ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left) && pointer_known) {
        on.pencil_move(p);
        gui.request_repaint();
      }
      // The end doesn't ask for a known pointer, so releasing the button outside the window still
      // finishes the stroke.
      if (ImGui::IsItemDeactivated() && ImGui::IsMouseReleased(ImGuiMouseButton_Left)) on.pencil_end();
      break;
    case 2:
      if (pressed) on.text_click(p);
      break;
    case 3:
      if (pressed) on.eraser_click(p);
      break;
    default:
      break;
  }
}

void viewport_annotations_input(platform::GuiContext& gui, ReplayViewState& view, const ScreenRect& r,
                                ReplayActions& actions) {
  annotation_tool_input(gui, view,
                        {[&](Point p) { pencil_drag_start(view, r, p); }, [&](Point p) { pencil_drag_move(view, r, p); },
                         [&] { pencil_drag_end(view, r, actions); }, [&](Point p) { text_tool_click(view, r, p); },
                         [&](Point p) { eraser_click(view, r, p, actions); }});
}

// Paints first and collects the note areas, then runs the editor if a note is pending. The caller
// gets the editor's rectangle as well, even on the frame in which it closes.
std::vector<ScreenRect> viewport_annotations_draw(ReplayViewState& view, const ScreenRect& r, ReplayActions& actions) {
  ImGuiPainter painter(ImGui::GetWindowDrawList(), ImGui::GetFont());
  paint_viewport_annotations(painter, view, r, note_text_size);
  std::vector<ScreenRect> areas = viewport_note_areas(view, r, note_text_size);
  if (!view.pending_note) return areas;
  // A reference, so the text field edits the pending note in place. It dangles once the note is
  // reset, which is why cancel and save are acted on only at the end.
  PendingNote& note = *view.pending_note;
  const auto pos = note_editor_position(view, note, r);
  ImGui::SetNextWindowPos(ImVec2(pos[0], pos[1]));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, col(Rgba{28, 10, 14, 255}));
  ImGui::PushStyleColor(ImGuiCol_Border, col(kGold));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.5f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 8.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 10));
  bool save = false, cancel = false;
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize;
  if (ImGui::Begin("##vp_note_editor", nullptr, kFlags)) {
    // With a timeline the heading shows the match clock; the note itself keeps its replay time.
    strong_label(note_editor_heading(view.timeline ? match_clock_at(*view.timeline, note.time_s) : note.time_s), 12.0f,
                 kGold);
    // This spacer sets the content width of the auto-sized window, which note_editor_position
    // counts on.
    ImGui::Dummy(ImVec2(260.0f, 5.0f));
    ask_field_focus(note.focus_pending);
    const ImVec2 field = ImGui::GetCursorScreenPos();
    ImGui::InputTextMultiline("##vp_note_text", &note.text, ImVec2(240.0f, 72.0f));
    settle_field_focus(note.focus_pending);
    // ImGui's multiline field has no placeholder of its own, so one is drawn over it while it is
    // empty.
    if (note.text.empty())
      ImGui::GetWindowDrawList()->AddText(ImVec2(field.x + 4.0f, field.y + 3.0f), col(kMutedText),
                                          "Write coaching note or callout...");
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    ButtonStyle save_style;
    save_style.size = 11.5f;
    save_style.text = kDarkText;
    save_style.fill = kGold;
    save_style.border = kGold;
    save_style.border_width = 0.0f;
    save_style.radius = 4.0f;
    save_style.strong = true;
    save = styled_button("Save Note", save_style).clicked;
    ImGui::SameLine();
    cancel = secondary_button("Cancel").clicked;
    const ImVec2 at = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    areas.push_back({at.x, at.y, at.x + size.x, at.y + size.y});
  }
  // Escape closes the editor, typed text or not; the field would only clear itself.
  cancel = cancel || ImGui::IsKeyPressed(ImGuiKey_Escape, false);
  // ImGui requires End even when Begin returned false, so it stands outside the if. The pop counts
  // below must match the three style variables and two colours pushed above.
  ImGui::End();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
  // Cancel wins if both come in the same frame.
  if (cancel) {
    view.pending_note.reset();
  } else if (save) {
    save_pending_note(view, r, actions);
  }
  return areas;
}

}  // namespace vv::ui
