#pragma once
// Console-watcher states for the live match tests: roster rows and a state in a phase.
#include <cstdint>
#include <optional>

#include "src/log_watcher/log_watcher_state.h"

namespace vv::test {

inline RosterEntry roster_row(std::optional<uint32_t> account, std::optional<uint32_t> hero, const char* name = "p") {
  RosterEntry r;
  r.name = name;
  r.account_id = account;
  r.hero_id = hero;
  return r;
}

// In `phase`, of `match`, opened (looked up) or not; with players, one friendly row (account 1,
// hero 10).
inline LogWatcherState live_state(LivePhase phase, bool players = false, std::optional<uint64_t> match = {},
                                  bool opened = false) {
  LogWatcherState s = default_log_watcher_state();
  s.phase = phase;
  s.current_match_id = match;
  s.opened_match_flag = opened;
  if (players) s.friendly = {roster_row(1, 10)};
  return s;
}

}  // namespace vv::test
