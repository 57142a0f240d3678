#pragma once
// One frame of the studio viewport inside the GUI's paint: the background (shadow, sky, stage
// or floor plate, blur, vignette) at a capped resolution, then the hero at full resolution on
// top, and the GUI renderer's state restored.
#include "src/replays/viewport/paint_info.h"
#include "src/studio/studio_viewport.h"

namespace vv {

// The viewport is locked by the caller.
void render_studio_viewport(StudioViewport& viewport, const PaintInfo& info);

// The paint callback's body: locks the viewport and renders it unless it is broken; an exception
// marks it broken.
void paint_studio_viewport(StudioViewport& viewport, const PaintInfo& info);

}  // namespace vv
