#pragma once
// The replay state dump of the command line: the timeline sampled at requested times.
#include <string>
#include <vector>

#include "src/core/result.h"
#include "src/replays/analytics/replay_timeline.h"

namespace vv {


struct ReplayStateDump {
  std::vector<float> times;
};

ReplayStateDump dump_replay_state(const ReplayTimeline& timeline, const std::vector<float>& times);
Result<std::string> write_replay_state_json(const ReplayStateDump& dump);

}  // namespace vv
