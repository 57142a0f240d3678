#pragma once
// Per-team totals of a match view. No GUI code.
#include <cstdint>
#include <optional>
#include <string>

#include "src/log_watcher/log_watcher_state.h"

namespace vv {

// Made for one live revision.
struct TeamSummary {
  uint64_t live_revision = 0;
  std::optional<std::string> region_label;
};

// The totals of both teams of `state`. For now it carries the revision only: the totals come
// with the match panel, and the caller adds the region label.
TeamSummary summarize_match_teams(const LogWatcherState& state, uint64_t revision);

}  // namespace vv
