#pragma once
// micro_match: 12 s at 64 ticks (ticks 0-767, one Snappy packet each, then a stop) on dl_midtown.
//   Game rules (entity 40): start time 2.0; game state 2, then 8 from tick 710.
//   Teams: 41 (team 2), 42 (team 3). Controllers 1-4 and their pawns 11-14:
//   Ash (team 3, hero 13), Birch (2, 6), Cedar (2, 1), Dune (3, 27); accounts 101-104;
//   every controller's m_nTickBase is the tick.
#include <cstdint>

#include "src/core/result.h"
#include "tests/support/synth_demo/synth_demo.h"

namespace vv::synth {

inline constexpr int32_t kMicroMatchTicks = 768;
inline constexpr float kMicroMatchSeconds = 12.0f;
inline constexpr int32_t kMicroMatchEndTick = 710;

vv::Result<Scenario> build_micro_match(uint64_t seed);

}  // namespace vv::synth
