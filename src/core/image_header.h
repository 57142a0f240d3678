#pragma once
// An image file's pixel size from its header alone (PNG, JPEG or WebP, told by their leading
// bytes; at most the first 64 KiB are read). None when the file cannot be read or its header
// does not decode.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

namespace vv {

inline constexpr size_t kImageHeaderProbeBytes = 64 * 1024;

std::optional<std::pair<uint32_t, uint32_t>> read_image_header_size(const std::filesystem::path& path);

}  // namespace vv
