/*
 * Resets hero posing under the renderer's lock, which also covers reading `poisoned`.
 */
#include "src/replays/viewport/viewport_hero_reset.h"

namespace vv {

void reset_viewport_hero_motion(const ViewportRenderer& renderer) {
  if (!renderer) return;
  std::lock_guard lock(renderer->mutex);
  if (!renderer->poisoned) reset_hero_motion(renderer->hero_posing);
}

}  // namespace vv
