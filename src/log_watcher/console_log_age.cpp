/*
 * Compares a log's modification time with the current time to decide whether its last lines can
 * still speak for a running match; the path form and the live check both end in the same
 * comparison of seconds.
 */
#include "src/log_watcher/console_log_age.h"

#include <sys/stat.h>

namespace vv {

bool console_log_fresh(uint64_t modified_unix_s, uint64_t now_unix_s) {
  // The first test also keeps the unsigned subtraction from wrapping when the file's time is later
  // than now.
  return modified_unix_s >= now_unix_s || now_unix_s - modified_unix_s <= kConsoleLogFreshSeconds;
}

std::optional<int64_t> modification_time(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<int64_t>(st.st_mtime);
}

bool console_log_fresh(const std::filesystem::path& path, uint64_t now_unix_s) {
  const std::optional<int64_t> modified = modification_time(path);
  // A time before 1970 is negative and would turn into a huge, fresh-looking number in the cast.
  return modified && *modified >= 0 && console_log_fresh(static_cast<uint64_t>(*modified), now_unix_s);
}

bool log_follows_game(bool game_running, bool game_logs, std::optional<int64_t> log_modified_s, uint64_t now_unix_s) {
  return game_running && game_logs && log_modified_s && *log_modified_s >= 0 &&
         console_log_fresh(static_cast<uint64_t>(*log_modified_s), now_unix_s);
}

}  // namespace vv
