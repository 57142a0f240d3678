/*
 * Places the orbiting camera and passes new settings, meshes and stages to the viewport under its
 * lock. Deposits only fill pending slots, and a newer one replaces whatever still waits there.
 */
#include "src/studio/studio_viewport.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vv {

std::array<float, 3> studio_eye(const StudioViewParams& view) {
  constexpr float kRad = 0.017453292f;
  const float y = view.yaw_deg * kRad, p = view.pitch_deg * kRad;
  // The minimum distance keeps the eye from landing on the target, which would leave no view
  // direction.
  const float d = std::max(view.distance, 0.4f);
  return {view.target[0] + d * std::cos(p) * std::sin(y), view.target[1] + d * std::sin(p),
          view.target[2] + d * std::cos(p) * std::cos(y)};
}

bool viewport_broken(StudioViewport& viewport) {
  std::lock_guard guard(viewport.lock);
  return viewport.broken;
}

void set_studio_view(StudioViewport& viewport, const StudioViewParams& view, const StudioLightParams& lights) {
  with_viewport_locked(viewport, [&](StudioViewport& v) {
    v.orbit_view = view;
    v.light_params = lights;
  });
}

void deposit_hero_meshes(StudioViewport& viewport, std::vector<StudioMesh> meshes) {
  // Declared outside the locked call so that replaced meshes are freed after it returns. A waiting
  // pose is discarded too, so it cannot be paired with the new meshes.
  std::optional<std::vector<StudioMesh>> dropped, dropped_pose;
  with_viewport_locked(viewport, [&](StudioViewport& v) {
    dropped = std::exchange(v.pending_hero_meshes, std::move(meshes));
    dropped_pose = std::exchange(v.pending_hero_pose, std::nullopt);
  });
}

void deposit_hero_pose(StudioViewport& viewport, std::vector<StudioMesh> meshes) {
  std::optional<std::vector<StudioMesh>> dropped;
  with_viewport_locked(viewport, [&](StudioViewport& v) { dropped = std::exchange(v.pending_hero_pose, std::move(meshes)); });
}

void deposit_stage(StudioViewport& viewport, std::unique_ptr<StageChunk> stage) {
  std::unique_ptr<StageChunk> dropped;
  with_viewport_locked(viewport, [&](StudioViewport& v) { dropped = std::exchange(v.pending_stage, std::move(stage)); });
}

}  // namespace vv
