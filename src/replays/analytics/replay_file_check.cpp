#include "src/replays/analytics/replay_file_check.h"

#include <sys/stat.h>

#include <fmt/format.h>

namespace vv {

std::string empty_replay_file_text(const std::string& path) {
  return fmt::format("Replay file is empty (0 bytes): {}", path);
}

Status check_replay_file_nonempty(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(fmt::format("Replay file not found: {}", path));
  // stat follows links, so a link to a file is checked as that file; lstat rejects the link itself.
  struct stat lst {};
  if (!S_ISREG(st.st_mode) || (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)))
    return fail(fmt::format("Replay path is not a file: {}", path));
  if (st.st_size == 0) return fail(empty_replay_file_text(path));
  return {};
}

}  // namespace vv
