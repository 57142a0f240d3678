/*
 * Names, finds and checks the folders that hold map tiles, and turns a world position into a tile.
 * A folder name is built from the sanitized map key, the atlas generation and an optional build;
 * map_atlas_folders parses the same pattern back when it lists what is on disk. A marker text ties
 * a folder to its map and build, and marker_current compares it. tile_cell_of and tile_layer_path
 * together lead from coordinates to a layer file.
 */
#include "src/replays/map_tiles/atlas_folder.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "src/core/atomic_file.h"
#include "src/core/text.h"

namespace vv {
namespace {

bool is_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

uint8_t grid_cell(float unit) {
  // Must come first: NaN would pass through the steps below, and casting it to an integer is
  // undefined.
  if (std::isnan(unit)) return kMapGridCells - 1;
  unit = std::max(unit, 0.0f);
  if (unit > 0.99999f) return kMapGridCells - 1;
  // On a grid of 8 cells, 0.3 would give floor(2.4) = 2. Values below 0 were raised to cell 0 and
  // those near or above 1 already got the last cell.
  const float cell = std::floor(unit * float(kMapGridCells));
  return static_cast<uint8_t>(std::clamp(cell, 0.0f, float(kMapGridCells - 1)));
}

}  // namespace

bool is_valid_map_name(std::string_view map) {
  // With no dots or separators allowed, an accepted name is a single path component and cannot be
  // "..".
  return !map.empty() && map.size() <= 64 && std::all_of(map.begin(), map.end(), is_key_char);
}

bool path_present(const std::filesystem::path& path) {
  std::error_code ec;
  // The error_code overload does not throw on a file system error; such a path counts as absent.
  return std::filesystem::exists(path, ec);
}

bool regular_file_present(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::string invalid_map_name_text(std::string_view map) {
  return fmt::format("Invalid map name: {}", replace_control_characters(utf8_lossy_prefix(map, 64), false));
}

std::string marker_text(std::string_view map, const std::optional<std::string>& build) {
  // Always two lines; without a build the second is empty.
  return fmt::format("{}\n{}\n", map, build.value_or(""));
}

bool marker_current(const std::filesystem::path& marker, std::string_view map,
                    const std::optional<std::string>& build) {
  auto text = read_file_bytes(marker, 4096);
  if (!text) return false;
  // Without a known build, a readable marker is enough and its text is not compared. With one, the
  // text must match to the byte, trailing newline included.
  return !build || *text == marker_text(map, build);
}

std::string map_atlas_key(std::string_view map) {
  if (map.empty()) return "dl_midtown";
  std::string key;
  for (size_t pos = 0; pos < map.size();) {
    const char32_t c = next_code_point(map, pos);  // one "_" per character, not per byte
    key.push_back(c < 0x80 && is_key_char(static_cast<char>(c)) ? static_cast<char>(c) : '_');
  }
  return key;
}

std::filesystem::path map_atlas_root(const std::filesystem::path& data_dir) { return data_dir / "replays" / "map_atlas"; }

std::filesystem::path map_atlas_dir(const std::filesystem::path& data_dir, std::string_view map,
                                    const std::optional<std::string>& build) {
  std::string name = map_atlas_key(map) + "_v" + std::string(kAtlasGeneration);
  if (build) name += "_" + *build;
  return map_atlas_root(data_dir) / name;
}

MapAtlasFolders map_atlas_folders(const std::filesystem::path& data_dir, std::string_view map) {
  namespace fs = std::filesystem;
  const std::string key = map_atlas_key(map);
  MapAtlasFolders out;
  std::vector<std::pair<fs::file_time_type, fs::path>> current;
  std::error_code ec;
  // A missing root or a failing step ends the loop without throwing, and what was found so far is
  // returned.
  for (fs::directory_iterator it(map_atlas_root(data_dir), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(key + "_v")) continue;
    const std::string_view rest = std::string_view(name).substr(key.size() + 2);
    // When the rest is digits only, find_first_not_of gives npos and min turns it into the full
    // length, leaving an empty tail: a folder without a build.
    const size_t digits = std::min(rest.find_first_not_of("0123456789"), rest.size());
    if (digits == 0) continue;
    const std::string_view tail = rest.substr(digits);
    // "_{version}-{16 hex}": a key of another map never has "-" where a build has it.
    const bool build = tail.size() > 18 && tail[0] == '_' && tail[tail.size() - 17] == '-' &&
                       tail.substr(1).find('_') == std::string_view::npos;
    if (!tail.empty() && !build) continue;
    // Compared as text for equality, so any other number goes to older_generations, even a higher
    // one.
    if (rest.substr(0, digits) != kAtlasGeneration) {
      out.older_generations.push_back(it->path());
      continue;
    }
    std::error_code mtime_ec;
    const auto mtime = fs::last_write_time(it->path() / kManifestFile, mtime_ec);
    // A folder whose manifest time cannot be read gets the lowest time, so it stays listed but
    // sorts last.
    current.emplace_back(mtime_ec ? fs::file_time_type::min() : mtime, it->path());
  }
  // Newest manifest first; older_generations keeps the order of the directory listing.
  std::sort(current.begin(), current.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (auto& [mtime, path] : current) out.current_generation.push_back(std::move(path));
  return out;
}

TileCell tile_cell_of(float x, float z) {
  // Scales each axis to 0..1 across the map bounds, so the midpoint gives 0.5; positions outside
  // the map land in the nearest edge cell.
  const float u = (x - kMapMinX) / (kMapMaxX - kMapMinX);
  const float w = (z - kMapMinZ) / (kMapMaxZ - kMapMinZ);
  return TileCell{grid_cell(u), grid_cell(w)};
}

std::optional<std::filesystem::path> tile_layer_path(const std::filesystem::path& atlas_dir, uint8_t x, uint8_t z) {
  if (x >= kMapGridCells || z >= kMapGridCells) return std::nullopt;
  // fmt prints uint8_t as a number, so cell (3, 5) gives "tile_3_5.vtt". The file need not exist.
  return atlas_dir / fmt::format("tile_{}_{}.vtt", x, z);
}

}  // namespace vv
