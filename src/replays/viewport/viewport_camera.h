#pragma once
// The camera of a viewport scene: over the followed hero's shoulder, or the free eye.
#include <cstdint>
#include <optional>

#include "src/replays/viewport/viewport_scene.h"

namespace vv {

struct ViewportCamera {
  Vec3f eye{};
  Vec3f target{};
  std::optional<uint8_t> hidden_slot;  // always empty here
};

// (sin Y cos P, sin P, -cos Y cos P): yaw 0 looks along -z, yaw 90 along +x.
Vec3f forward_vector(float yaw_deg, float pitch_deg);

ViewportCamera compute_viewport_camera(const ReplayViewportScene& scene);

}  // namespace vv
