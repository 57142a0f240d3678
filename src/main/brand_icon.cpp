/*
 * Hands out the embedded icon and decodes images held in memory. stb_image's implementation is
 * compiled here with static linkage, so its functions cannot clash with another copy.
 */
#include "src/main/brand_icon.h"

#include <climits>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#include <stb_image.h>

// Generated from assets/icon.png by the build.
extern const unsigned char vv_brand_icon_png_data[];
extern const unsigned long vv_brand_icon_png_size;

namespace vv {

std::span<const unsigned char> brand_icon_png() { return {vv_brand_icon_png_data, vv_brand_icon_png_size}; }

std::optional<platform::RgbaImage> decode_stb_image_rgba(std::span<const unsigned char> bytes) {
  // stb_image takes the length as an int, so larger input is refused before the cast.
  if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
  int w = 0, h = 0, channels = 0;
  unsigned char* pixels =
      stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, STBI_rgb_alpha);
  if (!pixels) return std::nullopt;
  platform::RgbaImage img;
  img.width = static_cast<uint32_t>(w);
  img.height = static_cast<uint32_t>(h);
  // Starting from size_t keeps the product from overflowing 32 bits.
  img.rgba.assign(pixels, pixels + size_t{img.width} * img.height * 4);
  stbi_image_free(pixels);
  return img;
}

}  // namespace vv
