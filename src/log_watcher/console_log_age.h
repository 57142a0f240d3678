#pragma once
// How old a console log may be for its last match to count at start. The log says a match runs
// or has just ended only while it is being written: a game that closed days ago, or one that
// runs without -condebug, leaves an old log whose last match is history, not live. A match is
// shown as running or just ended at start only when the log was written within
// kConsoleLogFreshSeconds; otherwise the program opens on its usual view.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace vv {

inline constexpr uint64_t kConsoleLogFreshSeconds = 10 * 60;

// True when `modified` is at most kConsoleLogFreshSeconds before `now`; a time after `now` (a
// clock set back since the write) counts as fresh.
bool console_log_fresh(uint64_t modified_unix_s, uint64_t now_unix_s);
// When the file at `path` was last written (Unix seconds); none when there is none.
std::optional<int64_t> modification_time(const std::filesystem::path& path);
// The same for the file at `path` (its modification time); false when there is none.
bool console_log_fresh(const std::filesystem::path& path, uint64_t now_unix_s);

// Whether the log follows a match live now: the game runs, with its log on (-condebug), and the
// log, last written at `log_modified_s` (none: it cannot be opened), is fresh. Otherwise the last
// match the log shows is over, whatever its last lines say: a game that closed in a match (a
// crash, Alt-F4) writes no match-end line.
bool log_follows_game(bool game_running, bool game_logs, std::optional<int64_t> log_modified_s, uint64_t now_unix_s);

}  // namespace vv
