#pragma once
// The studio viewport painted inside the GUI: a draw-list callback over a rectangle that holds
// its own handle of the viewport until the frame's draw data has been rendered.
#include <imgui.h>

#include "src/studio/studio_viewport.h"

namespace vv::ui {

// Adds the paint of `viewport` over [min, max] (points) to the draw list, then a reset of the
// GUI renderer's state.
void studio_paint_callback(ImDrawList* draw_list, ImVec2 min, ImVec2 max, const StudioViewportHandle& viewport);

}  // namespace vv::ui
