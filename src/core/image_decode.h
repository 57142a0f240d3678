#pragma once
// Decodes image bytes (PNG, JPEG, WebP or BMP, told by their leading bytes) to straight 8-bit
// RGBA. Images over 8,192 pixels a side or 64 MiB of RGBA are refused from their header. Pure
// and thread-safe; callers on the backend run it on the blocking pool.
//
// A file that holds many images (a model cache, a GLB, a map atlas) also has a budget for all of
// them together: ImageDecodeBudget charges each image its RGBA size from its header before it is
// decoded, and the file is refused once the total passes the budget.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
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

// Width and height as the header states them, read without decoding (PNG, JPEG, BMP or WebP;
// a prefix of the file is enough); none when the header does not read. No size cap applies.
std::optional<std::pair<uint32_t, uint32_t>> image_header_dimensions(std::span<const uint8_t> bytes);

// The decoded-pixel allowance of one file. charge() adds an image's width × height × 4 from its
// header; an image whose header does not read or is over the per-image caps adds nothing (the
// decoder refuses it without decoding). Once the total passes the budget, that charge and every
// later one fail with "images decode to more than {budget}". Not thread-safe: charge every image
// before handing them to decoding threads.
class ImageDecodeBudget {
 public:
  explicit ImageDecodeBudget(uint64_t budget_bytes) : budget_(budget_bytes) {}
  Status charge(std::span<const uint8_t> encoded);
  uint64_t charged() const { return charged_; }

 private:
  uint64_t budget_ = 0;
  uint64_t charged_ = 0;
  bool over_ = false;
};

}  // namespace vv
