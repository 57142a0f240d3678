#include "src/replays/parser/dump_loader.h"

namespace vv {

Result<std::unique_ptr<ReplayTimeline>> load_replay_for_dump(const std::filesystem::path&,
                                                            const std::filesystem::path&) {
  return fail("the replay parser is not built yet");
}

}  // namespace vv
