#pragma once
// Decodes one fetched image (PNG, JPEG, WebP or BMP, told by its leading bytes) to straight
// 8-bit RGBA. Images over 8,192 pixels a side or 64 MiB of RGBA are refused from their header.
#include <cstdint>
#include <string>
#include <vector>

#include <asio.hpp>

#include "src/api/decoded_image.h"
#include "src/core/result.h"
#include "src/runtime/runtime.h"

namespace vv {

inline constexpr uint32_t kMaxImageSide = 8192;
inline constexpr uint64_t kMaxImageRgbaBytes = 64ull * 1024 * 1024;

enum class ImageFormat { Unknown, Png, Jpeg, WebP, Bmp };
ImageFormat sniff_image_format(const std::vector<uint8_t>& bytes);

// The decoder's own reason on failure; the key stays empty.
Result<DecodedImage> decode_image_bytes(const std::vector<uint8_t>& bytes);

// "Image decode failed for {key}: {reason}" on failure. Blocking; run it on the blocking pool.
Result<DecodedImage> decode_image_task(std::string texture_key, std::vector<uint8_t> bytes);

// decode_image_task on the blocking pool; "Image decode task failed: {}" when the job itself
// ends without a result.
asio::awaitable<Result<DecodedImage>> run_decode_image_job(BlockingPool& pool, std::string texture_key,
                                                           std::vector<uint8_t> bytes);
asio::awaitable<Result<DecodedImage>> run_decode_image_job(BackendRuntime& runtime, std::string texture_key,
                                                           std::vector<uint8_t> bytes);

}  // namespace vv
