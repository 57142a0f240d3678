/*
 * Encodes pixels to PNG or JPEG in memory, and drops alpha, resamples or works out a reduced size
 * beforehand. The encoders and the resampler share one check of sides against buffer length, made
 * before stb sees a pointer. Failure comes back as an empty vector, so callers test for that.
 */
#include "src/core/image_encode.h"

#include <stb_image_resize.h>
#include <stb_image_write.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace vv {
namespace {

// The stb write callback; it may run several times per image, so it appends to the vector passed
// as context.
void append_bytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* p = static_cast<const uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

// Sides the stb coders take as int, rows that fit an int, and pixels for the whole image.
bool encodable(uint32_t width, uint32_t height, size_t channels, size_t bytes) {
  if (width == 0 || height == 0) return false;
  // These limits come before the product below, which they keep under 2^62 so that it can't wrap.
  if (uint64_t{width} * channels > INT_MAX || height > INT_MAX) return false;
  return bytes >= uint64_t{width} * height * channels;
}

}  // namespace

std::vector<uint8_t> encode_png_rgba(uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
  std::vector<uint8_t> out;
  if (!encodable(width, height, 4, rgba.size()) || uint64_t{width} * height * 4 > INT_MAX) return out;
  const int w = static_cast<int>(width);
  // Bytes may have been appended before a failure, so they are thrown away.
  if (!stbi_write_png_to_func(append_bytes, &out, w, static_cast<int>(height), 4, rgba.data(), w * 4)) out.clear();
  return out;
}

std::vector<uint8_t> encode_jpeg_rgb(uint32_t width, uint32_t height, std::span<const uint8_t> rgb, int quality) {
  std::vector<uint8_t> out;
  // A JPEG frame header stores each side in 16 bits.
  if (!encodable(width, height, 3, rgb.size()) || width > 65535 || height > 65535) return out;
  if (!stbi_write_jpg_to_func(append_bytes, &out, static_cast<int>(width), static_cast<int>(height), 3, rgb.data(),
                              std::clamp(quality, 1, 100)))
    out.clear();
  return out;
}

std::vector<uint8_t> rgba_to_rgb(std::span<const uint8_t> rgba) {
  std::vector<uint8_t> rgb(rgba.size() / 4 * 3);
  // A trailing partial pixel is dropped: 10 bytes give 2 pixels, 6 bytes out.
  for (size_t i = 0, o = 0; i + 3 < rgba.size(); i += 4, o += 3) {
    rgb[o] = rgba[i];
    rgb[o + 1] = rgba[i + 1];
    rgb[o + 2] = rgba[i + 2];
  }
  return rgb;
}

std::vector<uint8_t> resize_rgba(uint32_t width, uint32_t height, std::span<const uint8_t> rgba, uint32_t new_width,
                                 uint32_t new_height, ResizeFilter filter) {
  new_width = std::max<uint32_t>(new_width, 1);
  new_height = std::max<uint32_t>(new_height, 1);
  std::vector<uint8_t> out(size_t{new_width} * new_height * 4);
  if (!encodable(width, height, 4, rgba.size()) || !encodable(new_width, new_height, 4, out.size())) return {};
  if (filter == ResizeFilter::Nearest) {
    for (uint32_t y = 0; y < new_height; ++y) {
      // Takes the source row under the centre of the output row, in whole numbers: from 4 rows to
      // 2, y = 0 gives 1 * 4 / 4 = 1 and y = 1 gives 3 * 4 / 4 = 3.
      const uint64_t sy = std::min<uint64_t>(height - 1, (uint64_t{y} * 2 + 1) * height / (uint64_t{new_height} * 2));
      for (uint32_t x = 0; x < new_width; ++x) {
        const uint64_t sx = std::min<uint64_t>(width - 1, (uint64_t{x} * 2 + 1) * width / (uint64_t{new_width} * 2));
        std::copy_n(rgba.data() + (sy * width + sx) * 4, 4, out.data() + (size_t{y} * new_width + x) * 4);
      }
    }
    return out;
  }
  // A stride of 0 tells stb the rows are tightly packed.
  if (!stbir_resize_uint8_generic(rgba.data(), static_cast<int>(width), static_cast<int>(height), 0, out.data(),
                                  static_cast<int>(new_width), static_cast<int>(new_height), 0, 4,
                                  STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE,
                                  STBIR_COLORSPACE_LINEAR, nullptr))
    return {};
  return out;
}

// For 4000 x 3000 and a max_side of 1024 the scale is 0.256, giving 1024 x 768. The floor of 1
// keeps thin images alive: 10000 x 1 at 100 would otherwise round to a height of 0.
std::optional<std::array<uint32_t, 2>> shrunk_size(uint32_t width, uint32_t height, uint32_t max_side) {
  if (width <= max_side && height <= max_side) return std::nullopt;
  const float scale = std::min(1.0f, static_cast<float>(max_side) / static_cast<float>(std::max(width, height)));
  auto side = [&](uint32_t s) {
    return static_cast<uint32_t>(std::max(1.0f, std::round(static_cast<float>(s) * scale)));
  };
  return std::array<uint32_t, 2>{side(width), side(height)};
}

}  // namespace vv
