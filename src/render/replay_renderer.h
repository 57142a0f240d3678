#pragma once
// The 3D replay viewport's frame. The first paint sets the renderer up (six programs, white
// texture, 1024² shadow map, sky quad, effects buffers, ground plane, hero figure, placeholder
// models); each paint then times the frame, uploads what arrived, derives the camera and light,
// poses the heroes, draws the shadow casters into the depth map, then the sky, the opaque map,
// heroes, units and objects, the translucent meshes and the additive effects into the
// framebuffer bound when it began, and leaves the GL state as the GUI expects it. Set-up needs an OpenGL 3.3 core context. Any set-up failure,
// GL error or exception becomes `setup_error` and the viewport draws nothing from then on, while
// the rest of the window works on.
#include <functional>

#include "src/replays/viewport/paint_info.h"
#include "src/replays/viewport/renderer_state.h"

namespace vv {

struct ReplayRendererOptions {
  // Tests only: the lit vertex shader does not compile.
  bool break_lit_shader = false;
  // Tests only: the shadow framebuffer is treated as incomplete, so the frame has no shadows.
  bool no_shadow_map = false;
};

// One frame with the state locked by the caller.
void render_replay_viewport(ViewportRendererState& state, const PaintInfo& info,
                            const ReplayRendererOptions& options = {});

// render_replay_viewport, with an escaping exception stored as "Replay renderer failed: {}".
void replay_viewport_paint(ViewportRendererState& state, const PaintInfo& info,
                           const ReplayRendererOptions& options = {});

// The paint to install in ViewportRendererState::paint.
std::function<void(ViewportRendererState&, const PaintInfo&)> make_replay_viewport_paint(
    ReplayRendererOptions options = {});

}  // namespace vv
