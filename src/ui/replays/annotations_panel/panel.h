#pragma once
// The side panel's tab strip and its Drawings tab: the list of the open replay's notes and
// drawings with time buttons, surface tags, previews, view labels, text fields, durations and
// delete buttons, and the eye switch. The panels return requests; the host applies them after
// drawing (apply_close_request, apply_annotation_requests).
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/records/assets.h"
#include "src/replays/analytics/replay_timeline.h"
#include "src/ui/components/colors.h"
#include "src/ui/components/widgets.h"
#include "src/ui/replays/model/replays_screen_model.h"

namespace vv {

// The twelve player-slot colours, entry slot mod 12.
ui::Rgba slot_palette(uint8_t slot);

// "Drawings" with no annotations, else "Drawings ({count})".
std::string drawings_tab_label(size_t count);
// Minutes and two-digit seconds of floor(time_s) as u32: 125.7 → "2:05", 3600 → "60:00";
// negative or NaN → "0:00".
std::string annotation_time_text(float time_s);
// time_s ≤ t ≤ time_s + duration_s; a drawing only while drawings are shown.
bool note_row_current(const TextNoteAnnotation& note, float t);
bool drawing_row_current(const DrawingAnnotation& drawing, float t, bool drawings_shown);
// The "Show for" field's range.
inline constexpr float kShowForMin = 1.5f, kShowForMax = 30.0f;
float clamp_show_for(float seconds);

// Every point of every stroke, stroke after stroke.
std::vector<std::array<float, 2>> drawing_points(const DrawingAnnotation& drawing);
// "{view label} · {n} stroke(s)".
std::string drawing_view_line(const DrawingAnnotation& drawing, const std::vector<ReplayPlayer>& players,
                              const std::map<uint32_t, HeroAsset>& heroes, const BuildsCatalog* catalog,
                              const TimelineBox& minimap);

// What the Drawings tab asks of its host for one frame; the last row to ask wins.
struct AnnotationJump {
  float time_s = 0.0f;
  CameraBookmark camera;
  bool operator==(const AnnotationJump&) const = default;
};
struct AnnotationPanelRequests {
  std::optional<AnnotationJump> jump;
  std::optional<std::string> delete_note;
  std::optional<std::string> delete_drawing;
  bool changed = false;
};

// Removes every occurrence of the slot from the hero tabs; when its tab was showing, the last
// remaining hero tab shows, else Stats.
void apply_close_request(ReplayViewState& view, uint8_t slot);
// In order: the jump (time clamped to the open replay, camera through apply_camera_bookmark),
// the note deletion, the drawing deletion, then one SaveAnnotations when anything changed.
void apply_annotation_requests(ReplayViewState& view, const AnnotationPanelRequests& requests, ReplayActions& actions);

}  // namespace vv

namespace vv::ui {

// "Drawings", "Stats" and one chip per open hero tab; switches the tab itself and returns the
// slot whose close control was clicked.
std::optional<uint8_t> side_panel_tab_strip(ReplayViewState& view, size_t annotation_count,
                                            const std::vector<ReplayPlayer>& players,
                                            const std::map<uint32_t, HeroAsset>& heroes, const BuildsCatalog* catalog);

// A notes file that opened damaged: what was kept and where the file went, in a framed card
// above the Drawings tab's list.
void annotations_file_notice(std::string_view text);

// The Drawings tab's content: notes, the drawings header with the eye switch, drawing rows or
// the empty state.
AnnotationPanelRequests annotations_list_panel(bool& show_drawings, float current_time_s,
                                               std::vector<DrawingAnnotation>& drawings,
                                               std::vector<TextNoteAnnotation>& notes,
                                               const std::vector<ReplayPlayer>& players,
                                               const std::map<uint32_t, HeroAsset>& heroes, const BuildsCatalog* catalog,
                                               const ReplayTimeline* timeline, const MinimapFrame& minimap,
                                               const TextureStore& textures);

}  // namespace vv::ui
