#pragma once
// The one writer of files under the Deadlock folder. Before a file is replaced for the first
// time, its old bytes are kept under game/<its path below game/citadel> in the install's own
// backups folder (install_backups.h); then the new bytes go to a temporary name beside the
// target and are renamed over it, so no game file is ever half-written and the first version
// stays restorable.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/config_manager/mod_manager_paths.h"
#include "src/core/result.h"

namespace vv {

// Where the first replaced version of `target` is kept; none outside game/citadel.
std::optional<std::filesystem::path> game_file_backup_path(const ModManagerPaths& paths,
                                                           const std::filesystem::path& deadlock_dir,
                                                           const std::filesystem::path& target);

// Keeps the target's current bytes as its first version (streamed) unless one is kept already
// or the target is missing. Errors: "Refusing to write outside game/citadel: {}", "Failed
// backing up {}: {}".
Status keep_first_game_file_version(const ModManagerPaths& paths, const std::filesystem::path& deadlock_dir,
                                    const std::filesystem::path& target);

// Errors: those of keep_first_game_file_version, or those of write_file_atomic. A failed backup
// leaves the target untouched.
Status write_game_file(const ModManagerPaths& paths, const std::filesystem::path& deadlock_dir,
                       const std::filesystem::path& target, std::string_view bytes);

}  // namespace vv
