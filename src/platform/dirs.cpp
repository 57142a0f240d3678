/*
 * Builds well-known folder paths from environment variables and measures disk space and folder
 * contents. XDG_DATA_HOME, XDG_CONFIG_HOME and TMPDIR count only when absolute, and no returned
 * folder is tested for existence. The measuring functions use error codes, so a failure gives none
 * or a smaller tally, not an exception.
 */
#include "src/platform/dirs.h"

#include <fstream>
#include <system_error>
#include <string>
#include <string_view>

namespace vv::platform {

std::filesystem::path local_app_data_dir(const Environment& env) {
  if (auto xdg = env.get("XDG_DATA_HOME"); xdg && !xdg->empty() && std::filesystem::path(*xdg).is_absolute())
    return std::filesystem::path(*xdg);
  if (auto home = env.get("HOME")) return std::filesystem::path(*home) / ".local" / "share";
  return std::filesystem::path(".");
}

std::filesystem::path temp_dir(const Environment& env) {
  if (auto tmp = env.get("TMPDIR"); tmp && !tmp->empty() && std::filesystem::path(*tmp).is_absolute())
    return std::filesystem::path(*tmp);
  return std::filesystem::path("/tmp");
}

std::optional<std::filesystem::path> home_dir(const Environment& env) {
  if (auto home = env.get("HOME")) return std::filesystem::path(*home);
  return std::nullopt;
}

std::optional<std::filesystem::path> default_deadlock_dir(const Environment& env) {
  auto home = home_dir(env);
  if (!home) return std::nullopt;
  return *home / ".local" / "share" / "Steam" / "steamapps" / "common" / "Deadlock";
}

std::optional<std::filesystem::path> downloads_dir(const Environment& env) {
  auto home = home_dir(env);
  if (!home) return std::nullopt;
  std::filesystem::path config = *home / ".config";
  if (auto xdg = env.get("XDG_CONFIG_HOME"); xdg && !xdg->empty() && std::filesystem::path(*xdg).is_absolute())
    config = *xdg;
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    std::string_view v(line);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    if (!v.starts_with("XDG_DOWNLOAD_DIR=")) continue;
    // 17 is the length of "XDG_DOWNLOAD_DIR=".
    v.remove_prefix(17);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) v.remove_suffix(1);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    std::string value(v);
    // With HOME /home/u, "$HOME/Files" becomes /home/u/Files.
    if (value.starts_with("$HOME")) value = home->native() + value.substr(5);
    // A relative or empty value is passed over and later lines are still tried.
    if (!value.empty() && std::filesystem::path(value).is_absolute()) return std::filesystem::path(value);
  }
  return *home / "Downloads";
}

std::optional<uint64_t> free_disk_bytes(const std::filesystem::path& path) {
  std::error_code ec;
  // Climbs to the nearest existing parent: for /data/new/x with only /data present, /data is
  // asked.
  std::filesystem::path at = path.empty() ? std::filesystem::path(".") : path;
  while (!std::filesystem::exists(at, ec) && at.has_relative_path()) at = at.parent_path();
  const std::filesystem::space_info space = std::filesystem::space(at, ec);
  // std::filesystem reports an amount it cannot determine as -1.
  if (ec || space.available == static_cast<std::uintmax_t>(-1)) return std::nullopt;
  return static_cast<uint64_t>(space.available);
}

FileTally files_below(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  FileTally out;
  const auto add = [&out](uintmax_t size) {
    ++out.files;
    // Compares with the room left, since the sum itself would wrap past the maximum.
    out.bytes = size > UINT64_MAX - out.bytes ? UINT64_MAX : out.bytes + size;
  };
  std::error_code ec;
  // Looks at the link itself, so a path that is a link tallies nothing.
  const fs::file_status st = fs::symlink_status(path, ec);
  if (ec) return out;
  if (fs::is_regular_file(st)) {
    const uintmax_t size = fs::file_size(path, ec);
    if (!ec) add(size);
    return out;
  }
  if (!fs::is_directory(st)) return out;
  // Links to folders are not entered by default; an error while advancing ends the walk and keeps
  // the tally so far.
  for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    // A separate code, so an entry that cannot be examined is skipped without ending the walk.
    std::error_code entry_ec;
    if (!fs::is_regular_file(it->symlink_status(entry_ec))) continue;
    if (const uintmax_t size = it->file_size(entry_ec); !entry_ec) add(size);
  }
  return out;
}

}  // namespace vv::platform
