/*
 * Works out the archive and replay locations from the data folder and the log path by joining path
 * parts alone.
 */
#include "src/log_watcher/console_watch_paths.h"

namespace vv {

ConsoleWatchPaths console_watch_paths(const std::filesystem::path& data_dir, const std::filesystem::path& log_path) {
  ConsoleWatchPaths p;
  p.archive_path = data_dir / "recent_rosters.json";
  p.log_path = log_path;
  if (log_path.has_parent_path()) p.replays_dir = log_path.parent_path() / "replays";
  return p;
}

}  // namespace vv
