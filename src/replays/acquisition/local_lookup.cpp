/*
 * Finds a match's demo by file name alone, without opening any file. find_local_replay lists the
 * folders in order of preference, and find_demo_in_folder tries the exact name in each before
 * walking its entries.
 */
#include "src/replays/acquisition/local_lookup.h"

#include <string>
#include <system_error>
#include <vector>

#include "src/core/text.h"

namespace vv {
namespace {

// When the status cannot be read, its type is not a regular file, so a failing path counts as
// absent.
bool is_regular(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(std::filesystem::status(p, ec));
}

}  // namespace

std::optional<std::filesystem::path> find_demo_in_folder(const std::filesystem::path& folder, uint64_t match_id) {
  namespace fs = std::filesystem;
  const std::string id = std::to_string(match_id);
  const std::string exact = id + ".dem";
  if (fs::path p = folder / exact; is_regular(p)) return p;

  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::optional<fs::path> patterned;
  // The underscore keeps match 12 from accepting 123.dem or 123_1.dem.
  const std::string prefix = id + "_";
  // A listing that fails midway ends the loop, and a patterned file found before that is still
  // returned.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) continue;
    if (!ends_with_ignore_ascii_case(name, ".dem") || dot != name.size() - 4) continue;
    const std::string_view stem(name.data(), dot);
    const bool same_name = stem == id;
    // Once a patterned file is held, only the bare id can replace it, so the walk goes on: for
    // match 12, 12_b.dem gives way to a later 12.DEM.
    if (!same_name && (patterned || !stem.starts_with(prefix) || !is_valid_utf8(stem))) continue;
    std::error_code st_ec;
    if (!fs::is_regular_file(it->status(st_ec))) continue;
    if (same_name) return it->path();
    patterned = it->path();
  }
  return patterned;
}

std::optional<std::filesystem::path> find_local_replay(uint64_t match_id,
                                                       const std::optional<std::filesystem::path>& game_file,
                                                       const std::filesystem::path& data_dir) {
  std::vector<std::filesystem::path> folders;
  if (game_file && game_file->has_parent_path()) {
    const std::filesystem::path game = game_file->parent_path();
    folders.push_back(game / "replays");
    folders.push_back(game / "addons" / "replays");
  }
  folders.push_back(data_dir / "downloaded_replays");
  for (const auto& folder : folders)
    if (auto found = find_demo_in_folder(folder, match_id)) return found;
  return std::nullopt;
}

}  // namespace vv
