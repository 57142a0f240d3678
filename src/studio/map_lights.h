#pragma once
// Per-frame light inputs beside the lighting block: the shadow map's light matrix, snapped to
// its texel grid, and the stage lights worth sending for the current camera.
//
//   Mat4 light = shadow_light_matrix(target, lighting.key_dir, 13.5f, 32.0f);
//   auto lights = choose_map_lights(stage_lights, eye, forward);   // at most 24, best first
#include <optional>
#include <span>
#include <vector>

#include "src/core/mat4.h"
#include "src/studio/stage/practical_lights.h"

namespace vv {

inline constexpr size_t kMaxMapLights = 24;
inline constexpr uint32_t kShadowMapSize = 2048;

// Orthographic projection x look-at from centre + d x distance (d the unit key direction) to the
// centre, half-extent `half_extent`, near 0.5, far 2 x distance + 4, GL depth -1..1; the world
// origin's light-space x and y are rounded to whole shadow texels.
Mat4 shadow_light_matrix(const Vec3f& centre, const Vec3f& key_dir, float half_extent, float distance);

// How much a light matters for the view (eye, unit forward): none when its sphere lies behind
// the camera or it is a spot behind the camera turned away from the view; may be 0.
std::optional<float> map_light_score(const studio::ExtractedMapLight& light, const Vec3f& eye, const Vec3f& forward);

// Up to 24 copies of the lights with a positive score, greedily: the best first, then each pick
// marked down by its closeness to the lights already picked (within 6.5 m, heights counting at
// 0.35; x 0.015 within 0.75 m).
std::vector<studio::ExtractedMapLight> choose_map_lights(std::span<const studio::ExtractedMapLight> lights,
                                                         const Vec3f& eye, const Vec3f& forward);

}  // namespace vv
