#pragma once
// The preview picture and the saved-view label of an annotation row. A viewport annotation
// with a stored screenshot ("ann_thumb_{id}") shows it stretched; otherwise a map picture
// framed around the annotation's points and camera, with the match state at its time.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/records/assets.h"
#include "src/replays/analytics/match_state_at.h"
#include "src/replays/analytics/minimap_frame.h"
#include "src/replays/analytics/replay_timeline.h"
#include "src/replays/annotations/annotation_records.h"
#include "src/replays/viewport/projection.h"
#include "src/ui/components/widgets.h"
#include "src/ui/replays/minimap/minimap_painters.h"

namespace vv {

// "Minimap overlay", "Minimap ({x}m, {z}m)" from the mean point on the minimap box, "Free Cam
// ({x}m, {z}m)" from the eye, or "3rd POV · {hero}"; whole metres, halves to even.
std::string annotation_view_label(AnnotationSurface surface, const std::vector<std::array<float, 2>>& points,
                                  const CameraBookmark& camera, const std::vector<ReplayPlayer>& players,
                                  const std::map<uint32_t, HeroAsset>& heroes, const BuildsCatalog* catalog,
                                  const TimelineBox& minimap);

// The square part of the map a preview shows: side w, from (u_start, v_start).
struct PreviewWindow {
  float w = 1.0f;
  float u_start = 0.0f;
  float v_start = 0.0f;
  bool operator==(const PreviewWindow&) const = default;
};
// Framed around the points (clamped to 0..1, NaN left out): side max(span × 1.8, 0.42) up to
// 1, centred and shifted inside the map; the whole map without points.
PreviewWindow preview_window(const std::vector<std::array<float, 2>>& points);

// Where the saved camera stands on the map: the free eye (centre when not finite) or the
// followed hero in the match state (none when the state has no such hero); heading from yaw,
// half-angle 0.72 rad.
std::optional<CameraMarker> preview_camera_marker(const CameraBookmark& camera, const MinimapState& state,
                                                  const TimelineBox& minimap);

// The preview's rectangles: R (the row's area), the map square Q centred in it, the full map M
// placed so the window fills Q, and the marker scale.
struct PreviewGeometry {
  ScreenRect area, square, map;
  float scale = 1.0f;
  float marker_scale = 1.0f;
};
PreviewGeometry preview_geometry(const ScreenRect& area, const PreviewWindow& window);

}  // namespace vv

namespace vv::ui {

// Places and draws the preview below the row header, on the open replay's minimap frame; true
// when clicked this frame. Exactly one of the four annotation slots is given, the one of its
// kind and surface.
bool annotation_preview_thumbnail(const std::string& id, AnnotationSurface surface, float time_s,
                                  const CameraBookmark& camera, const ReplayTimeline* timeline,
                                  const MinimapFrame& minimap, const TextureStore& textures, const DrawingAnnotation* minimap_drawing,
                                  const TextNoteAnnotation* minimap_note, const DrawingAnnotation* viewport_drawing,
                                  const TextNoteAnnotation* viewport_note);

}  // namespace vv::ui
