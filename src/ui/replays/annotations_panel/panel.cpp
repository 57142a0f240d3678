/*
 * Draws the side panel's tab strip and the list of annotation rows, and holds the plain rules
 * behind them: labels, time text, highlighting and the duration range. The strip writes the chosen
 * tab straight into the view state but only returns the slot whose tab should close. The rows edit
 * text and duration in place and collect jumps, deletions and a changed flag in one
 * AnnotationPanelRequests. No annotation is erased while the lists are being drawn:
 * apply_close_request and apply_annotation_requests act on the results afterwards, and the latter
 * queues the save.
 */
#include "src/ui/replays/annotations_panel/panel.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include "src/replays/annotations/editing.h"
#include "src/ui/replays/annotations_panel/panel_frame.h"
#include "src/ui/replays/annotations_panel/previews.h"
#include "src/ui/replays/widgets/replay_widgets.h"
#include "src/ui/replays/viewport_overlay/overlay_rules.h"
#include "src/ui/replays/model/timeline_model.h"

namespace vv {

namespace {

constexpr std::array<ui::Rgba, 12> kSlotPalette{{
    {245, 194, 66}, {232, 114, 58}, {235, 82, 108}, {244, 152, 200}, {255, 224, 130}, {198, 138, 72},
    {72, 212, 248}, {92, 156, 255}, {162, 128, 255}, {56, 220, 148}, {138, 232, 92}, {218, 230, 245},
}};

}  // namespace

// The modulo makes every slot value a valid index: 13 wraps to entry 1.
ui::Rgba slot_palette(uint8_t slot) { return kSlotPalette[slot % kSlotPalette.size()]; }

std::string drawings_tab_label(size_t count) {
  return count == 0 ? std::string("Drawings") : fmt::format("Drawings ({})", count);
}

std::string annotation_time_text(float time_s) {
  // Stays 0 when neither branch below is taken, which covers negative times and NaN, since NaN
  // fails both comparisons.
  uint32_t s = 0;
  const float whole = std::floor(time_s);
  // As a float the limit rounds up to 2^32, so every value that reaches the cast below fits in 32
  // bits. Casting a larger float would be undefined behaviour.
  if (whole >= 4294967295.0f) s = 4294967295u;
  else if (whole > 0.0f) s = static_cast<uint32_t>(whole);
  return fmt::format("{}:{:02}", s / 60, s % 60);
}

// Both ends are inclusive: a note at 10 s lasting 3 s is current at 10.0 and at 13.0, but not at
// 13.1. The times compared are the stored ones, not the match clock shown on the row's button.
bool note_row_current(const TextNoteAnnotation& note, float t) {
  return note.time_s <= t && t <= note.time_s + note.duration_s;
}

bool drawing_row_current(const DrawingAnnotation& drawing, float t, bool drawings_shown) {
  return drawings_shown && drawing.time_s <= t && t <= drawing.time_s + drawing.duration_s;
}

float clamp_show_for(float seconds) {
  // Written as a negated comparison because NaN fails every comparison; `seconds < kShowForMin`
  // would let it through to std::min.
  if (!(seconds >= kShowForMin)) return kShowForMin;  // NaN too
  return std::min(seconds, kShowForMax);
}

std::vector<std::array<float, 2>> drawing_points(const DrawingAnnotation& drawing) {
  std::vector<std::array<float, 2>> points;
  // Stroke boundaries are lost here, so the result suits averages and bounds but not redrawing the
  // lines.
  for (const DrawingStroke& s : drawing.strokes) points.insert(points.end(), s.points.begin(), s.points.end());
  return points;
}

std::string drawing_view_line(const DrawingAnnotation& drawing, const std::vector<ReplayPlayer>& players,
                              const std::map<uint32_t, HeroAsset>& heroes, const BuildsCatalog* catalog,
                              const TimelineBox& minimap) {
  const std::string label = annotation_view_label(drawing.surface, drawing_points(drawing), drawing.camera, players,
                                                  heroes, catalog, minimap);
  const size_t n = drawing.strokes.size();
  // Only a count of exactly 1 takes the singular, so an empty drawing reads "0 strokes".
  return fmt::format("{} \u00b7 {} {}", label, n, n == 1 ? "stroke" : "strokes");
}

void apply_close_request(ReplayViewState& view, uint8_t slot) {
  std::erase(view.hero_tabs, slot);
  // Closing a tab that is not showing leaves the current view alone. Value 2 of side_tab means a
  // hero tab, and side_tab_slot says which one.
  if (view.side_tab != 2 || view.side_tab_slot != slot) return;
  if (view.hero_tabs.empty()) {
    view.side_tab = 1;
    return;
  }
  // The last entry left takes over: with tabs 3 and 7 open and 3 showing, closing 3 shows 7. The
  // erase above must come first, or the closed slot itself could be picked.
  view.side_tab_slot = view.hero_tabs.back();
}

void apply_annotation_requests(ReplayViewState& view, const AnnotationPanelRequests& r, ReplayActions& actions) {
  if (r.jump) {
    // Without an open timeline there is no range to clamp to, so the time stays as it is, while
    // the camera bookmark below is still applied.
    if (view.timeline) {
      // Keeps the upper bound from falling below 0, because std::clamp requires its low bound not
      // to exceed its high one.
      const float duration = std::max(view.timeline->match_duration_s, 0.0f);
      const float t = r.jump->time_s;
      // NaN is handled apart because std::clamp would hand it back unchanged. In a 1800 s match a
      // jump to 2000 becomes 1800 and one to -5 becomes 0.
      view.current_time_s = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, duration);
    }
    apply_camera_bookmark(view, r.jump->camera);
  }
  // Text and duration edits are already in the annotations by now, so this flag only decides
  // whether to save. A deletion sets it only when the remove call reports success, and an edit and
  // a deletion in the same frame still queue a single save.
  bool changed = r.changed;
  if (r.delete_note && remove_text_note(view.annotations, *r.delete_note)) changed = true;
  if (r.delete_drawing && remove_drawing(view.annotations, *r.delete_drawing)) changed = true;
  if (changed) actions.push_back(library_actions::SaveAnnotations{});
}

}  // namespace vv

namespace vv::ui {
namespace {

constexpr Rgba kCyan{72, 224, 255};

ImVec2 add(ImVec2 a, ImVec2 b) { return ImVec2(a.x + b.x, a.y + b.y); }

void hand_cursor_when_hovered() {
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
}

// Refers to the item submitted just before the call, so it must directly follow that item.
// TextUnformatted takes the text as it is, so a percent sign in a hero name is not read as a
// format.
void tooltip(std::string_view text) {
  if (!ImGui::IsItemHovered()) return;
  ImGui::BeginTooltip();
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::EndTooltip();
}

// A button of text at `size` points with a fixed fill and 1 px border.
bool tab_button(const char* label, bool active, Rgba active_fill) {
  ButtonStyle s{11.0f, active ? kDarkText : kWhite, active ? active_fill : kBackground,
                active ? active_fill : kDarkRedBorder};
  s.radius = 4.0f;
  s.hand_cursor = true;
  return styled_button(label, s).clicked;
}

// Wraps the next item onto a new line when it does not fit beside the previous one.
void flow_item(bool first, float width, float gap, float right_edge) {
  if (first) return;
  ImGui::SameLine(0.0f, gap);
  if (ImGui::GetCursorScreenPos().x + width > right_edge) ImGui::NewLine();
}

// The clicks of one chip in one frame; the name and the cross are separate hit areas, so each has
// its own flag.
struct ChipResult {
  bool select = false;
  bool close = false;
};

// Paints the chip by hand and lays two invisible buttons over it, one on the name and one on the
// cross. The size is worked out before anything is drawn because flow_item needs the width to
// decide on wrapping: a 40-wide name and a 6-wide cross give 6 + 40 + 4 + 6 + 6 = 62. The visible
// name is shortened, while the tooltip carries it in full.
ChipResult hero_tab_chip(uint8_t slot, const std::string& name, bool selected, float gap, float right_edge, bool first) {
  ChipResult out;
  const std::string shown = truncate_with_ellipsis(name, 11);
  const ImVec2 name_size = text_extent(shown, 11.0f);
  const ImVec2 x_size = text_extent("\u00d7", 11.5f);
  const float h = std::max(name_size.y, x_size.y) + 6.0f;
  const float w = 6.0f + name_size.x + 4.0f + x_size.x + 6.0f;
  flow_item(first, w, gap, right_edge);
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 max(min.x + w, min.y + h);
  const Rgba colour = slot_palette(slot);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(min, max, col(selected ? Rgba{colour.r, colour.g, colour.b, 38} : kBackground), 4.0f);
  dl->AddRect(add(min, {0.5f, 0.5f}), add(max, {-0.5f, -0.5f}), col(selected ? colour : kDarkRedBorder), 4.0f, 0, 1.0f);
  // The button labels below are the same on each chip, so the slot in the ID stack is what tells
  // one chip's clicks from another's.
  ImGui::PushID(slot);
  const ImVec2 name_pos(min.x + 6.0f, min.y + (h - name_size.y) * 0.5f);
  ImGui::SetCursorScreenPos(name_pos);
  // ImGui does not accept a zero-sized invisible button, so an empty name still gets a width of 1.
  if (ImGui::InvisibleButton("##chip_name", ImVec2(std::max(name_size.x, 1.0f), name_size.y))) out.select = true;
  hand_cursor_when_hovered();
  tooltip(fmt::format("{} damage breakdown", name));
  dl->AddText(ImGui::GetFont(), 11.0f, name_pos, col(kWhite), shown.data(), shown.data() + shown.size());
  const ImVec2 x_pos(name_pos.x + name_size.x + 4.0f, min.y + (h - x_size.y) * 0.5f);
  ImGui::SetCursorScreenPos(x_pos);
  if (ImGui::InvisibleButton("##chip_close", ImVec2(std::max(x_size.x, 1.0f), x_size.y))) out.close = true;
  hand_cursor_when_hovered();
  tooltip("Close hero tab");
  dl->AddText(ImGui::GetFont(), 11.5f, x_pos, col(kMutedText), "\u00d7");
  ImGui::PopID();
  // The buttons moved the cursor around inside the chip. Going back to the corner and submitting a
  // Dummy of the full size makes the whole chip the last item, which the next flow_item call
  // places itself against.
  ImGui::SetCursorScreenPos(min);
  ImGui::Dummy(ImVec2(w, h));
  return out;
}

// Flips `shown` on a click before painting, so the icon has the new state in the same frame; the
// tooltip is chosen before the flip.
bool eye_switch(bool& shown) {
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton("##eye_switch", ImVec2(26.0f, 20.0f));
  const bool hovered = ImGui::IsItemHovered();
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  tooltip(shown ? "Hide all drawings" : "Show all drawings");
  if (clicked) shown = !shown;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 max(min.x + 26.0f, min.y + 20.0f);
  dl->AddRectFilled(min, max, col(hovered ? kSecondaryFill : kBackground), 4.0f);
  dl->AddRect(add(min, {0.5f, 0.5f}), add(max, {-0.5f, -0.5f}), col(shown ? Rgba{153, 51, 66} : Rgba{175, 72, 86}),
              4.0f, 0, 1.0f);
  const ImVec2 c((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
  const Rgba eye = shown ? kCyan : kMutedText;
  // Two mirrored arcs form the eye, the upper for sign -1 and the lower for 1. Over the nine
  // points t runs from -1 to 1 in steps of 0.25 and the height is 4.6 × (1 - t²): 0 at both
  // corners, 3.45 at t = -0.5 and 4.6 in the middle.
  for (const float sign : {-1.0f, 1.0f}) {
    ImVec2 lid[9];
    for (int i = 0; i < 9; ++i) {
      const float t = float(i) / 4.0f - 1.0f;
      const float h = 4.6f * std::max(0.0f, 1.0f - t * t);
      lid[i] = ImVec2(c.x + 7.5f * t, c.y + sign * h);
    }
    dl->AddPolyline(lid, 9, col(eye), ImDrawFlags_None, 1.3f);
  }
  if (shown) {
    dl->AddCircle(c, 2.7f, col(eye), 0, 1.2f);
    dl->AddCircleFilled(c, 1.2f, col(kCyan));
  } else {
    dl->AddCircle(c, 2.5f, col(kMutedText), 0, 1.0f);
    dl->AddLine(ImVec2(c.x - 6.5f, c.y + 5.0f), ImVec2(c.x + 6.5f, c.y - 5.0f), col(kRedText), 1.5f);
  }
  return clicked;
}

// One row's header: time button, surface tag, delete button at the right end.
struct RowHeader {
  bool jump = false;
  bool remove = false;
};
// Returns the clicks instead of acting on them, since it knows neither the annotation's id nor its
// camera. `note_colour` matters only for notes, and its alpha is dropped so the time text does not
// fade with the note.
RowHeader annotation_row_header(bool is_note, float clock_s, std::array<uint8_t, 4> note_colour,
                                AnnotationSurface surface, float inner_width) {
  RowHeader out;
  const float row_left = ImGui::GetCursorScreenPos().x;
  const std::string label = fmt::format("{} {}", is_note ? "\u25c6" : "\u25cf", annotation_time_text(clock_s));
  ButtonStyle s{11.0f, is_note ? Rgba{note_colour[0], note_colour[1], note_colour[2]} : kCyan, kBackground,
                style_color(ImGuiCol_Border)};
  s.radius = 4.0f;
  s.hand_cursor = true;
  const std::string id = label + "##time";
  if (styled_button(id.c_str(), s).clicked) out.jump = true;
  tooltip("Jump to timestamp & camera bookmark");
  ImGui::SameLine(0.0f, 6.0f);
  if (surface == AnnotationSurface::Minimap)
    framed_badge("MINIMAP", 10.5f, kGreen, Rgba{44, 178, 104}, premul(16, 62, 38, 220));
  else if (is_note)
    framed_badge("3D SCENE", 10.5f, kGold, Rgba{225, 180, 52}, premul(74, 52, 14, 225));
  else
    framed_badge("3D SCENE", 10.5f, kCyan, Rgba{66, 198, 232}, premul(16, 48, 64, 215));
  // The delete button at the right end, vertically centred on the row.
  const ImVec2 close_size = styled_button_size("\u00d7##close_x", close_x_button_style());
  ImGui::SameLine(0.0f, 0.0f);
  // Right-aligns the button inside the frame: a row starting at 100 with an inner width of 240 and
  // a 16-wide button puts it at 324. When the row is too narrow for that, the max keeps it right
  // after the badge instead of on top of it.
  const float x = std::max(ImGui::GetCursorScreenPos().x, row_left + inner_width - close_size.x);
  ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetCursorScreenPos().y));
  if (close_x_button().clicked) out.remove = true;
  return out;
}

void duration_row(float& duration_s, bool& changed) {
  sized_label("Show for", 10.0f, kMutedText);
  ImGui::SameLine();
  // The drag flag limits only what the user enters, so a stored value outside the range is pulled
  // in here first. That correction is written to the annotation but does not set `changed`; only a
  // drag or typed value does.
  duration_s = clamp_show_for(duration_s);
  ImGui::SetNextItemWidth(80.0f);
  if (ImGui::DragFloat("##show_for", &duration_s, 0.2f, kShowForMin, kShowForMax, "%.1f s",
                       ImGuiSliderFlags_AlwaysClamp))
    changed = true;
}

// One body serves both annotation types, and `if constexpr` picks the members that exist in just
// one of them. `is_note` must agree with A, because it chooses the colours and which delete
// request is filled.
template <class A>
void annotation_row(A& a, bool is_note, bool current, const std::vector<ReplayPlayer>& players,
                    const std::map<uint32_t, HeroAsset>& heroes, const BuildsCatalog* catalog,
                    const ReplayTimeline* timeline, const MinimapFrame& minimap, const TextureStore& textures,
                    AnnotationPanelRequests& out) {
  Rgba border = kDarkRedBorder, fill = kSecondaryFill;
  if (current && is_note) border = {225, 180, 52}, fill = premul(74, 52, 14, 225);
  if (current && !is_note) border = {66, 198, 232}, fill = premul(16, 48, 64, 215);
  // The widgets inside use fixed labels such as "##text" and "##show_for", so the annotation's id
  // is what keeps the rows' input states apart.
  ImGui::PushID(a.id.c_str());
  framed(PanelFrame{fill, border, 4.0f, 8.0f, 8.0f}, [&](float inner) {
    std::array<uint8_t, 4> note_colour{};
    if constexpr (std::is_same_v<A, TextNoteAnnotation>) note_colour = a.color_rgba;
    // Only the label uses the match clock. The jump requests carry the stored time_s, which is on
    // the same scale as current_time_s.
    const float clock = timeline ? match_clock_at(*timeline, a.time_s) : a.time_s;
    const RowHeader h = annotation_row_header(is_note, clock, note_colour, a.surface, inner);
    if (h.jump) out.jump = AnnotationJump{a.time_s, a.camera};
    // Records the id only. The caller is iterating over the vector this row lives in, so erasing
    // here would invalidate its loop.
    if (h.remove) (is_note ? out.delete_note : out.delete_drawing) = a.id;
    space(5.0f);
    // Exactly one of these four ends up set, by annotation type and surface. The preview draws
    // minimap annotations on the map and viewport ones in a screen-shaped inset.
    const DrawingAnnotation* md = nullptr;
    const DrawingAnnotation* vd = nullptr;
    const TextNoteAnnotation* mn = nullptr;
    const TextNoteAnnotation* vn = nullptr;
    std::string view_line;
    if constexpr (std::is_same_v<A, TextNoteAnnotation>) {
      (a.surface == AnnotationSurface::Minimap ? mn : vn) = &a;
      view_line = annotation_view_label(a.surface, {a.screen_pos}, a.camera, players, heroes, catalog, minimap.box);
    } else {
      (a.surface == AnnotationSurface::Minimap ? md : vd) = &a;
      view_line = drawing_view_line(a, players, heroes, catalog, minimap.box);
    }
    // The preview reads its width through CalcItemWidth. Without this push it could follow the
    // available region, which runs past the frame's inner margin.
    ImGui::PushItemWidth(inner);
    if (annotation_preview_thumbnail(a.id, a.surface, a.time_s, a.camera, timeline, minimap, textures, md, mn, vd, vn))
      out.jump = AnnotationJump{a.time_s, a.camera};
    space(4.0f);
    sized_label(view_line, 10.0f, kPaleText);
    space(3.0f);
    ImGui::SetNextItemWidth(inner);
    std::string* text = nullptr;
    if constexpr (std::is_same_v<A, TextNoteAnnotation>) text = &a.text;
    else text = &a.label;
    // Edits the annotation's own string, so each frame in which the text changes reports a change.
    if (ImGui::InputText("##text", text)) out.changed = true;
    space(2.0f);
    duration_row(a.duration_s, out.changed);
    ImGui::PopItemWidth();
  });
  ImGui::PopID();
}

void empty_state() {
  framed(PanelFrame{kSecondaryFill, kDarkRedBorder, 7.0f, 12.0f, 9.0f}, [&](float inner) {
    sized_label("No annotations yet.", 12.5f, kWhite);
    space(4.0f);
    constexpr std::string_view hint =
        "Use Pencil (P) or Text (T) directly on the 3D scene OR on the Minimap. Each saved drawing or note appears "
        "here with a location preview and jumps back to its timestamp & camera when clicked.";
    wrapped_label(hint, 11.0f, kMutedText, inner);
  });
}

}  // namespace

void annotations_file_notice(std::string_view text) {
  framed(PanelFrame{premul(74, 52, 14, 225), Rgba{225, 180, 52}, 4.0f, 8.0f, 7.0f},
         [&](float inner) { wrapped_label(text, 11.0f, kPaleText, inner); });
  space(6.0f);
}

std::optional<uint8_t> side_panel_tab_strip(ReplayViewState& view, size_t annotation_count,
                                            const std::vector<ReplayPlayer>& players,
                                            const std::map<uint32_t, HeroAsset>& heroes, const BuildsCatalog* catalog) {
  std::optional<uint8_t> close;
  constexpr float kGap = 4.0f;
  // The same gap is used between rows, so wrapped tabs sit as far apart vertically as
  // horizontally. The matching pop has to run before the return.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kGap, kGap));
  const float right_edge = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  const std::string drawings = drawings_tab_label(annotation_count) + "##tab_drawings";
  // Anything other than 1 or 2 counts as the Drawings tab, so an unexpected value still leaves a
  // tab highlighted.
  const bool drawings_active = view.side_tab != 1 && view.side_tab != 2;
  if (tab_button(drawings.c_str(), drawings_active, kWhite)) view.side_tab = 0;
  // Only used for measuring, so the colours stay empty; the size has to match the 11 points of
  // tab_button or the wrapping would be off.
  ButtonStyle probe{11.0f, {}, {}, {}};
  flow_item(false, styled_button_size("Stats##tab_stats", probe).x, kGap, right_edge);
  if (tab_button("Stats##tab_stats", view.side_tab == 1, kGold)) view.side_tab = 1;
  const std::vector<uint8_t> tabs = view.hero_tabs;
  for (const uint8_t slot : tabs) {
    const bool selected = view.side_tab == 2 && view.side_tab_slot == slot;
    const ChipResult r = hero_tab_chip(slot, slot_hero_name(players, slot, heroes, catalog), selected, kGap, right_edge, false);
    if (r.select) {
      view.side_tab = 2;
      view.side_tab_slot = slot;
    }
    // The tab stays open for the rest of this frame; the host passes the returned slot to
    // apply_close_request.
    if (r.close) close = slot;
  }
  ImGui::PopStyleVar();
  return close;
}

// Takes the lists by mutable reference because the rows edit them directly, while `out` is shared
// by all rows and gathers their requests.
AnnotationPanelRequests annotations_list_panel(bool& show_drawings, float t, std::vector<DrawingAnnotation>& drawings,
                                               std::vector<TextNoteAnnotation>& notes,
                                               const std::vector<ReplayPlayer>& players,
                                               const std::map<uint32_t, HeroAsset>& heroes, const BuildsCatalog* catalog,
                                               const ReplayTimeline* timeline, const MinimapFrame& minimap,
                                               const TextureStore& textures) {
  AnnotationPanelRequests out;
  if (!notes.empty()) {
    sized_label(fmt::format("TEXT NOTES ({})", notes.size()), 10.5f, kGold);
    space(4.0f);
    for (TextNoteAnnotation& n : notes) {
      annotation_row(n, true, note_row_current(n, t), players, heroes, catalog, timeline, minimap, textures, out);
      space(5.0f);
    }
    space(6.0f);
  }
  // The header row: label, eye switch, "Hidden".
  sized_label(fmt::format("DRAWINGS ({})", drawings.size()), 10.5f, show_drawings ? kCyan : kMutedText);
  ImGui::SameLine();
  // Runs before the drawing rows, so a click already affects the "Hidden" label and their
  // highlights in this frame. Hidden drawings stay listed and editable; they only lose the
  // highlight.
  eye_switch(show_drawings);
  if (!show_drawings) {
    ImGui::SameLine();
    sized_label("Hidden", 10.0f, kMutedText);
  }
  space(4.0f);
  // Checked after the header, so the eye switch is available even with nothing to list.
  if (notes.empty() && drawings.empty()) {
    empty_state();
    return out;
  }
  for (DrawingAnnotation& d : drawings) {
    annotation_row(d, false, drawing_row_current(d, t, show_drawings), players, heroes, catalog, timeline, minimap,
                   textures, out);
    space(5.0f);
  }
  return out;
}

}  // namespace vv::ui
