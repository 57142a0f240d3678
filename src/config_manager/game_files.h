#pragma once
// The one writer of files under the Deadlock folder. Before a file is replaced for the first
// time, its old bytes are kept under backups/game/<its path below game/citadel> of the data
// directory; then the new bytes go to a temporary name beside the target and are renamed over
// it, so no game file is ever half-written and the first version stays restorable.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The files one change of the game folder writes, kept as they were so that a failed change can
// put them all back. Before its first write, keep() gives a file a second name (a hard link,
// else a copy) in a folder of its own inside `folder_parent`, named as atomic temporaries are
// (a killed run's folder is swept at the next start), or notes it as missing. Every writer
// replaces files by renaming, so the second name keeps the old bytes. restore() puts each kept
// file back and removes the ones that were missing, the last kept first; the folder goes with
// the object.
class GameFileUndo {
 public:
  explicit GameFileUndo(std::filesystem::path folder_parent) : parent_(std::move(folder_parent)) {}
  GameFileUndo(const GameFileUndo&) = delete;
  GameFileUndo& operator=(const GameFileUndo&) = delete;
  ~GameFileUndo();

  // A file kept already stays as first kept. Errors: "Failed keeping {}: {}".
  Status keep(const std::filesystem::path& file);
  // The files that could not be put back, each "{path}: {system's text}".
  std::vector<std::string> restore();
  bool empty() const { return kept_.empty(); }

 private:
  struct Kept {
    std::filesystem::path file;
    std::optional<std::filesystem::path> old;  // none: the file was missing
  };
  std::filesystem::path parent_;
  std::filesystem::path dir_;
  std::vector<Kept> kept_;
};

}  // namespace vv
