#pragma once
// The atlas manifest ("manifest.vttm"), little-endian:
//   "VTTM0005", min_x max_x min_z max_z as f32 (always -380 380 -360 360), grid_x grid_z as u8
//   (always 12 12), u16 cell count T, T × (x u8, z u8), u32 sky length S and S bytes of an encoded
//   image (0: no sky), u32 texture count K, K × (u32 length L, L bytes of an encoded image).
// The texture table's order is the texture index of MapMesh. The file ends in the CRC-32 of the
// bytes before it (cache_checksum.h), which the loader checks; encode and parse work on the
// bytes before it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/records/asset_failure.h"
#include "src/replays/map_tiles/tile_cell.h"

namespace vv {

inline constexpr std::string_view kManifestMagic = "VTTM0005";

// A parsed manifest; the images are views into the bytes it was parsed from.
struct MapManifestView {
  float min_x = 0.0f, max_x = 0.0f, min_z = 0.0f, max_z = 0.0f;
  uint8_t grid_x = 0, grid_z = 0;
  std::vector<TileCell> cells;             // col = x, row = z
  std::span<const uint8_t> sky;            // empty: no sky
  std::vector<std::span<const uint8_t>> textures;
};

// "Invalid replay manifest header", or "failed to fill whole buffer" when the file ends early.
Result<MapManifestView> parse_map_manifest(std::span<const std::byte> file);

std::vector<std::byte> encode_map_manifest(std::span<const TileCell> cells,
                                           std::span<const std::vector<uint8_t>> textures,
                                           std::span<const uint8_t> sky);
// Writes through write_file_atomic: "Failed creating manifest tmp: {}",
// "Failed finalizing manifest: {}" as the detail of cache_write_failure (a full disk names the
// atlas folder and the file's size); "Too many tile cells: {}" (Other) above 144 cells. An empty
// sky writes no sky. A failure leaves the previous file whole.
ResultOf<void, AssetFailure> write_map_manifest(const std::filesystem::path& path, std::span<const TileCell> cells,
                                                std::span<const std::vector<uint8_t>> textures,
                                                std::span<const uint8_t> sky);

}  // namespace vv
