#pragma once
// The mods of a game folder as the window shows them, in two steps:
// - the look (the window's, at start and every few seconds, off its drawing): the addons record
//   read as it stands and the folders listed, nothing of the mods' files read: what is known of
//   their versions (known_files.h) fills the rows, a file not known yet is a row being checked;
// - the check (the backend's, on its blocking pool, one game-config job among the others): every
//   addon and stash copy not known yet read once, whole, its progress reported to the thread's
//   work progress (work_progress.h); the bridges found among them refreshed; then the record
//   opened for the folder (mods_heal.h: made whole and written, with what was learnt) and the
//   rows made from it.
// A mod being checked is held out of the game: an apply reads what is not known first, and a
// change waits for the check before it in the game-config jobs' order.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/config_manager/config_mode.h"
#include "src/config_manager/managed_mod.h"
#include "src/config_manager/mod_manager_paths.h"
#include "src/platform/environment.h"

namespace vv {

// What the window shows of a Deadlock folder's mods: the mode its last apply left (none: none was
// applied there), its addons joined with the stash, whether the bridge is there, and what the
// check's open of the record found for the player.
struct GameFolderMods {
  std::optional<ConfigMode> folder_mode;
  std::vector<ManagedMod> managed_mods;
  bool bridge_ready = false;
  std::string notice = {};
};

// Whether a row is being checked.
bool any_being_checked(const std::vector<ManagedMod>& mods);

// The look. An empty `deadlock_dir` lists the stash alone.
GameFolderMods look_at_game_folder(const ModManagerPaths& paths, const std::filesystem::path& deadlock_dir);

// A large file changed this recently is being written still (a copy under way, which reading
// now would only do again): the check leaves it for a later one, its row being checked meanwhile.
inline constexpr std::chrono::seconds kStillWritten{2};
inline constexpr uint64_t kStillWrittenBytes = uint64_t{8} << 20;

// The install's kept first versions of addons that hold a stash copy's bytes as a copy of their
// own (an earlier release kept a whole copy there) become second names of the stash copy: the
// data folder keeps each mod once. A kept file is read for it once, and only where a stash copy
// has its size. Best effort. The check runs it.
void share_kept_first_versions(const ModManagerPaths& paths, const std::filesystem::path& deadlock_dir);

// The check of `config.deadlock_dir` (no folder: the stash alone). Its notice is what opening the
// record found, or why the record could not be opened (the rows then as the look makes them).
GameFolderMods check_game_folder(const ModManagerPaths& paths, const ConfigModeInput& config,
                                 const platform::Environment& env = platform::process_environment());

}  // namespace vv
