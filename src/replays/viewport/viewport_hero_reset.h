#pragma once
// The result pump's reset of the renderer's per-slot hero motion when a replay opens.
#include "src/replays/viewport/renderer_state.h"

namespace vv {

// Under the lock: every slot's motion state back to its initial value and every pose key emptied,
// so the new replay's heroes are posed afresh without cross-fades. Nothing for a poisoned state.
void reset_viewport_hero_motion(const ViewportRenderer& renderer);

}  // namespace vv
