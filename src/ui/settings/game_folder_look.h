#pragma once
// A folder chosen as the Deadlock folder, as a look at the disk found it: what it is, and for an
// install what the window shows of its mods. The look touches no state, so the window makes it
// off its thread: on a network drive that stopped answering every stat and listing waits in the
// kernel, and the window draws on meanwhile.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "src/config_manager/mod_manager_paths.h"
#include "src/ui/mods/mods_state.h"

namespace vv::ui {

// A folder given as the Deadlock folder, as found on disk.
enum class GameFolderCheck : uint8_t { Install, Missing, NotAFolder, NoInstall };

}  // namespace vv::ui

namespace vv {

struct GameFolderLook {
  std::filesystem::path dir;
  ui::GameFolderCheck check = ui::GameFolderCheck::Missing;
  GameFolderMods mods;  // an install's
};

// What is at `dir`; for an install, its mods as read_game_folder_mods reads them with `paths`.
GameFolderLook read_game_folder_look(const std::filesystem::path& dir, const ModManagerPaths& paths);

// How long the window waits for a chosen folder's look before it draws on: a folder that answers
// is taken in the frame it was chosen in.
inline constexpr std::chrono::milliseconds kGameFolderLookWait{300};

// The line beside the field while a chosen folder does not answer.
std::string game_folder_silent_text(std::string_view path);

}  // namespace vv
