#pragma once
// The match view's state: per-team totals and the finished match held on screen.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "src/log_watcher/log_watcher_state.h"

namespace vv {

// Per-team totals of a match view, made for one live revision.
struct TeamSummary {
  uint64_t live_revision = 0;
  std::optional<std::string> region_label;
};

// The last finished match, kept on screen for `hold` after it was stored.
struct PostMatchView {
  LogWatcherState state;
  TeamSummary summary;
  std::chrono::steady_clock::time_point stored_at{};
  std::chrono::seconds hold{60};
};

}  // namespace vv
