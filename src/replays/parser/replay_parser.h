#pragma once
// Turns a demo file into a finished ReplayTimeline.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "src/core/result.h"
#include "src/replays/analytics/replay_timeline.h"

namespace vv {

// Where a long replay job reports how far it got; whoever runs it adapts this to its events.
class ReplayProgressSink {
 public:
  virtual ~ReplayProgressSink() = default;
  virtual void report(float fraction, std::string_view text) const = 0;
};

// Players whose steam_id equals `local_steam_id` are marked as the local player.
Result<ReplayTimeline> parse_replay(const std::filesystem::path& dem_path, const std::filesystem::path& data_dir,
                                    std::optional<uint64_t> local_steam_id, const ReplayProgressSink* progress);

}  // namespace vv
