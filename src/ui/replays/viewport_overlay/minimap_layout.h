#pragma once
// Where the minimap panel, its header, toggles, expand button and map square go inside the 3D
// viewport, and the scale of its markers.
#include <optional>

#include "src/replays/viewport/projection.h"

namespace vv {

struct MinimapLayout {
  std::optional<ScreenRect> obj_toggle;
  std::optional<ScreenRect> min_toggle;
  ScreenRect panel;
  ScreenRect header;
  ScreenRect map;
  ScreenRect expand_button;
  float marker_scale = 1.0f;
};

// The panel 10 points from the bottom-right corner of `avail`.
MinimapLayout minimap_layout(const ScreenRect& avail, bool expanded);
// The map side of a layout.
inline float minimap_side(const MinimapLayout& l) { return l.map.width(); }

}  // namespace vv
