#pragma once
// The atlas folder of one map and its tile grid.
//
// data/replays/map_atlas/{key}_v9_{build} holds "manifest.vttm", "overview.vtt",
// "tile_{x}_{z}.vtt", "ropes.vtt", "ziplines.vtt", "world_props.vtp" and "rope_tex.png". The key
// is the map name with every character outside [A-Za-z0-9_-] replaced by "_" ("dl_midtown" for
// an empty name); "v9" is the cache generation (kAtlasGeneration; every file ends in its CRC-32
// since 9); {build} is the game build the atlas was made from (game_build.h), and "{key}_v9"
// alone holds an atlas made without a known build. Older generations ("{key}_v8", with or
// without a build) and other builds are removed once an atlas of the build is complete.
// Map names reach paths elsewhere (studio folders) only when is_valid_map_name accepts them.
//
// The grid cuts x -380..380 m and z -360..360 m into 12 × 12 cells; the manifest stores the
// extent and size, but tile_cell_of and the bake use these fixed values.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/replays/map_tiles/tile_cell.h"

namespace vv {

inline constexpr std::string_view kAtlasGeneration = "9";

inline constexpr float kMapMinX = -380.0f, kMapMaxX = 380.0f;
inline constexpr float kMapMinZ = -360.0f, kMapMaxZ = 360.0f;
inline constexpr uint8_t kMapGridCells = 12;  // along x and along z

inline constexpr std::string_view kManifestFile = "manifest.vttm";
inline constexpr std::string_view kOverviewFile = "overview.vtt";
inline constexpr std::string_view kRopesFile = "ropes.vtt";
inline constexpr std::string_view kZiplinesFile = "ziplines.vtt";
inline constexpr std::string_view kWorldPropsFile = "world_props.vtp";
inline constexpr std::string_view kRopeTextureFile = "rope_tex.png";

// Readers take at most this much of any atlas file.
inline constexpr uint64_t kMaxAtlasFileBytes = uint64_t{2} << 30;

// 1 to 64 bytes of ASCII letters, digits, "_" and "-".
bool is_valid_map_name(std::string_view map);
// "Invalid map name: {}" with at most 64 characters of the name, control characters and invalid
// UTF-8 shown as U+FFFD.
std::string invalid_map_name_text(std::string_view map);

// Something stands at the path, or a regular file does (links followed); an error counts as no.
bool path_present(const std::filesystem::path& path);
bool regular_file_present(const std::filesystem::path& path);

// "{map}\n{build}\n", the build line empty when it is not known: what a cache's marker file holds.
std::string marker_text(std::string_view map, const std::optional<std::string>& build);
// The marker reads (its first 4 KiB) and names `build`; any marker that reads when the build is
// not known.
bool marker_current(const std::filesystem::path& marker, std::string_view map,
                    const std::optional<std::string>& build);

// The folder-name key of a map name (see above).
std::string map_atlas_key(std::string_view map);
// data_dir/replays/map_atlas.
std::filesystem::path map_atlas_root(const std::filesystem::path& data_dir);
// data_dir/replays/map_atlas/{key}_v9_{build}, or {key}_v9 without a build.
std::filesystem::path map_atlas_dir(const std::filesystem::path& data_dir, std::string_view map,
                                    const std::optional<std::string>& build = std::nullopt);
// The atlas folders of `map` in the root, this generation's (any build) and the older ones, as
// folder names; a name of another map never matches.
struct MapAtlasFolders {
  std::vector<std::filesystem::path> current_generation;  // newest manifest first
  std::vector<std::filesystem::path> older_generations;
};
MapAtlasFolders map_atlas_folders(const std::filesystem::path& data_dir, std::string_view map);

// The cell (col = x, row = z) of a point; values outside the grid or not numbers clamp to it.
TileCell tile_cell_of(float x, float z);

// "tile_{x}_{z}.vtt" in the atlas folder; none for a cell outside the 12 × 12 grid.
std::optional<std::filesystem::path> tile_layer_path(const std::filesystem::path& atlas_dir, uint8_t x, uint8_t z);

}  // namespace vv
