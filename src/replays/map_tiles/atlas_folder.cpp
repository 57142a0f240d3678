#include "src/replays/map_tiles/atlas_folder.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "src/core/text.h"

namespace vv {
namespace {

bool is_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

uint8_t grid_cell(float unit) {
  if (std::isnan(unit)) return kMapGridCells - 1;
  unit = std::max(unit, 0.0f);
  if (unit > 0.99999f) return kMapGridCells - 1;
  const float cell = std::floor(unit * float(kMapGridCells));
  return static_cast<uint8_t>(std::clamp(cell, 0.0f, float(kMapGridCells - 1)));
}

}  // namespace

bool is_valid_map_name(std::string_view map) {
  return !map.empty() && map.size() <= 64 && std::all_of(map.begin(), map.end(), is_key_char);
}

bool path_present(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

bool regular_file_present(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::string invalid_map_name_text(std::string_view map) {
  return fmt::format("Invalid map name: {}", replace_control_characters(utf8_lossy_prefix(map, 64), false));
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

std::filesystem::path map_atlas_dir(const std::filesystem::path& data_dir, std::string_view map) {
  return data_dir / "replays" / "map_atlas" / (map_atlas_key(map) + "_v7");
}

TileCell tile_cell_of(float x, float z) {
  const float u = (x - kMapMinX) / (kMapMaxX - kMapMinX);
  const float w = (z - kMapMinZ) / (kMapMaxZ - kMapMinZ);
  return TileCell{grid_cell(u), grid_cell(w)};
}

std::optional<std::filesystem::path> tile_layer_path(const std::filesystem::path& atlas_dir, uint8_t x, uint8_t z) {
  if (x >= kMapGridCells || z >= kMapGridCells) return std::nullopt;
  return atlas_dir / fmt::format("tile_{}_{}.vtt", x, z);
}

}  // namespace vv
