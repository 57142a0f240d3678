#include "src/replays/analytics/state_dump.h"

namespace vv {

ReplayStateDump dump_replay_state(const ReplayTimeline&, const std::vector<float>& times) {
  return ReplayStateDump{times};
}

Result<std::string> write_replay_state_json(const ReplayStateDump&) {
  return fail("the replay state dump is not built yet");
}

}  // namespace vv
