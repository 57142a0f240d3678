#pragma once
// The pass after the last tick: final player slots, remapped records, resolved item events,
// sorted and filtered lists, post-match totals, the damage series and the duration.
#include "src/replays/analytics/replay_timeline.h"
#include "src/replays/parser/replay_parse_state.h"

namespace vv {

// Moves the state's lists into the finished timeline (header fields the driver sets stay).
ReplayTimeline finish_replay_timeline(ReplayParseState& state);

// An ability cast is kept only inside the map's box.
bool cast_inside_map(const TimelineVec3& position);

}  // namespace vv
