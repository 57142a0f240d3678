#include "src/config_manager/game_files.h"

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "src/core/atomic_file.h"
#include "src/core/io_error.h"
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
  return paths.backups_dir / "game" / rel;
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

GameFileUndo::~GameFileUndo() {
  std::error_code ec;
  if (!dir_.empty()) fs::remove_all(dir_, ec);
}

Status GameFileUndo::keep(const fs::path& file) {
  if (std::any_of(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.file == file; })) return {};
  const auto failed = [&](const std::string& why) {
    return fail(fmt::format("Failed keeping {}: {}", utf8_lossy(file.native()), why));
  };
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(file, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return failed(io_error_to_string(ec));
  if (!fs::exists(st)) {
    kept_.push_back(Kept{file, std::nullopt});
    return {};
  }
  if (!fs::is_regular_file(st)) return failed("not a regular file");
  if (dir_.empty()) {
    fs::path dir = atomic_temp_path(parent_ / "undo");
    fs::remove_all(dir, ec);
    if (!fs::create_directory(dir, ec) || ec) return failed(ec ? io_error_to_string(ec) : "folder exists");
    dir_ = std::move(dir);
  }
  const fs::path old = dir_ / std::to_string(kept_.size());
  if (::link(file.c_str(), old.c_str()) != 0) {
    if (auto copied = copy_file_atomic(file, old, kMaxCopiedFileBytes); !copied) return failed(copied.error());
  }
  kept_.push_back(Kept{file, old});
  return {};
}

std::vector<std::string> GameFileUndo::restore() {
  std::vector<std::string> left;
  for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
    const int rc = it->old ? ::rename(it->old->c_str(), it->file.c_str()) : ::unlink(it->file.c_str());
    const int err = rc == 0 ? 0 : errno;
    if (err != 0 && !(err == ENOENT && !it->old))
      left.push_back(fmt::format("{}: {}", utf8_lossy(it->file.native()), errno_text(err)));
  }
  kept_.clear();
  return left;
}

}  // namespace vv
