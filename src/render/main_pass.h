#pragma once
// The main pass into the GUI's framebuffer: its GL state and the sky behind everything, then the
// opaque map (ground grid before any map geometry, overview, wanted tiles, ziplines, ropes).
#include <cstdint>

#include "src/render/lit_drawing.h"
#include "src/replays/viewport/frame_view.h"
#include "src/replays/viewport/map_pass_plan.h"
#include "src/replays/viewport/paint_info.h"
#include "src/replays/viewport/renderer_state.h"

namespace vv {

struct MainPassTarget {
  uint32_t framebuffer = 0;  // bound when the paint began
  GlPixelRect viewport;
  GlPixelRect clip;
};

// Binds the framebuffer, viewport and scissor, clears depth inside the clip, draws the sky (the
// map's image or the gradient), enables the depth test and sets lines for a wireframe map.
void begin_main_pass_with_sky(const ViewportRendererState& state, const FrameView& view,
                              const MainPassTarget& target);

// The map layers, textures and grid of the state, for the map pass plans.
MapPassInput map_pass_input(const ViewportRendererState& state);
// The lit draw of one planned map mesh.
LitDraw map_item_draw(const MapDrawItem& item);

// The opaque map with the lit program; filled polygons again afterwards.
void draw_opaque_map(const ViewportRendererState& state, const FrameView& view, bool shadow_pass_ran,
                     FrameCounters& counters);

}  // namespace vv
