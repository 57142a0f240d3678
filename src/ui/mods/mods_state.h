#pragma once
// Game files and mods as the window knows them: where the mod manager keeps its files, whether
// the telemetry bridge is mounted, whether the full Trimcore pack is found, the managed mods.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "src/core/background_read.h"
#include "src/config_manager/config_mode.h"
#include "src/config_manager/folder_check.h"
#include "src/config_manager/managed_mod.h"
#include "src/config_manager/mod_manager_paths.h"
#include "src/config_manager/mode_in_place.h"
#include "src/config_manager/work_progress.h"
#include "src/ui/mods/mods_panel_model.h"

namespace vv {

// The window's look at what the game folder and the stash hold (folder_watch.h): what the folders
// held as it looked, and its rows when that changed since the look before.
struct FolderLook {
  std::string seen;
  std::optional<GameFolderMods> mods;
};

struct ModsState {
  ModManagerPaths paths;
  bool bridge_ready = false;
  bool full_pack_available = false;
  std::vector<ManagedMod> managed_mods;
  // The mode the Deadlock folder's own record says its last apply left; none: no mode was
  // applied in that folder (shown as such; settings.json then keeps its default, Stats).
  std::optional<ConfigMode> folder_mode;
  // Whether the game still loads what that mode put in place (a game update or a Steam file
  // check undoes it), kept fresh by refresh_mode_check (mode_check.h).
  ModeInPlace mode_check;
  std::optional<std::chrono::steady_clock::time_point> mode_checked_at;
  size_t mode_checked_for = 0;  // what it was checked for: the folder, its mode, the mods list
  // The look that is out, made off the window's thread by `mode_reader` (read_mode_in_place).
  BackgroundRead<ModeInPlace> mode_read;
  std::function<ModeInPlace(const ModManagerPaths&, const std::filesystem::path&)> mode_reader;
  // What the mods page tells the player once (a damaged list rebuilt, a change not put back);
  // empty once dismissed.
  std::string notice;
  // Game-config commands sent (an apply, a mod switch, an import) and not answered yet: only
  // those the backend took.
  int commands_outstanding = 0;
  // A delete that found no trash there: the question put to the player, until answered.
  std::optional<ui::DeleteForGood> delete_for_good;
  // When a quit was asked while one was outstanding (quit_wait.h).
  std::optional<std::chrono::steady_clock::time_point> quit_waiting_since;
  // The game-config job under way that reads or moves GBs, as it last told (ModsWorkProgress);
  // none once it has answered.
  std::optional<WorkProgress> work;
  // Checks of the folder's new and changed mods sent and not answered yet (CheckGameFolder), and
  // when the last one answered.
  int checks_outstanding = 0;
  std::optional<std::chrono::steady_clock::time_point> checked_at;
  // The look at the folders every few seconds, off the window's thread (folder_watch.h): the one
  // out, when the last began, what the folders held then.
  BackgroundRead<FolderLook> folder_read;
  std::function<FolderLook(const ModManagerPaths&, const std::filesystem::path&, const std::string&)> folder_reader;
  std::optional<std::chrono::steady_clock::time_point> folder_looked_at;
  std::string folder_seen;
};

}  // namespace vv
