#pragma once
// The files that belong to one watched console log.
#include <filesystem>
#include <optional>

namespace vv {

struct ConsoleWatchPaths {
  std::filesystem::path archive_path;  // <data dir>/recent_rosters.json
  std::filesystem::path log_path;
  std::optional<std::filesystem::path> replays_dir;  // <log's folder>/replays; none without a folder

  bool operator==(const ConsoleWatchPaths&) const = default;
};

// Touches no file.
ConsoleWatchPaths console_watch_paths(const std::filesystem::path& data_dir, const std::filesystem::path& log_path);

}  // namespace vv
