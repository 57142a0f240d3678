#pragma once
// Loading a baked atlas folder: the manifest with its sky and texture table (decoded in
// parallel), the required overview layer, and the optional ropes, ziplines, rope texture and
// world props. Tile layers are loaded one cell at a time (load_tile_cell). Blocking; run it on
// the blocking pool.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "src/core/result.h"
#include "src/core/work_split.h"
#include "src/platform/gui_context.h"
#include "src/replays/map_tiles/map_records.h"

namespace vv {

// Decoded RGBA of a manifest's sky and textures together (2,048 textures at the bake's 512 × 512).
inline constexpr uint64_t kMapAtlasImageBudget = uint64_t{2} << 30;

// The manifest's errors ("Failed opening {path}: {}", "Invalid replay manifest header", the
// short-read text, "images decode to more than 2048 MiB" from the images' headers before any
// is decoded) and the overview's (read_tile_layer) end the load; a missing or damaged
// ropes, ziplines or world props file leaves that part empty; undecodable sky, rope texture or
// texture bytes give no sky, no rope texture, a white 1 × 1 entry.
// `processors` stands in for the count the system reports (decode_thread_plan); none asks it.
// `props_unread`, when given, is set to whether the world props file failed to read.
Result<MapAtlas> load_map_atlas(const std::filesystem::path& atlas_dir,
                                std::optional<unsigned> processors = std::nullopt, bool* props_unread = nullptr);

// 8-bit RGBA of any image the decoder recognises; none when it does not decode.
std::optional<platform::RgbaImage> decode_image_rgba(std::span<const uint8_t> bytes);

// How decode_images_parallel splits n items: threads = min(processors or 4, 10, n), at least
// 1; chunk = ceil(n / threads); workers are started while items remain. None for no items.
using DecodeThreadPlan = WorkSplit;
// `processors` as platform::allowed_processors() reports it (0: unknown).
DecodeThreadPlan decode_thread_plan(size_t items, unsigned processors);

// One image per input, in input order; every input that does not decode shares one white 1 × 1.
std::vector<std::shared_ptr<const platform::RgbaImage>> decode_images_parallel(
    std::span<const std::span<const uint8_t>> items, std::optional<unsigned> processors = std::nullopt);

// The decoded "rope_tex.png" of the atlas folder; none when missing, damaged (its CRC-32 trailer,
// cache_checksum.h) or undecodable.
std::optional<platform::RgbaImage> load_rope_texture(const std::filesystem::path& atlas_dir);
// Writes an encoded PNG as the folder's "rope_tex.png" with its trailer, atomically.
Status write_rope_texture(const std::filesystem::path& atlas_dir, std::span<const uint8_t> png);

// The meshes of one tile cell's layer; none for a cell outside the grid (nothing is read) or a
// layer that is missing or damaged.
std::optional<std::vector<MapMesh>> load_tile_cell(const std::filesystem::path& atlas_dir, uint8_t x, uint8_t z);

}  // namespace vv
