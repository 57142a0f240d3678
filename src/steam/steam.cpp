/*
 * Finds the Steam clients of a Linux user, the game's folder in their libraries, the command that
 * starts a client, and whether the game runs. A SteamSearch holds the places to look and a process
 * lister, so the same search works on given data or on the real environment. Client discovery
 * collects roots, marks the running ones and sorts them; game discovery takes an optional root,
 * adds the other candidates and expands each into its libraries. A Steam file that can't be read
 * or parsed counts as absent.
 */
#include "src/steam/steam.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

#include "src/core/app_ids.h"
#include "src/core/atomic_file.h"
#include "src/core/text.h"
#include "src/platform/dirs.h"
#include "src/platform/spawn.h"
#include "src/steam/login_users.h"
#include "src/steam/vdf.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

// Lines split at line feeds, one carriage return before each removed, decoded lossily.
std::vector<std::string> text_lines(std::string_view bytes) {
  std::vector<std::string> lines;
  size_t pos = 0;
  // The `<=` gives a text that ends in a line feed one more, empty line, and an empty text a
  // single empty line.
  while (pos <= bytes.size()) {
    size_t end = bytes.find('\n', pos);
    const bool last = end == std::string_view::npos;
    if (last) end = bytes.size();
    std::string_view line = bytes.substr(pos, end - pos);
    // On the last line a carriage return stays, since no line feed follows it.
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(utf8_lossy(line));
    if (last) break;
    pos = end + 1;
  }
  return lines;
}

std::optional<std::string> read_text(const fs::path& p) {
  // The cap is the default size limit of the VDF reader. Each failure becomes none, so callers
  // can't tell a missing file from an unreadable one.
  auto bytes = read_file_bytes(p, VdfLimits{}.max_bytes);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

SteamSearch default_steam_search(const platform::Environment& env) {
  SteamSearch s;
  const auto home = platform::home_dir(env);
  // Without a home folder the search stays empty, with no fallback folder and no process lister.
  if (!home) return s;
  using K = SteamClientKind;
  const fs::path flatpak = *home / ".var/app/com.valvesoftware.Steam";
  const fs::path snap = *home / "snap/steam/common";
  const fs::path hidden_snap = *home / ".snap/data/steam/common";
  // The order matters: of two entries that resolve to one folder the first spelling and kind are
  // kept, and clients equal in the final sort stay in this order.
  s.candidate_roots = {{*home / ".steam/steam", K::Native},
                       {*home / ".steam/root", K::Native},
                       {*home / ".local/share/Steam", K::Native},
                       {flatpak / ".local/share/Steam", K::Flatpak},
                       {flatpak / "data/Steam", K::Flatpak},
                       {snap / ".local/share/Steam", K::Snap},
                       {hidden_snap / ".local/share/Steam", K::Snap}};
  s.registry_files = {{*home / ".steam/registry.vdf", K::Native},
                      {flatpak / ".steam/registry.vdf", K::Flatpak},
                      {snap / ".steam/registry.vdf", K::Snap},
                      {hidden_snap / ".steam/registry.vdf", K::Snap}};
  s.fallback_deadlock_dir = platform::default_deadlock_dir(env);
  // Wrapped in a function so that the processes are listed only when a search asks for them.
  s.running = [] { return running_steam_clients(platform::list_processes()); };
  return s;
}

std::vector<RunningSteam> running_steam_clients(const std::vector<platform::ProcessInfo>& processes,
                                                const fs::path& proc_root) {
  std::vector<RunningSteam> out;
  for (const platform::ProcessInfo& p : processes) {
    if (p.comm != "steam" && p.comm != "steamwebhelper" && p.comm != "steam.sh") continue;
    // The sandbox marks are tested first, since a sandboxed process can also have an absolute
    // first argument and would then pass as native. A native process without an absolute path is
    // left out, because it could not be matched to a root.
    if (platform::process_environment_has(p.pid, "FLATPAK_ID=com.valvesoftware.Steam", proc_root))
      out.push_back({SteamClientKind::Flatpak, {}});
    else if (platform::process_environment_has(p.pid, "SNAP_NAME=steam", proc_root))
      out.push_back({SteamClientKind::Snap, {}});
    else if (!p.args.empty() && p.args.front().starts_with('/'))
      out.push_back({SteamClientKind::Native, fs::path(p.args.front())});
  }
  return out;
}

bool path_exists(const fs::path& path) {
  struct stat st;
  // stat follows symbolic links, so a dangling link counts as missing, as does a path the user may
  // not search.
  return ::stat(path.c_str(), &st) == 0;
}

bool is_steam_root(const fs::path& dir) {
  return path_exists(dir / "steam.sh") || path_exists(dir / "config" / "loginusers.vdf");
}

namespace {

// The folder as the system resolves it, for telling two spellings of one folder apart.
fs::path resolved(const fs::path& p) {
  // weakly_canonical resolves links in the part of the path that exists, so a missing folder still
  // gets a usable key. On an error the path is only tidied as text, and links stay unresolved.
  std::error_code ec;
  fs::path r = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : r;
}

bool lies_in(const fs::path& file, const fs::path& dir) {
  const std::string f = resolved(file).native(), d = resolved(dir).native();
  // The slash test keeps /x/Steam2/steam.sh from counting as inside /x/Steam. The folder itself
  // doesn't count as lying in itself.
  return f.size() > d.size() && f.compare(0, d.size(), d) == 0 && f[d.size()] == '/';
}

uint64_t newest_login(const fs::path& root) {
  // Stays 0 when the login file is missing or gives no dated account, which sorts the root behind
  // those with a login time.
  uint64_t newest = 0;
  if (auto text = read_text(root / "config" / "loginusers.vdf"))
    for (const LocalSteamAccount& a : parse_login_users(*text)) newest = std::max(newest, a.timestamp);
  return newest;
}

}  // namespace

std::vector<SteamClient> find_steam_clients(const SteamSearch& search) {
  std::vector<SteamClient> clients;
  std::vector<fs::path> seen;
  const auto add = [&](const fs::path& root, SteamClientKind kind) {
    if (!is_steam_root(root)) return;
    // Roots are compared in resolved form because several candidates are often links to one
    // folder; the client keeps the path as it was first given.
    const fs::path key = resolved(root);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) return;
    seen.push_back(key);
    clients.push_back(SteamClient{root, kind, false, newest_login(root)});
  };
  for (const SteamPlace& c : search.candidate_roots) add(c.path, c.kind);
  // Registry files come after the fixed places, so they add only roots not found there.
  for (const SteamPlace& file : search.registry_files) {
    auto text = read_text(file.path);
    if (!text) continue;
    if (auto value = steam_path_from_registry_vdf(*text); value && !value->empty()) add(fs::path(*value), file.kind);
  }
  // With a single client there is nothing to order, so the processes are not listed and `running`
  // stays false even if that client runs.
  if (clients.size() > 1 && search.running) {
    for (const RunningSteam& r : search.running()) {
      // One process marks at most one client: the first of its kind for a sandboxed one, the first
      // root that holds the program for a native one.
      for (SteamClient& c : clients) {
        if (c.kind != r.kind) continue;
        // A sandboxed client is told by its kind alone: its program's path is the sandbox's.
        if (r.kind != SteamClientKind::Native || lies_in(r.program, c.root)) {
          c.running = true;
          break;
        }
      }
    }
  }
  std::stable_sort(clients.begin(), clients.end(), [](const SteamClient& a, const SteamClient& b) {
    if (a.running != b.running) return a.running;
    return a.last_login > b.last_login;
  });
  return clients;
}

std::optional<SteamClient> find_steam_client(const SteamSearch& search) {
  auto clients = find_steam_clients(search);
  if (clients.empty()) return std::nullopt;
  return std::move(clients.front());
}

std::optional<SteamClient> find_steam_client(const platform::Environment& env) {
  return find_steam_client(default_steam_search(env));
}

std::optional<fs::path> find_steam_root(const SteamSearch& search) {
  auto client = find_steam_client(search);
  if (!client) return std::nullopt;
  return std::move(client->root);
}

std::optional<fs::path> find_steam_root(const platform::Environment& env) {
  return find_steam_root(default_steam_search(env));
}

bool is_deadlock_dir(const fs::path& dir) {
  return path_exists(dir / "game" / "citadel" / "gameinfo.gi") ||
         path_exists(dir / "game" / "bin" / "win64" / "deadlock.exe") ||
         path_exists(dir / "game" / "citadel" / "pak01_dir.vpk");
}

fs::path console_log_path(const fs::path& dir) { return dir / "game" / "citadel" / "console.log"; }

// None means no readable manifest with an AppState block. An unusable installdir or StateFlags
// does not fail the read: the name stays "Deadlock" or the flags stay 0.
std::optional<GameManifest> read_game_manifest(const fs::path& library) {
  auto text = read_text(library / "steamapps" / fmt::format("appmanifest_{}.acf", kDeadlockAppId));
  if (!text) return std::nullopt;
  const auto doc = parse_vdf(utf8_lossy(*text));
  if (!doc) return std::nullopt;
  const VdfNode* app = doc->child("AppState");
  if (!app || !app->is_block) return std::nullopt;
  GameManifest m{"Deadlock", 0};
  // One plain folder name; anything else could point outside the library.
  if (auto dir = app->value_of("installdir");
      dir && !dir->empty() && *dir != "." && *dir != ".." && dir->find_first_of("/\\") == std::string_view::npos &&
      dir->find('\0') == std::string_view::npos)
    m.installdir = std::string(*dir);
  if (auto flags = app->value_of("StateFlags"))
    if (auto n = parse_unsigned_decimal(*flags)) m.state_flags = *n;
  return m;
}

std::optional<fs::path> find_deadlock_dir(const std::optional<fs::path>& steam_root, const SteamSearch& search) {
  std::vector<fs::path> roots;
  // The caller's root goes in unchecked and first, so its libraries win against later ones of
  // equal rank.
  if (steam_root) roots.push_back(*steam_root);
  for (const SteamPlace& c : search.candidate_roots)
    if (is_steam_root(c.path)) roots.push_back(c.path);
  std::vector<fs::path> libraries, seen;
  const auto add = [&](const fs::path& library) {
    const fs::path key = resolved(library);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) return;
    seen.push_back(key);
    libraries.push_back(library);
  };
  for (const fs::path& root : roots) {
    // The root is itself a library, whether or not libraryfolders.vdf lists it.
    add(root);
    if (auto text = read_text(root / "steamapps" / "libraryfolders.vdf"))
      for (const fs::path& library : library_folders_from_vdf(*text)) add(library);
  }
  // 0: installed by its manifest, 1: a manifest, 2: a left-over folder.
  std::optional<fs::path> best;
  int best_rank = 3;
  for (const fs::path& library : libraries) {
    const std::optional<GameManifest> manifest = read_game_manifest(library);
    const fs::path dir = library / "steamapps" / "common" / (manifest ? manifest->installdir : std::string("Deadlock"));
    // Only the bit of value 4 is tested: flags 4 or 6 give rank 0, flags 2 give rank 1.
    const int rank = !manifest ? 2 : (manifest->state_flags & 4) ? 0 : 1;
    // The strict comparison keeps the first library of the best rank. A manifest alone is not
    // enough: the folder must also hold one of the game's known files.
    if (rank < best_rank && is_deadlock_dir(dir)) {
      best = dir;
      best_rank = rank;
    }
  }
  if (best) return best;
  // Reached only when no library holds the game; the fallback has to pass the same folder test.
  if (search.fallback_deadlock_dir && is_deadlock_dir(*search.fallback_deadlock_dir))
    return search.fallback_deadlock_dir;
  return std::nullopt;
}

std::optional<fs::path> find_deadlock_dir(const std::optional<fs::path>& steam_root, const platform::Environment& env) {
  SteamSearch search = default_steam_search(env);
  search.running = nullptr;  // the order of the other clients is enough here
  return find_deadlock_dir(steam_root, search);
}

ProgramFinder system_program_finder(const platform::Environment& env) {
  // `env` is captured by reference, so it must outlive the returned finder.
  return [&env](const std::string& name) -> std::optional<fs::path> {
    // The fixed location is tried before platform::find_program, so a program of the same name
    // found by that search is used only when the fixed one can't be executed.
    const fs::path fixed = name == "steam" ? fs::path("/snap/bin/steam") : fs::path("/usr/bin") / name;
    if (::access(fixed.c_str(), X_OK) == 0) return fixed;
    return platform::find_program(name, env);
  };
}

std::optional<SteamLaunchCommand> steam_launch_command(const SteamClient& client, const ProgramFinder& find) {
  switch (client.kind) {
    case SteamClientKind::Native: {
      const fs::path script = client.root / "steam.sh";
      std::error_code ec;
      // A root may have been accepted for its loginusers.vdf alone, so the script's presence has
      // to be checked here.
      if (!fs::is_regular_file(script, ec)) return std::nullopt;
      return SteamLaunchCommand{script, {}};
    }
    case SteamClientKind::Flatpak:
      if (auto flatpak = find("flatpak")) return SteamLaunchCommand{*flatpak, {"run", "com.valvesoftware.Steam"}};
      return std::nullopt;
    case SteamClientKind::Snap:
      // The finder can return a `steam` from outside /snap/, which might start another client;
      // that one is passed over and the snap tool is asked to run it instead.
      if (auto steam = find("steam"); steam && steam->native().starts_with("/snap/")) return SteamLaunchCommand{*steam, {}};
      if (auto snap = find("snap")) return SteamLaunchCommand{*snap, {"run", "steam"}};
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> steam_path_from_reg_query(std::string_view output) {
  for (const std::string& line : text_lines(output)) {
    const size_t at = line.find("REG_SZ");
    if (at == std::string::npos) continue;
    // The 6 is the length of "REG_SZ". A line `SteamPath  REG_SZ  c:/my steam` gives `c:/my
    // steam`, inner space kept; a line with nothing after the type is skipped and the search goes
    // on.
    const std::string_view rest = trim_white_space(std::string_view(line).substr(at + 6));
    if (!rest.empty()) return std::string(rest);
  }
  return std::nullopt;
}

std::vector<fs::path> library_folders_from_vdf(std::string_view text) {
  std::vector<fs::path> out;
  const auto doc = parse_vdf(utf8_lossy(text));
  if (!doc) return out;
  // One unescaping only: a doubled backslash is already a single one here.
  const auto walk = [&](const auto& self, const VdfNode& block) -> void {
    // Blocks are entered whatever their key or depth. Paths come out in file order, with repeats
    // and empty values kept; find_deadlock_dir drops the repeats.
    for (const VdfNode& c : block.children) {
      if (c.is_block) self(self, c);
      else if (ascii_lower(c.key) == "path") out.emplace_back(c.value);
    }
  };
  walk(walk, *doc);
  return out;
}

std::optional<std::string> steam_path_from_registry_vdf(std::string_view text) {
  static constexpr std::string_view kPath[] = {"registry", "hkcu", "software", "valve", "steam"};
  const auto doc = parse_vdf(utf8_lossy(text));
  if (!doc) return std::nullopt;
  // The first SteamPath in file order under any run of blocks with these names.
  const auto walk = [&](const auto& self, const VdfNode& block, size_t level) -> std::optional<std::string> {
    for (const VdfNode& c : block.children) {
      // `level` counts the names matched so far. At 5 the block is `steam` and only its own pairs
      // are looked at; before that only a block with the next name is entered.
      if (level == std::size(kPath)) {
        if (!c.is_block && ascii_lower(c.key) == "steampath") return c.value;
      } else if (c.is_block && ascii_lower(c.key) == kPath[level]) {
        // A matching block without the value does not end the search: a later sibling of the same
        // name is tried too.
        if (auto found = self(self, c, level + 1)) return found;
      }
    }
    return std::nullopt;
  };
  return walk(walk, *doc, 0);
}

std::string steam_profile_uri(uint64_t steam_id_64) { return fmt::format("steam://url/SteamIDPage/{}", steam_id_64); }

Status open_steam_uri_text(std::string_view uri, const platform::UrlLauncher& launcher) {
  // The prefix is compared exactly, case included, so nothing else reaches the launcher.
  if (!uri.starts_with("steam://")) return fail("Refused to open non-Steam URI.");
  if (auto started = launcher.open(uri); !started)
    return fail(fmt::format("Failed to invoke Steam URI '{}': {}", uri, started.error()));
  return {};
}

Status open_steam_uri(uint64_t steam_id_64, const platform::UrlLauncher& launcher) {
  return open_steam_uri_text(steam_profile_uri(steam_id_64), launcher);
}

bool is_deadlock_process(const platform::ProcessInfo& process) {
  const auto is_game_name = [](std::string_view name) {
    return equals_ignore_ascii_case(name, "deadlock.exe") || equals_ignore_ascii_case(name, "deadlock") ||
           equals_ignore_ascii_case(name, "project8.exe");
  };
  if (is_game_name(process.comm)) return true;
  if (process.args.empty()) return false;
  // Under a compatibility layer the game's name shows only in its first argument, as a Windows path.
  std::string_view first = process.args.front();
  // Both separators count, so `Z:\games\deadlock.exe` and `/opt/deadlock.exe` each leave
  // `deadlock.exe`. The rest must equal a game name in full, ignoring ASCII case.
  if (const size_t cut = first.find_last_of("/\\"); cut != std::string_view::npos) first.remove_prefix(cut + 1);
  return is_game_name(first);
}

bool is_deadlock_running(const std::vector<platform::ProcessInfo>& processes) {
  for (const auto& p : processes)
    if (is_deadlock_process(p)) return true;
  return false;
}

bool is_deadlock_running(platform::ProcessTable& table) {
  // The refresh has to come first, or the answer would rest on the processes of an earlier one.
  table.refresh();
  return is_deadlock_running(table.processes());
}

bool is_deadlock_running() { return is_deadlock_running(platform::list_processes()); }

}  // namespace vv
