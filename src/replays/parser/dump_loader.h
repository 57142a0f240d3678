#pragma once
#include <filesystem>
#include <memory>

#include "src/core/result.h"
#include "src/replays/analytics/state_dump.h"

namespace vv {

// Loads (or reads from its cache) the replay timeline of a demo for the command-line dump.
Result<std::unique_ptr<ReplayTimeline>> load_replay_for_dump(const std::filesystem::path& dem_path,
                                                            const std::filesystem::path& data_dir);

}  // namespace vv
