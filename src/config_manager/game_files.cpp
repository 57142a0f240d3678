#include "src/config_manager/game_files.h"

#include <system_error>

#include <fmt/format.h>

#include "src/config_manager/install_backups.h"
#include "src/core/atomic_file.h"
#include "src/core/text.h"

namespace vv {

namespace fs = std::filesystem;

std::optional<fs::path> game_file_backup_path(const ModManagerPaths& paths, const fs::path& deadlock_dir,
                                              const fs::path& target) {
  const fs::path base = (deadlock_dir / "game" / "citadel").lexically_normal();
  const fs::path rel = target.lexically_normal().lexically_relative(base);
  if (rel.empty() || rel == ".") return std::nullopt;
  for (const auto& part : rel)
    if (part == "..") return std::nullopt;
  return install_backups_dir(paths, deadlock_dir) / "game" / rel;
}

Status keep_first_game_file_version(const ModManagerPaths& paths, const fs::path& deadlock_dir, const fs::path& target) {
  auto backup = game_file_backup_path(paths, deadlock_dir, target);
  if (!backup) return fail(fmt::format("Refusing to write outside game/citadel: {}", utf8_lossy(target.native())));
  std::error_code ec;
  if (fs::exists(fs::symlink_status(target, ec)) && !fs::exists(fs::symlink_status(*backup, ec))) {
    if (auto kept = copy_file_atomic(target, *backup, kMaxCopiedFileBytes); !kept)
      return fail(fmt::format("Failed backing up {}: {}", utf8_lossy(target.native()), kept.error()));
  }
  return {};
}

Status write_game_file(const ModManagerPaths& paths, const fs::path& deadlock_dir, const fs::path& target,
                       std::string_view bytes) {
  if (auto kept = keep_first_game_file_version(paths, deadlock_dir, target); !kept) return kept;
  return write_file_atomic(target, bytes);
}

}  // namespace vv
