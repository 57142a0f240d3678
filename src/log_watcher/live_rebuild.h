#pragma once
// Rebuilding the live match from lines already written to console.log: the log's last 6 MiB,
// read once, then two passes over its events (the second, over rosters and live payloads only,
// when the first found no roster rows).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "src/core/result.h"
#include "src/log_watcher/log_watcher_state.h"

namespace vv {

inline constexpr uint64_t kLiveRebuildWindow = 6u << 20;

// The last `window` bytes of the log (all of a shorter one), decoded as UTF-8 with replacement
// characters; the first line may be cut. Errors: "Cannot open {path}: {reason}",
// "Failed seeking console.log: {}", "Failed reading console.log: {}".
Result<std::string> read_console_log_tail(const std::filesystem::path& log_path, uint64_t window = kLiveRebuildWindow);

// Applies the text's events to `state` (whose from_log flag the caller sets): lines split at
// "\n" with one trailing "\r" removed. The first pass skips what the last ended match and a
// newly joined match without a usable roster make stale; see the .cpp for the table. True when
// the log's last match is over (a match-ended or hideout line after its last connect).
bool rebuild_live_state(LogWatcherState& state, std::string_view text, const HeroIdsByName& hero_ids_by_name,
                        uint64_t now);

// True when either team has a row.
bool has_roster_rows(const LogWatcherState& state);

}  // namespace vv
