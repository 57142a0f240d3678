/*
 * Keeps the shown mod rows in step with the folders by comparing text fingerprints.
 * look_at_folders writes what it finds into one string and makes rows only when that differs from
 * the string it was given. refresh_folder_watch runs it through mods.folder_read, stores the
 * answer, and hands the stored string to the next look. A check sent by ask_folder_check raises
 * checks_outstanding, and while that is above zero answers are dropped and no second check is
 * sent.
 */
#include "src/ui/mods/folder_watch.h"

#include <fmt/format.h>

#include <system_error>

#include "src/config_manager/folder_check.h"
#include "src/config_manager/known_files.h"
#include "src/config_manager/mods_manifest.h"
#include "src/protocol/commands.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

// The names and versions of a folder's entries (links not followed).
void note_folder(std::string& seen, const fs::path& folder) {
  // With the error code the iterator does not throw on a failure; the loop ends and the text holds
  // the entries noted so far.
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    seen += it->path().filename().native();
    if (auto v = file_version(it->path(), false))
      seen += fmt::format(":{}:{}:{}:{}:{}", v->device, v->inode, v->size, v->mtime_ns, v->ctime_ns);
    seen += '\n';
  }
}

}  // namespace

FolderLook look_at_folders(const ModManagerPaths& paths, const fs::path& deadlock_dir, const std::string& seen_before) {
  FolderLook out;
  if (!deadlock_dir.empty()) note_folder(out.seen, addons_dir_of(deadlock_dir));
  // Separates the two folders, so a file moved from one to the other changes the text even if its
  // name and version stay the same.
  out.seen += "--\n";
  note_folder(out.seen, paths.stashed_vpks_dir);
  if (auto v = file_version(paths.addons_record_path, false))
    out.seen += fmt::format("record:{}:{}:{}", v->inode, v->size, v->mtime_ns);
  if (out.seen != seen_before) out.mods = look_at_game_folder(paths, deadlock_dir);
  return out;
}

bool ask_folder_check(ModsState& mods, const Sender<BackendCommand>& commands, const AppSettings& settings,
                      const fs::path& deadlock_dir) {
  if (mods.checks_outstanding > 0) return false;
  const ConfigModeInput config{deadlock_dir.string(), settings.trimcore_zip_path, settings.trimcore_full_zip_path,
                               settings.active_config_mode.value_or(ConfigMode::Stats)};
  // The count goes up only after a successful send; otherwise no answer would come to lower it and
  // later checks would be blocked.
  if (!commands.send(commands::CheckGameFolder{config})) return false;
  ++mods.checks_outstanding;
  return true;
}

bool refresh_folder_watch(ModsState& mods, const Sender<BackendCommand>& commands, const AppSettings& settings,
                          const std::optional<fs::path>& deadlock_dir, std::chrono::steady_clock::time_point now) {
  const bool busy = mods.commands_outstanding > 0 || mods.checks_outstanding > 0;
  // take() removes the answer even when busy. Dropping it is harmless to the list: folder_seen
  // keeps its old text, so a later look finds the difference again.
  if (std::optional<FolderLook> look = mods.folder_read.take(); look && !busy) {
    if (look->mods) {
      mods.managed_mods = std::move(look->mods->managed_mods);
      mods.bridge_ready = look->mods->bridge_ready;
      if (any_being_checked(mods.managed_mods)) mods.checked_at.reset();  // a file came: checked at once
    }
    mods.folder_seen = std::move(look->seen);
  }
  const bool checked_a_while_ago = !mods.checked_at || now - *mods.checked_at >= kFolderLookEvery;
  if (deadlock_dir && !busy && checked_a_while_ago && any_being_checked(mods.managed_mods))
    ask_folder_check(mods, commands, settings, *deadlock_dir);
  if (mods.folder_read.out()) return true;
  if (!deadlock_dir || (mods.folder_looked_at && now - *mods.folder_looked_at < kFolderLookEvery)) return false;
  mods.folder_looked_at = now;
  auto reader = mods.folder_reader ? mods.folder_reader : look_at_folders;
  // The task owns copies of the paths, the folder and the text, because `mods` can change on the
  // window's thread while it runs.
  return mods.folder_read.start(
      [reader = std::move(reader), paths = mods.paths, dir = *deadlock_dir, seen = mods.folder_seen] {
        return reader(paths, dir, seen);
      },
      now);
}

}  // namespace vv
