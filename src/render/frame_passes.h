#pragma once
// The frame's passes around the lit ones: the shadow pass into the depth map before the main pass,
// the blend pass over the finished opaque image, the additive effects pass, and the GL state every
// paint leaves behind.
#include "src/render/lit_drawing.h"
#include "src/replays/viewport/frame_view.h"
#include "src/replays/viewport/object_rules.h"
#include "src/replays/viewport/paint_info.h"
#include "src/replays/viewport/renderer_state.h"
#include "src/replays/viewport/viewport_scene.h"

namespace vv {

// Draws the casters around the focus into the depth map; false (nothing done) without a shadow
// framebuffer. The shadow framebuffer stays bound.
bool draw_shadow_pass(const ViewportRendererState& state, const ReplayViewportScene& scene, const FrameView& view,
                      FrameCounters& counters);

// Every blend-mode mesh after the opaque ones, by family (map, units, props, orbs, ability objects,
// skinned heroes), blended over the image with depth writes off; depth writes on and blending off
// afterwards.
void draw_blend_pass(const ViewportRendererState& state, const ReplayViewportScene& scene, const FrameView& view,
                     bool shadow_pass_ran, const FrameBlendItems& items, FrameCounters& counters);

// Builds the frame's effects list in the state and draws it in one additive call.
void draw_effects_pass(ViewportRendererState& state, const ReplayViewportScene& scene, const FrameView& view,
                       FrameCounters& counters);

// Blending on (source alpha, one minus source alpha), depth test and culling off, filled polygons,
// depth writes on, vertex array 0, program 0, the scissor on the clip rectangle.
void finish_frame_gl_state(const GlPixelRect& clip);

}  // namespace vv
