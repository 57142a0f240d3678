#pragma once
// The Steam client's install folder, the Deadlock install, the game process and Steam
// profile links. Free functions without state; none of them writes a file.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/platform/environment.h"
#include "src/platform/process_list.h"
#include "src/platform/url_launcher.h"

namespace vv {

// How the Steam client was installed: the distribution's package (or Valve's own), the Flatpak
// com.valvesoftware.Steam, or the Snap steam. Each keeps its own Steam folder, accounts and
// libraries, and is started its own way.
enum class SteamClientKind { Native, Flatpak, Snap };

// A folder where a Steam client of this kind may keep its files.
struct SteamPlace {
  std::filesystem::path path;
  SteamClientKind kind = SteamClientKind::Native;
};

// A Steam client that runs now: its kind and, for a native one, the program it runs from.
struct RunningSteam {
  SteamClientKind kind = SteamClientKind::Native;
  std::filesystem::path program;
};

// Where the Linux Steam clients are looked for.
struct SteamSearch {
  std::vector<SteamPlace> candidate_roots;  // in order of preference when nothing else tells
  std::vector<SteamPlace> registry_files;   // each kind's registry.vdf, naming its SteamPath
  std::optional<std::filesystem::path> fallback_deadlock_dir;
  // The clients that run now; none: not asked.
  std::function<std::vector<RunningSteam>()> running;
};

// Native: $HOME/.steam/steam, $HOME/.steam/root, $HOME/.local/share/Steam; Flatpak: .local/share/
// Steam, then data/Steam under $HOME/.var/app/com.valvesoftware.Steam; Snap: .local/share/Steam
// under $HOME/snap/steam/common, then under $HOME/.snap/data/steam/common (snapd's hidden home).
// Each kind's registry.vdf; the fallback game folder $HOME/.local/share/Steam/steamapps/common/
// Deadlock; the running clients from the system's process list. Empty without HOME.
SteamSearch default_steam_search(const platform::Environment& env);

// The Steam processes among `processes` (kernel name steam, steamwebhelper or steam.sh): a
// Flatpak one by FLATPAK_ID=com.valvesoftware.Steam in its environment, a Snap one by
// SNAP_NAME=steam, else a native one with its first argument as its program.
std::vector<RunningSteam> running_steam_clients(const std::vector<platform::ProcessInfo>& processes,
                                                const std::filesystem::path& proc_root = "/proc");

// A Steam client found on this machine.
struct SteamClient {
  std::filesystem::path root;  // its Steam folder (config, steamapps)
  SteamClientKind kind = SteamClientKind::Native;
  bool running = false;
  uint64_t last_login = 0;  // the newest Timestamp of its config/loginusers.vdf, 0 when none
  bool operator==(const SteamClient&) const = default;
};

// Metadata readable, links followed.
bool path_exists(const std::filesystem::path& path);

// <dir>/steam.sh exists, or else <dir>/config/loginusers.vdf.
bool is_steam_root(const std::filesystem::path& dir);
// Every candidate that is a Steam root, then every root a registry file names, each folder once
// (links resolved), the client in use first: one that runs (a native one whose program lies in
// its folder), else the one signed in to last; ties keep the search's order. A left-over
// client's folder so never hides the one the player uses.
std::vector<SteamClient> find_steam_clients(const SteamSearch& search);
std::optional<SteamClient> find_steam_client(const SteamSearch& search);
std::optional<SteamClient> find_steam_client(const platform::Environment& env = platform::process_environment());
// The root of find_steam_client.
std::optional<std::filesystem::path> find_steam_root(const SteamSearch& search);
std::optional<std::filesystem::path> find_steam_root(const platform::Environment& env = platform::process_environment());

// <dir>/game/citadel/gameinfo.gi exists, or else <dir>/game/bin/win64/deadlock.exe, or else the
// game's main archive <dir>/game/citadel/pak01_dir.vpk.
bool is_deadlock_dir(const std::filesystem::path& dir);
// The game's console log in the install <dir>: <dir>/game/citadel/console.log.
std::filesystem::path console_log_path(const std::filesystem::path& dir);

// What a library's steamapps/appmanifest_1422450.acf says of the game.
struct GameManifest {
  std::string installdir;    // the folder below steamapps/common; "Deadlock" when it names none usable
  uint64_t state_flags = 0;  // 4: fully installed
};
std::optional<GameManifest> read_game_manifest(const std::filesystem::path& library);

// The game folder of the installed game: the libraries of the Steam root (the root itself, then
// those its steamapps/libraryfolders.vdf names, in file order), then those of every other Steam
// client of the search; in each, steamapps/common/<installdir of its manifest>. A library whose
// manifest says the game is installed wins, then one with any manifest, then a left-over
// steamapps/common/Deadlock without one; the first in order within each. Then the fallback.
std::optional<std::filesystem::path> find_deadlock_dir(const std::optional<std::filesystem::path>& steam_root,
                                                       const SteamSearch& search);
std::optional<std::filesystem::path> find_deadlock_dir(const std::optional<std::filesystem::path>& steam_root,
                                                       const platform::Environment& env = platform::process_environment());

// How a client starts a game: the program, and the arguments before the game's own.
struct SteamLaunchCommand {
  std::filesystem::path program;
  std::vector<std::string> leading_args;
  bool operator==(const SteamLaunchCommand&) const = default;
};
// Where a program is: an absolute path, or none.
using ProgramFinder = std::function<std::optional<std::filesystem::path>(const std::string& name)>;
// /usr/bin/{name} (/snap/bin/steam for the Snap's steam) when executable, else PATH.
ProgramFinder system_program_finder(const platform::Environment& env = platform::process_environment());
// Native: <root>/steam.sh. Flatpak: flatpak run com.valvesoftware.Steam (never the sandboxed
// client's steam.sh, which does not run on the host). Snap: the snap's steam command, else snap
// run steam. None when that program is not there.
std::optional<SteamLaunchCommand> steam_launch_command(const SteamClient& client, const ProgramFinder& find);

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
