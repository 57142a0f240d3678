/*
 * Resolves tool paths by trying candidates one after another and handing back the first that
 * exists. Each lookup is a chain of small searches that return an empty result on a miss, so
 * control simply falls to the next one. The file checks and folder listing here use the error_code
 * forms, so an unreadable path counts as a miss instead of throwing. The functions share no state
 * and need no order of calls.
 */
#include "src/studio/tool_locations.h"

#include <fmt/format.h>

#include <algorithm>

#include "src/core/text.h"
#include "src/platform/spawn.h"

namespace vv {
namespace fs = std::filesystem;

namespace {

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// An unset, empty or stale setting gives none, which lets the caller go on to its next search
// instead of failing on a bad path.
std::optional<fs::path> configured_file(const std::optional<fs::path>& configured) {
  if (configured && !configured->empty() && is_file(*configured)) return *configured;
  return std::nullopt;
}

std::string display(const fs::path& p) { return utf8_lossy(p.native()); }

}  // namespace

std::optional<fs::path> find_exe_in_dir(const fs::path& dir, std::string_view name) {
  if (fs::path direct = dir / name; is_file(direct)) return direct;
  std::vector<fs::path> subfolders;
  std::error_code ec;
  // A failed open or step ends the loop, and the folders gathered so far are still searched.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // Separate from the loop's own error code, so one entry whose type cannot be read is skipped
    // without ending the listing.
    std::error_code type_ec;
    if (it->is_directory(type_ec)) subfolders.push_back(it->path());
  }
  // Byte order, so the result never depends on the file system's listing order.
  std::sort(subfolders.begin(), subfolders.end(),
            [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  for (const fs::path& folder : subfolders)
    if (fs::path candidate = folder / name; is_file(candidate)) return candidate;
  return std::nullopt;
}

std::optional<fs::path> find_exe_on_path(std::string_view name, const platform::Environment& env) {
  const auto path = env.get("PATH");
  if (!path) return std::nullopt;
  return platform::find_program_in(std::string(name), *path);
}

std::vector<std::string> split_search_path_windows(std::string_view path) {
  // Starting with one entry means an empty path yields a single empty piece, and "a;;b" yields
  // "a", "" and "b". With quotes, "C:\x;y";D:\z gives C:\x;y and D:\z.
  std::vector<std::string> entries(1);
  bool quoted = false;
  for (char c : path) {
    if (c == '"')
      quoted = !quoted;
    else if (c == ';' && !quoted)
      entries.emplace_back();
    else
      entries.back().push_back(c);
  }
  return entries;
}

std::optional<fs::path> locate_s2v_cli(const fs::path& data_dir, const std::optional<fs::path>& configured,
                                       const platform::Environment& env) {
  if (auto found = configured_file(configured)) return found;
  if (auto found = find_exe_in_dir(data_dir / "tools" / "s2v", kS2vCliName)) return found;
  return find_exe_on_path(kS2vCliName, env);
}

std::optional<fs::path> s2v_cli_for_jobs(const std::optional<fs::path>& located,
                                         const std::optional<std::string>& configured) {
  // The configured path is passed on unchecked here.
  if (located) return located;
  if (configured && !configured->empty()) return fs::path(*configured);
  return std::nullopt;
}

std::optional<fs::path> locate_blender(const fs::path& data_dir, const std::optional<fs::path>& configured,
                                       const platform::Environment& env, const ToolSearch& search) {
  if (auto found = configured_file(configured)) return found;
  if (auto found = find_exe_in_dir(data_dir / "tools" / "blender", kBlenderName)) return found;
  for (const fs::path& root : search.blender_roots)
    if (auto found = find_exe_in_dir(root, kBlenderName)) return found;
  return find_exe_on_path(kBlenderName, env);
}

bool deadlock_pak_exists(const std::optional<fs::path>& deadlock_dir) {
  return deadlock_dir && is_file(*deadlock_dir / "game" / "citadel" / "pak01_dir.vpk");
}

std::string format_write_error(const fs::path& path, std::string error) {
  return fmt::format("Failed writing {}: {}", display(path), error);
}

std::string format_serialize_error(const fs::path& path, std::string error) {
  return fmt::format("Failed serializing {}: {}", display(path), error);
}

}  // namespace vv
