#pragma once
// The frame's ability objects as draw items: placed objects (tumbling, standing, hopping or
// pitched by kind) and casts in flight (thrown kinds grow at their target, others fly on an arc
// or a line; a landed kind-1 cast leaves four kind-2 pieces on a growing ring). A cast near a
// placed object of the same kind adds nothing: the placed one is drawn instead.
#include <cstdint>
#include <vector>

#include "src/core/mat4.h"
#include "src/replays/viewport/viewport_scene.h"

namespace vv {

struct AbilityDrawItem {
  Mat4 model = kIdentityMat4;
  Vec3f position{};  // culling centre
  uint8_t kind = 0;
  uint8_t team = 0;
  float radius = 0.0f;
};

// Placed objects first, then casts, each in list order; kind 0 and kinds above 26 add nothing.
std::vector<AbilityDrawItem> build_ability_draw_items(const ReplayViewportScene& scene);

}  // namespace vv
