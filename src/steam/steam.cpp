#include "src/steam/steam.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "src/core/atomic_file.h"
#include "src/core/text.h"
#include "src/platform/dirs.h"
#include "src/steam/vdf.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

// Lines split at line feeds, one carriage return before each removed, decoded lossily.
std::vector<std::string> text_lines(std::string_view bytes) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos <= bytes.size()) {
    size_t end = bytes.find('\n', pos);
    const bool last = end == std::string_view::npos;
    if (last) end = bytes.size();
    std::string_view line = bytes.substr(pos, end - pos);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(utf8_lossy(line));
    if (last) break;
    pos = end + 1;
  }
  return lines;
}

std::optional<std::string> read_text(const fs::path& p) {
  auto bytes = read_file_bytes(p, VdfLimits{}.max_bytes);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

SteamSearch default_steam_search(const platform::Environment& env) {
  SteamSearch s;
  const auto home = platform::home_dir(env);
  if (!home) return s;
  const fs::path flatpak = *home / ".var/app/com.valvesoftware.Steam";
  s.candidate_roots = {*home / ".steam/steam", *home / ".steam/root", *home / ".local/share/Steam",
                       flatpak / ".local/share/Steam"};
  s.registry_files = {*home / ".steam/registry.vdf", flatpak / ".steam/registry.vdf"};
  s.fallback_deadlock_dir = platform::default_deadlock_dir(env);
  return s;
}

bool path_exists(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool is_steam_root(const fs::path& dir) {
  return path_exists(dir / "steam.sh") || path_exists(dir / "config" / "loginusers.vdf");
}

std::optional<fs::path> find_steam_root(const SteamSearch& search) {
  for (const fs::path& dir : search.candidate_roots)
    if (is_steam_root(dir)) return dir;
  for (const fs::path& file : search.registry_files) {
    auto text = read_text(file);
    if (!text) continue;
    auto value = steam_path_from_registry_vdf(*text);
    if (value && !value->empty() && is_steam_root(*value)) return fs::path(*value);
  }
  return std::nullopt;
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

std::optional<fs::path> find_deadlock_dir(const std::optional<fs::path>& steam_root, const SteamSearch& search) {
  if (steam_root) {
    const fs::path own = *steam_root / "steamapps" / "common" / "Deadlock";
    if (is_deadlock_dir(own)) return own;
    if (auto text = read_text(*steam_root / "steamapps" / "libraryfolders.vdf")) {
      for (const fs::path& library : library_folders_from_vdf(*text)) {
        const fs::path dir = library / "steamapps" / "common" / "Deadlock";
        if (is_deadlock_dir(dir)) return dir;
      }
    }
  }
  if (search.fallback_deadlock_dir && is_deadlock_dir(*search.fallback_deadlock_dir))
    return search.fallback_deadlock_dir;
  return std::nullopt;
}

std::optional<fs::path> find_deadlock_dir(const std::optional<fs::path>& steam_root, const platform::Environment& env) {
  return find_deadlock_dir(steam_root, default_steam_search(env));
}

std::optional<std::string> steam_path_from_reg_query(std::string_view output) {
  for (const std::string& line : text_lines(output)) {
    const size_t at = line.find("REG_SZ");
    if (at == std::string::npos) continue;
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
      if (level == std::size(kPath)) {
        if (!c.is_block && ascii_lower(c.key) == "steampath") return c.value;
      } else if (c.is_block && ascii_lower(c.key) == kPath[level]) {
        if (auto found = self(self, c, level + 1)) return found;
      }
    }
    return std::nullopt;
  };
  return walk(walk, *doc, 0);
}

std::string steam_profile_uri(uint64_t steam_id_64) { return fmt::format("steam://url/SteamIDPage/{}", steam_id_64); }

Status open_steam_uri_text(std::string_view uri, const platform::UrlLauncher& launcher) {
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
    const std::string lower = ascii_lower(utf8_lossy(name));
    return lower == "deadlock.exe" || lower == "deadlock" || lower == "project8.exe";
  };
  if (is_game_name(process.comm)) return true;
  if (process.args.empty()) return false;
  // Under a compatibility layer the game's name shows only in its first argument, as a Windows path.
  std::string_view first = process.args.front();
  if (const size_t cut = first.find_last_of("/\\"); cut != std::string_view::npos) first.remove_prefix(cut + 1);
  return is_game_name(first);
}

bool is_deadlock_running(const std::vector<platform::ProcessInfo>& processes) {
  for (const auto& p : processes)
    if (is_deadlock_process(p)) return true;
  return false;
}

bool is_deadlock_running(platform::ProcessTable& table) {
  table.refresh();
  return is_deadlock_running(table.processes());
}

bool is_deadlock_running() { return is_deadlock_running(platform::list_processes()); }

}  // namespace vv
