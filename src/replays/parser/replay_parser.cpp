#include "src/replays/parser/replay_parser.h"

namespace vv {

Result<ReplayTimeline> parse_replay(const std::filesystem::path&, const std::filesystem::path&,
                                    std::optional<uint64_t>, const ReplayProgressSink*) {
  return fail("the replay parser is not built yet");
}

}  // namespace vv
