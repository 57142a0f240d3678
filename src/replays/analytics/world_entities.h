#pragma once
// The units on the map at a time t, blended between the two unit frames around it.
#include <vector>

#include "src/replays/analytics/replay_timeline.h"

namespace vv {

std::vector<TimelineUnit> sample_world_entities_at(const ReplayTimeline& timeline, float t);

}  // namespace vv
