#pragma once
// The effects list of one frame: halos over the soul orbs (while units are shown), beams with a
// moving streak and an impact flare for the bullet tracers and the ability-cast geometry (while
// casts are shown), in that order, as a plain function of the scene, the eye and the time.
#include <cstddef>
#include <vector>

#include "src/core/mat4.h"
#include "src/replays/viewport/viewport_scene.h"

namespace vv {

// The most vertices one frame uploads; a piece that would pass it is left out with all after it.
inline constexpr size_t kMaxEffectVertices = 262'144;

// Whether the scene has anything for the effects pass to build.
bool scene_has_effects(const ReplayViewportScene& scene);

// Clears `out` (keeping its capacity) and fills it with the frame's effect vertices.
void build_frame_effects(std::vector<float>& out, const ReplayViewportScene& scene, const Vec3f& eye);

}  // namespace vv
