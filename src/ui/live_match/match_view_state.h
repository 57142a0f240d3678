#pragma once
// The match view's state: per-team totals and the finished match held on screen.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "src/log_watcher/log_watcher_state.h"
#include "src/ui/live_match/team_summary.h"

namespace vv {

// The last finished match, kept on screen for `hold` after it was stored.
struct PostMatchView {
  LogWatcherState state;
  TeamSummary summary;
  std::chrono::steady_clock::time_point stored_at{};
  std::chrono::seconds hold{60};
};

}  // namespace vv
