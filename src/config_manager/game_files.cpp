/*
 * Puts new bytes into a file under game/citadel only after its earlier content has a backup. A
 * write maps the target to its backup path, fills that path if nothing is there yet, then replaces
 * the target; a failure in the first two steps returns before the target is touched.
 */
#include "src/config_manager/game_files.h"

#include <system_error>

#include <fmt/format.h>

#include "src/config_manager/install_backups.h"
#include "src/config_manager/mods_manifest.h"
#include "src/config_manager/staged_files.h"
#include "src/core/atomic_file.h"
#include "src/core/text.h"
#include "src/platform/dirs.h"

namespace vv {

namespace fs = std::filesystem;

std::optional<fs::path> game_file_backup_path(const ModManagerPaths& paths, const fs::path& deadlock_dir,
                                              const fs::path& target) {
  const fs::path base = (deadlock_dir / "game" / "citadel").lexically_normal();
  // Compared as text, with links not followed. Normalizing first matters: game/citadel/x/../../y
  // becomes game/y, whose relative form ../y the loop below refuses.
  const fs::path rel = target.lexically_normal().lexically_relative(base);
  // "." is the citadel folder itself; empty means the two paths share no root, as with one
  // absolute and one relative.
  if (rel.empty() || rel == ".") return std::nullopt;
  for (const auto& part : rel)
    if (part == "..") return std::nullopt;
  return install_backups_dir(paths, deadlock_dir) / "game" / rel;
}

Status keep_first_game_file_version(const ModManagerPaths& paths, const fs::path& deadlock_dir, const fs::path& target) {
  auto backup = game_file_backup_path(paths, deadlock_dir, target);
  if (!backup) return fail(fmt::format("Refusing to write outside game/citadel: {}", utf8_lossy(target.native())));
  std::error_code ec;
  // symlink_status looks at the link itself, so even a dangling link at the backup path counts as
  // a kept version and is not overwritten.
  if (fs::exists(fs::symlink_status(target, ec)) && !fs::exists(fs::symlink_status(*backup, ec))) {
    // A link is kept as the bytes it leads to; an addon as a second name of its stash copy.
    const bool addon = target.parent_path() == addons_dir_of(deadlock_dir);
    if (auto kept = addon ? keep_addon_first_version(paths, target, *backup)
                          : copy_file_atomic_detailed(target, *backup, kMaxCopiedFileBytes);
        !kept) {
      const AtomicWriteError& e = kept.error();
      const std::string why =
          e.disk_full() ? disk_full_text(paths.data_dir, fs::file_size(target, ec), platform::free_disk_bytes(paths.data_dir),
                                         e.message) +
                              ". Free room there, then try again."
                        : e.message;
      return fail(fmt::format("Failed backing up {}: {}", utf8_lossy(target.native()), why));
    }
  }
  return {};
}

Status write_game_file(const ModManagerPaths& paths, const fs::path& deadlock_dir, const fs::path& target,
                       std::string_view bytes) {
  if (auto kept = keep_first_game_file_version(paths, deadlock_dir, target); !kept) return kept;
  // A target that did not exist arrives here with no backup made.
  return write_status(write_file_atomic(target, bytes));
}

}  // namespace vv
