#pragma once
// The user's local builds that the backups in build_backups of the data directory hold and the
// active file lacks, the two walks over that folder (backup files for the listing, every file
// for the save's pruning) and the backups' own naming, which alone the pruning deletes.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/builds/kv3/hero_builds_file.h"

namespace vv {

inline constexpr const char* kBuildBackupsDir = "build_backups";

struct BackupFileEntry {
  std::string file_name;  // invalid UTF-8 replaced
  uint64_t modified = 0;  // last-write time, whole Unix seconds (0 before 1970)
  std::filesystem::path path;
};

// What two builds share when they count as the same build.
struct BackupBuildSummary {
  std::string name;         // trimmed
  std::string description;  // trimmed
  std::vector<std::pair<std::string, std::vector<uint32_t>>> categories;  // label, item ids
  uint32_t hero = 0;
  uint64_t step_count = 0;
  bool operator==(const BackupBuildSummary&) const = default;
};

// One restorable build: the backup file it came from, the build, the file's modified time.
struct BackupBuildRow {
  std::string file_name;
  HeroBuildEntry build;
  uint64_t modified = 0;
  bool operator==(const BackupBuildRow&) const = default;
};

BackupBuildSummary summarize_backup_builds(const HeroBuildEntry& build);
bool backup_summaries_equal(const BackupBuildSummary& a, const BackupBuildSummary& b);

// The next regular file (links followed) ending in ".kv3" of the listing; none at its end.
std::optional<BackupFileEntry> next_backup_file(std::filesystem::directory_iterator& it);
// A name the save gives its backups: "cached_hero_builds_{seconds}.kv3", or with "_{n}" after
// the seconds.
bool is_build_backup_name(std::string_view file_name);

// The newest of the save's copies in `dir` (the latest modified, then the greatest name); none
// when there is none or the folder cannot be listed.
std::optional<BackupFileEntry> newest_build_backup(const std::filesystem::path& dir);

// The next regular file of any name, as (modified seconds, path); none at the listing's end.
std::optional<std::pair<uint64_t, std::filesystem::path>> next_dir_file(std::filesystem::directory_iterator& it);

// Rows newest first (build's last update, then the backup's time); duplicates of the current
// builds, of each other and untouched "New …" builds left out. Never fails.
std::vector<BackupBuildRow> list_build_backups(const std::filesystem::path& data_dir,
                                               const std::vector<HeroBuildEntry>& current,
                                               const std::optional<std::filesystem::path>& s2v_cli_path);

}  // namespace vv
