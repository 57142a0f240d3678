#pragma once
// The lit pass after the map: heroes that are not skinned (their model with the team rim, or the
// tinted figure), then lane units, world props and soul orbs (while units are shown) and ability
// objects (while casts are shown), then the skinned heroes. Blend-mode meshes are not drawn
// here: their objects are collected for the blend pass. `drawn_bodies` answers the slots whose
// body was drawn.
#include <array>
#include <span>

#include "src/render/lit_drawing.h"
#include "src/replays/viewport/ability_items.h"
#include "src/replays/viewport/frame_view.h"
#include "src/replays/viewport/object_rules.h"
#include "src/replays/viewport/renderer_state.h"
#include "src/replays/viewport/viewport_scene.h"

namespace vv {

void draw_opaque_heroes_units_objects(const ViewportRendererState& state, const ReplayViewportScene& scene,
                                      const FrameView& view, bool shadow_pass_ran,
                                      std::span<const AbilityDrawItem> ability_items, FrameBlendItems& blend_items,
                                      FrameCounters& counters, std::array<bool, 12>& drawn_bodies);

}  // namespace vv
