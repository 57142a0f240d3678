#pragma once
// The window's look at the game folder's addons and the stash, every kFolderLookEvery off its
// thread, so that a file dropped into the addons folder while the program runs is listed within
// seconds: being checked, until the backend has read it (CheckGameFolder, folder_check.h). A look
// lists the two folders and takes the versions of their files and of the addons record; only when
// those changed since the look before does it make the rows again, from what is known of the
// mods' files (no byte of a mod is read).
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "src/config_manager/settings.h"
#include "src/protocol/channel.h"
#include "src/ui/mods/mods_state.h"

namespace vv {

struct BackendCommand;

inline constexpr std::chrono::seconds kFolderLookEvery{2};

// The look: what the folders hold, and the rows when that differs from `seen_before`.
FolderLook look_at_folders(const ModManagerPaths& paths, const std::filesystem::path& deadlock_dir,
                           const std::string& seen_before);

// Asks the backend to check the game folder (with the settings' packs) unless a check is out
// already; true when it was asked.
bool ask_folder_check(ModsState& mods, const Sender<BackendCommand>& commands, const AppSettings& settings,
                      const std::filesystem::path& deadlock_dir);

// Each frame: takes a look's answer (its rows replace the shown ones while no game-config command
// or check is under way), starts the next look when due, and asks for a check while a row is being
// checked (at once when a look brought it, else kFolderLookEvery after the last check answered).
// True while a look is out.
bool refresh_folder_watch(ModsState& mods, const Sender<BackendCommand>& commands, const AppSettings& settings,
                          const std::optional<std::filesystem::path>& deadlock_dir,
                          std::chrono::steady_clock::time_point now);

}  // namespace vv
