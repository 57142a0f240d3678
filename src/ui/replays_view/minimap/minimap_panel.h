#pragma once
// The minimap panel in the viewport's corner: its frame, the OBJ/MIN toggles, the expand button,
// the map picture, the camera marker's figures and the minimap's strokes.
#include <array>

#include "src/platform/gui_context.h"
#include "src/replays/viewport/projection.h"
#include "src/ui/components/colors.h"
#include "src/ui/components/widgets.h"
#include "src/ui/replays_view/view_state.h"

namespace vv {

// An active toggle's outline as premultiplied bytes: the accent × 0.85, alpha 217.
ui::Rgba toggle_outline_bytes(ui::Rgba accent);
// A minimap stroke's width for marker scale s: min(6, max(1.6, width × min(0.9, max(0.45, 0.55·s)))).
float minimap_stroke_width(float width, float marker_scale);

struct CameraMarker {
  std::array<float, 2> uv{0.5f, 0.5f};
  std::array<float, 2> dir{0.0f, -1.0f};
  float half_angle = 0.0f;  // radians
};
// The camera's place, heading and half field of view on the map for a viewport of w × h.
CameraMarker camera_marker(const Vec3f& eye, const Vec3f& target, float fov_deg, float w, float h);

}  // namespace vv

namespace vv::ui {

// Draws the panel inside `avail` (the viewport) and takes its clicks.
void minimap_panel(platform::GuiContext& gui, ReplayViewState& view, const ScreenRect& avail,
                   const TextureStore& textures);

}  // namespace vv::ui
