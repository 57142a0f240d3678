#pragma once
// Frame step 9 of the paint: the heroes' poses, bone palettes and bone textures, and the per-slot
// results (pose matrix, in-view flag, bone texture) the shadow and lit passes read.
#include "src/replays/viewport/frame_view.h"
#include "src/replays/viewport/renderer_state.h"
#include "src/replays/viewport/viewport_scene.h"

namespace vv {

void pose_viewport_heroes(ViewportRendererState& s, const ReplayViewportScene& scene, const FrameView& view);

}  // namespace vv
