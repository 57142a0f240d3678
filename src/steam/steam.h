#pragma once
// The Steam client's install folder, the Deadlock install, the game process and Steam
// profile links. Free functions without state; none of them writes a file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/platform/environment.h"
#include "src/platform/process_list.h"
#include "src/platform/url_launcher.h"

namespace vv {

// Where the Linux Steam client is looked for.
struct SteamSearch {
  std::vector<std::filesystem::path> candidate_roots;  // tried in order
  std::vector<std::filesystem::path> registry_files;   // Steam's registry.vdf files, in order
  std::optional<std::filesystem::path> fallback_deadlock_dir;
};

// $HOME/.steam/steam, $HOME/.steam/root, $HOME/.local/share/Steam and the Flatpak client's
// folder; $HOME/.steam/registry.vdf, then the Flatpak one; the fallback game folder
// $HOME/.local/share/Steam/steamapps/common/Deadlock. Empty without HOME.
SteamSearch default_steam_search(const platform::Environment& env);

// Metadata readable, links followed.
bool path_exists(const std::filesystem::path& path);

// <dir>/steam.sh exists, or else <dir>/config/loginusers.vdf.
bool is_steam_root(const std::filesystem::path& dir);
// The first candidate that is a Steam root; else the SteamPath value of the first registry
// file that names one.
std::optional<std::filesystem::path> find_steam_root(const SteamSearch& search);
std::optional<std::filesystem::path> find_steam_root(const platform::Environment& env = platform::process_environment());

// <dir>/game/citadel/gameinfo.gi exists, or else <dir>/game/bin/win64/deadlock.exe, or else the
// game's main archive <dir>/game/citadel/pak01_dir.vpk.
bool is_deadlock_dir(const std::filesystem::path& dir);
// The game's console log in the install <dir>: <dir>/game/citadel/console.log.
std::filesystem::path console_log_path(const std::filesystem::path& dir);
// The root's steamapps/common/Deadlock, then that folder in each library named by the root's
// steamapps/libraryfolders.vdf (file order), then the fallback.
std::optional<std::filesystem::path> find_deadlock_dir(const std::optional<std::filesystem::path>& steam_root,
                                                       const SteamSearch& search);
std::optional<std::filesystem::path> find_deadlock_dir(const std::optional<std::filesystem::path>& steam_root,
                                                       const platform::Environment& env = platform::process_environment());

// The Windows registry query's output: the trimmed text after "REG_SZ" on the first line that
// has any; none without such a line.
std::optional<std::string> steam_path_from_reg_query(std::string_view output);
// registry.vdf: the value SteamPath under Registry/HKCU/Software/Valve/Steam (keys compared
// ignoring ASCII case).
std::optional<std::string> steam_path_from_registry_vdf(std::string_view text);
// libraryfolders.vdf: the values of its "path" keys (ignoring ASCII case) at any depth, in
// file order.
std::vector<std::filesystem::path> library_folders_from_vdf(std::string_view text);

// "steam://url/SteamIDPage/{id}".
std::string steam_profile_uri(uint64_t steam_id_64);
// Asks the Steam client to open the account's community profile. Errors:
// "Refused to open non-Steam URI." and "Failed to invoke Steam URI '{uri}': {system error}".
Status open_steam_uri(uint64_t steam_id_64, const platform::UrlLauncher& launcher = platform::system_url_launcher());
// The same for a ready URI; anything not beginning "steam://" is refused.
Status open_steam_uri_text(std::string_view uri, const platform::UrlLauncher& launcher = platform::system_url_launcher());

// A process is the game when its kernel name or the base name of its first argument (after
// the last "/" or "\") is "deadlock.exe", "deadlock" or "project8.exe", ignoring ASCII case. The
// one rule of the program: the live view, the builds editor and the game-config commands ask it.
bool is_deadlock_process(const platform::ProcessInfo& process);
bool is_deadlock_running(const std::vector<platform::ProcessInfo>& processes);
// Refreshes the table first.
bool is_deadlock_running(platform::ProcessTable& table);
// A fresh list of the system's processes.
bool is_deadlock_running();

}  // namespace vv
