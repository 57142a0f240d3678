#pragma once
// The atlas's texture table: one encoded image per distinct (texture file, opaque) pair among
// the materials that produced geometry, then the procedural zipline cable texture, always last.
//
// Jobs are formed and numbered in ascending material index, so the same materials give the
// same table, byte for byte. A material's texture file whose header says both sides are below
// 3 pixels gives no job; opaque textures become JPEGs of quality 88, the others keep their PNG
// bytes (a shrunk RGBA PNG when a side passes 512); a file that cannot be read, decoded or
// encoded leaves its materials untextured. Only the encoding runs on worker threads.
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "src/core/result.h"
#include "src/replays/map_tiles/parallel_textures.h"
#include "src/replays/map_tiles/world_material.h"

namespace vv::map_tiles {

inline constexpr uint32_t kBakeTextureMaxSide = 512;
inline constexpr uint32_t kZiplineTextureSide = 256;
inline constexpr int kZiplineTextureJpegQuality = 90;

struct BakeTextures {
  std::vector<std::optional<TextureJob>> material_jobs;  // by material index
  std::unordered_map<TextureJob, uint32_t, TextureJobHash> job_indices;
  std::vector<std::vector<uint8_t>> table;  // encoded images; an entry's index is its place
  std::optional<uint32_t> zipline_texture;  // none when its JPEG could not be encoded

  // The table index of the material's texture; none without a job or when the job gave no image.
  std::optional<uint32_t> texture_index_for_material(uint64_t material) const;
};

// `used`: the material indices that produced a routed triangle, ascending (indices outside the
// table are passed over). Fails only when an encoding worker fails (process_chunks_parallel's
// text). `processors` stands in for the count the system reports.
Result<BakeTextures> build_texture_table(const std::vector<WorldMaterial>& materials, std::span<const uint32_t> used,
                                         std::optional<unsigned> processors = std::nullopt);

// 256 x 256 RGB, rows from the top: a steel cable seen from the side, diagonal strands, two
// highlight bands, a dark seam near the top and bottom and tan edge bands (f32 arithmetic).
std::vector<uint8_t> generate_zipline_cable_texture();

}  // namespace vv::map_tiles
