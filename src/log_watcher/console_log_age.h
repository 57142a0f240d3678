#pragma once
// How old a console log may be for its last match to count at start. The log says a match runs
// or has just ended only while it is being written: a game that closed days ago, or one that
// runs without -condebug, leaves an old log whose last match is history, not live. A match is
// shown as running or just ended at start only when the log was written within
// kConsoleLogFreshSeconds; otherwise the program opens on its usual view.
#include <cstdint>
#include <filesystem>

namespace vv {

inline constexpr uint64_t kConsoleLogFreshSeconds = 10 * 60;

// True when `modified` is at most kConsoleLogFreshSeconds before `now`; a time after `now` (a
// clock set back since the write) counts as fresh.
bool console_log_fresh(uint64_t modified_unix_s, uint64_t now_unix_s);
// The same for the file at `path` (its modification time); false when there is none.
bool console_log_fresh(const std::filesystem::path& path, uint64_t now_unix_s);

}  // namespace vv
