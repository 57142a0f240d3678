#pragma once
// The minimap panel in the viewport's corner: its frame, the OBJ/MIN toggles, the expand button,
// the map picture or schematic, lane routes, the camera cone, markers, its own Pencil, Text and
// Eraser, strokes and note pins. The rules are plain functions; minimap_panel is the GUI.
#include <array>
#include <map>
#include <vector>

#include "src/builds/catalog/catalog_records.h"
#include "src/platform/gui_context.h"
#include "src/records/assets.h"
#include "src/replays/annotations/editing.h"
#include "src/replays/viewport/projection.h"
#include "src/replays/viewport/viewport_scene.h"
#include "src/ui/components/colors.h"
#include "src/ui/components/widgets.h"
#include "src/ui/replays/viewport_overlay/minimap_layout.h"
#include "src/ui/replays/minimap/minimap_markers.h"
#include "src/ui/replays/minimap/minimap_painters.h"
#include "src/ui/replays/model/replays_screen_model.h"
#include "src/ui/replays/painter/painter.h"
#include "src/ui/replays/model/view_state.h"

namespace vv {

// An active toggle's outline as premultiplied bytes: the accent × 0.85, alpha 217.
ui::Rgba toggle_outline_bytes(ui::Rgba accent);
// A minimap stroke's width for marker scale s: min(6, max(1.6, width × min(0.9, max(0.45, 0.55·s)))).
float minimap_stroke_width(float width, float marker_scale);

// The camera's place in the minimap box, heading and half field of view on the map for a
// viewport of w × h.
CameraMarker camera_marker(const TimelineBox& minimap, const Vec3f& eye, const Vec3f& target, float fov_deg, float w,
                           float h);

// Pencil on the map: a drag starts, moves (samples under 2 points apart dropped) and ends.
void minimap_pencil_start(ReplayViewState& view, const ScreenRect& map, std::array<float, 2> pointer);
void minimap_pencil_move(ReplayViewState& view, const ScreenRect& map, std::array<float, 2> pointer);
void minimap_pencil_end(ReplayViewState& view, ReplayActions& actions, const MicrosClock& clock = system_micros);
// Text: a click opens the note editor for a new minimap note.
void minimap_text_click(ReplayViewState& view, const ScreenRect& map, std::array<float, 2> pointer);
// Eraser: a minimap note pin within 22 points, else a minimap drawing with a point within 14.
void minimap_eraser_click(ReplayViewState& view, const ScreenRect& map, std::array<float, 2> pointer,
                          ReplayActions& actions);

// What the map square shows besides the view state.
struct MinimapScene {
  MinimapState state;
  CameraMarker camera;
  const std::map<uint32_t, HeroAsset>* hero_names = nullptr;
  const BuildsCatalog* catalog = nullptr;
  const std::vector<ReplayPlayer>* players = nullptr;
  const ui::TextureStore* textures = nullptr;
  std::string_view map_name;  // the open replay's
};
// Steps of the map square: the map's picture (or, while it is not there, its schematic) when the
// view's minimap frame has one, else a plain box named after the map; routes, camera, markers,
// drawings, the stroke in progress, note pins and the frame. Returns the markers' hover regions.
std::vector<MarkerRegion> paint_minimap_map(ui::Painter& painter, const ReplayViewState& view,
                                            const MinimapLayout& layout, const MinimapScene& scene);

}  // namespace vv

namespace vv::ui {

// One header toggle; true when clicked this frame.
bool minimap_toggle_button(Painter& painter, const ScreenRect& rect, const char* id, const char* label, bool active,
                           Rgba accent, const char* hover_text);

// Draws the panel inside `avail` (the viewport) and takes its clicks. `frame` is this frame's
// scene with the view's current camera.
void minimap_panel(platform::GuiContext& gui, ReplayViewState& view, const ScreenRect& avail,
                   const ReplayTimeline& timeline, const ReplayViewportScene& frame,
                   const std::map<uint32_t, HeroAsset>& hero_names, const BuildsCatalog* catalog,
                   const TextureStore& textures, ReplayActions& actions);

}  // namespace vv::ui
