#pragma once
// The shell's state: the Match ID entry and the lookup under way, the status line as the frame
// last saw it, the window's focus, and whether the player chose a profile.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "src/ui/components/status_line.h"

namespace vv {

struct ShellState {
  // The Match ID entry and the lookup under way.
  std::string match_id_input;
  std::optional<uint64_t> pending_lookup_match_id;
  // The status line last seen by the frame and when it was set (successes fade by its age).
  StatusLine status_seen;
  std::chrono::steady_clock::time_point status_since{};
  // Whether the window had keyboard focus in the last frame (gaining it reloads a changed build file).
  bool window_was_focused = false;
  // The player chose a Steam profile in this run: the first-run band asks no more about profiles.
  bool profile_chosen = false;
};

}  // namespace vv
