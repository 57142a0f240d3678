/*
 * Classifies a folder from one status result and an install test, and reads its mods only when
 * that test passes, so `mods` stays default for the other three outcomes.
 */
#include "src/ui/settings/game_folder_look.h"

#include <system_error>

#include <fmt/format.h>

#include "src/steam/steam.h"
#include "src/ui/mods/mod_results.h"

namespace vv {

GameFolderLook read_game_folder_look(const std::filesystem::path& dir, const ModManagerPaths& paths) {
  GameFolderLook look;
  look.dir = dir;
  std::error_code ec;
  const auto st = std::filesystem::status(dir, ec);
  // A failed status, such as a denied permission, counts as Missing too, so the later branches can
  // rely on a valid `st`.
  if (ec || !std::filesystem::exists(st)) look.check = ui::GameFolderCheck::Missing;
  else if (!std::filesystem::is_directory(st)) look.check = ui::GameFolderCheck::NotAFolder;
  else look.check = is_deadlock_dir(dir) ? ui::GameFolderCheck::Install : ui::GameFolderCheck::NoInstall;
  if (look.check == ui::GameFolderCheck::Install) look.mods = read_game_folder_mods(paths, dir);
  return look;
}

std::string game_folder_silent_text(std::string_view path) {
  return fmt::format("{} is not answering (a network drive that stopped?): it is taken as the Deadlock folder once it "
                     "answers. Until then the folder stays as it was; choose another meanwhile if you like.",
                     path);
}

}  // namespace vv
