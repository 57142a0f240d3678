#pragma once
// Decodes image bytes (PNG, JPEG, WebP or BMP, told by their leading bytes) to straight 8-bit
// RGBA. Images over 8,192 pixels a side or 64 MiB of RGBA are refused from their header. Pure
// and thread-safe; callers on the backend run it on the blocking pool.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "src/core/result.h"

namespace vv {

inline constexpr uint32_t kMaxImageSide = 8192;
inline constexpr uint64_t kMaxImageRgbaBytes = 64ull * 1024 * 1024;

// 8-bit straight (not premultiplied) RGBA, rows from the top; rgba is width × height × 4 bytes.
struct DecodedImage {
  std::string texture_key;
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;

  bool operator==(const DecodedImage&) const = default;
};

enum class ImageFormat { Unknown, Png, Jpeg, WebP, Bmp };
ImageFormat sniff_image_format(std::span<const uint8_t> bytes);

// The decoder's own reason on failure; the key stays empty.
Result<DecodedImage> decode_image_bytes(std::span<const uint8_t> bytes);

}  // namespace vv
