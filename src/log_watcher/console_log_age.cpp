#include "src/log_watcher/console_log_age.h"

#include <sys/stat.h>

namespace vv {

bool console_log_fresh(uint64_t modified_unix_s, uint64_t now_unix_s) {
  return modified_unix_s >= now_unix_s || now_unix_s - modified_unix_s <= kConsoleLogFreshSeconds;
}

bool console_log_fresh(const std::filesystem::path& path, uint64_t now_unix_s) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_mtime < 0) return false;
  return console_log_fresh(static_cast<uint64_t>(st.st_mtime), now_unix_s);
}

}  // namespace vv
