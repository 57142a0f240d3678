#pragma once
// The live match view's state: the live or opened match, its team totals, the finished match
// held on screen and the roster players' statistics.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "src/api/api_records.h"
#include "src/log_watcher/log_watcher_state.h"
#include "src/log_watcher/roster_archive.h"
#include "src/ui/live_match/team_summary.h"

namespace vv {

// The last finished match, kept on screen for `hold` after it was stored.
struct PostMatchView {
  LogWatcherState state;
  TeamSummary summary;
  std::chrono::steady_clock::time_point stored_at{};
  std::chrono::seconds hold{60};
};

// The watcher's phase as the byte the shell's rules take.
inline uint8_t phase_byte(const LogWatcherState& live) { return static_cast<uint8_t>(live.phase); }

struct LiveMatchState {
  // The live or opened match view.
  LogWatcherState live_state;
  // While an opened match is on screen: the watcher's newest state, which takes the screen only
  // when the player leaves the opened match or a match of their own begins.
  std::optional<LogWatcherState> watcher_state;
  // The player left the opened match: the watcher's next state takes the screen.
  bool leaving_opened_match = false;
  bool live_view_dismissed = false;
  bool follow_live_match = false;
  TeamSummary team_summary;
  std::optional<PostMatchView> post_match_view;
  // The roster players' statistics under way, and those the backend answered.
  std::set<RosterProfileKey> roster_stats_requested;
  std::map<RosterProfileKey, RosterPlayerProfile> roster_player_stats;
  // The next request also asks again for the held profiles with parts that did not come.
  bool ask_failed_profiles = false;
  std::vector<ArchivedRoster> recent_rosters;
  uint64_t live_revision = 1;
  // The text the live view last put on the status line (a log that is not read, no live match
  // in it): it goes from there once the log reads again or the live board is shown.
  std::string failure_said;
};

}  // namespace vv
