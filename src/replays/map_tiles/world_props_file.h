#pragma once
// The world props file ("world_props.vtp"), little-endian:
//   "VTWP0003", u32 record count N, N records of 29 bytes: kind u8 (0..3), then x, y, z, yaw,
//   scale, spawn time, respawn time as f32.
// Readers take at most the first 20,000 records; the rest are left unread. The file ends in the
// CRC-32 of the bytes before it (cache_checksum.h); encode and parse work on the bytes before it.
#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/replays/map_tiles/map_records.h"

namespace vv {

inline constexpr std::string_view kWorldPropsMagic = "VTWP0003";
inline constexpr size_t kMaxWorldProps = 20000;

// The I/O error's text alone when the file cannot be read, kCacheChecksumMismatch, "Invalid world props magic",
// "Bad prop kind" (above 3), "failed to fill whole buffer" when the file ends early.
Result<std::vector<WorldProp>> read_world_props(const std::filesystem::path& path);
Result<std::vector<WorldProp>> parse_world_props(std::span<const std::byte> file);

std::vector<std::byte> encode_world_props(std::span<const WorldProp> props);
// Writes through write_file_atomic; "Failed writing world props {path}: {}". A failure leaves
// the previous file whole.
Status write_world_props(const std::filesystem::path& path, std::span<const WorldProp> props);

}  // namespace vv
