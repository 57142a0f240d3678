#pragma once
// The pictures the live match view draws, as lists the window asks for.
#include <vector>

#include "src/ui/components/texture_requests.h"
#include "src/ui/live_match/live_match_state.h"

namespace vv {

// The live roster's items, then the held match's items, then the live roster's heroes.
std::vector<PictureWant> roster_pictures(const LiveMatchState& live);
// Per roster player's statistics: the current badge, the present peak badges, then the heroes of
// the per-hero and match lists.
std::vector<PictureWant> roster_stats_pictures(const LiveMatchState& live);

}  // namespace vv
