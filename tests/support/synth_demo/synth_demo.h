#pragma once
// Deterministic synthetic demos for tests and benchmarks, built on the demo test kit.
//   minimal: header, send tables, class info, a signon packet, sync tick, stop, file info.
//   small:   about 10 s at 64 ticks with creates, updates, leaves, deletes, string tables, a
//            full packet, user messages and a legacy game event; with what playing it yields.
//   stress:  30 minutes at 64 ticks, one Snappy packet per tick opened by a net_Tick of the
//            server's tick (the players' tick bases say the same), a full packet every 60 s, in
//            micro_match's serializer layout: 12 heroes, 96 troopers and 48 orbs (72 entity
//            updates and about 246 field values per tick), game state 2, and five game messages
//            per tick naming the heroes (two hits, a shot, a particle made or released, an
//            ability used); its "userinfo" values are player-info messages.
//   micro_match: 12 s of a four-player match under the game's serializer layout (micro_match.h).
#include <cstdint>
#include <string_view>

#include "src/core/result.h"
#include "tests/support/synth_demo/scenario.h"

namespace vv::synth {

// "minimal", "small", "stress", "busy", "micro_match" or "micro_match_neutrals" (micro_match.h);
// anything else fails with "unknown scenario {name}".
vv::Result<Scenario> build_scenario(std::string_view name, uint64_t seed = 1);

// The stress scenario cut to `seconds` of match time ("stress" is 1800).
Scenario build_stress_scenario(uint64_t seed, int32_t seconds);
// The busy scenario, a late game of the same layout, cut likewise ("busy" is 1800): 115 NPCs
// moving every tick and eight projectiles in flight, about 147 entity updates and 348 field
// values per tick.
Scenario build_busy_scenario(uint64_t seed, int32_t seconds);

// In "stress", ticks that carry only entity updates and user messages (no creates, deletes,
// string-table changes or full packets): every tick except the first of each second.
bool stress_update_only_tick(int32_t tick);

}  // namespace vv::synth
