#pragma once
// The game's Steam app id.
#include <cstdint>

namespace vv {

inline constexpr uint32_t kDeadlockAppId = 1422450;

}  // namespace vv
