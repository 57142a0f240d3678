/*
 * Maps archive entry names to places in the cache and tells plain files from everything else on
 * disk. The path functions work on text alone, whereas the two file checks read metadata and judge
 * a symbolic link as itself, not as its target. Entry names are either cleaned by dropping
 * segments, for a cache path, or refused outright, for the tool.
 */
#include "src/replays/vpk_assets/asset_paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "src/core/text.h"

namespace vv {
namespace fs = std::filesystem;

namespace {

bool is_entry_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.' || c == '/';
}

}  // namespace

fs::path game_pak_path(const fs::path& deadlock_dir) { return deadlock_dir / "game" / "citadel" / "pak01_dir.vpk"; }

fs::path vpk_asset_cache_dir(const fs::path& data_dir) { return data_dir / "cache" / "vpk_assets"; }

fs::path vpk_asset_png_path(const fs::path& cache_dir, std::string_view vtex_path) {
  std::string text(trim_white_space(vtex_path));
  std::replace(text.begin(), text.end(), '\\', '/');
  if (text.size() >= 7 && (text.ends_with(".vtex_c") || text.ends_with(".VTEX_C"))) {
    text.resize(text.size() - 7);
    text += ".png";
  }
  fs::path out = cache_dir;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    std::string_view segment = std::string_view(text).substr(start, end - start);
    // Each appended segment is free of slashes, so it cannot be absolute and replace what is
    // already in out: "/../x/y.vtex_c" ends as cache_dir/x/y.png.
    if (!segment.empty() && segment != "." && segment != "..") out /= std::string(segment);
    start = end + 1;
  }
  return out;
}

bool vpk_entry_path_allowed(std::string_view entry) {
  if (entry.empty() || entry.size() > 260 || entry.front() == '-' || entry.front() == '/') return false;
  if (!std::all_of(entry.begin(), entry.end(), is_entry_char)) return false;
  size_t start = 0;
  // The <= makes a trailing slash yield one last empty segment: for "a/" start reaches 2, equal to
  // the size, and the entry is refused.
  while (start <= entry.size()) {
    size_t end = entry.find('/', start);
    if (end == std::string_view::npos) end = entry.size();
    std::string_view segment = entry.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

bool is_plain_regular_file(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::regular && !ec;
}

std::optional<FileStamp> file_stamp(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileStamp{static_cast<uint64_t>(st.st_size), st.st_mtime > 0 ? static_cast<uint64_t>(st.st_mtime) : 0};
}

}  // namespace vv
