#pragma once
// Tile layer files ("overview.vtt", "tile_{x}_{z}.vtt", "ropes.vtt", "ziplines.vtt"), little-endian:
//   "VTTL0005", u32 mesh count, then per mesh: base_color 4 × f32, metallic f32, roughness f32,
//   alpha_mode u8, alpha_cutoff f32, double_sided u8, surface_class u8, texture i32 (-1 none),
//   u32 vertex count V, V × 12 f32, u32 index count I, I × u32.
// The file ends in the CRC-32 of the bytes before it (cache_checksum.h); encode and parse work
// on the bytes before it. Bytes after the last mesh are ignored. A reader returns the whole file
// or an error, never part.
#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/records/asset_failure.h"
#include "src/replays/map_tiles/map_records.h"

namespace vv {

inline constexpr std::string_view kTileLayerMagic = "VTTL0005";

// "Failed opening tile {path}: {os text}", "Damaged tile {path}: cache file checksum mismatch"
// (cut short, changed or empty), "Invalid replay tile magic header", or
// "failed to fill whole buffer" when the file ends before its counts say. Triangles with an
// index at or above the mesh's vertex count, and a trailing partial triangle, are dropped.
Result<std::vector<MapMesh>> read_tile_layer(const std::filesystem::path& path);
Result<std::vector<MapMesh>> parse_tile_layer(std::span<const std::byte> file);

// The file's bytes; a trailing partial vertex is not written.
std::vector<std::byte> encode_tile_layer(std::span<const MapMesh> meshes);
// Writes through write_file_atomic, creating the folder: "Failed creating tile dir: {}",
// "Failed creating tile tmp: {}", "Failed finalizing tile {path}: {}" as the detail of
// cache_write_failure (a full disk names the tile's folder and the file's size). A failure
// leaves the previous file whole.
ResultOf<void, AssetFailure> write_tile_layer(const std::filesystem::path& path, std::span<const MapMesh> meshes);

}  // namespace vv
