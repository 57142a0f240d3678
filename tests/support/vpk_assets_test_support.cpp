/*
 * Builds a PNG in memory: it fills an RGBA buffer with one opaque colour and lets stb_image_write
 * pass the encoded bytes to a callback that appends them to the returned string.
 */
#include "tests/support/vpk_assets_test_support.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

namespace vv::vpktest {

std::string png_bytes(int w, int h, uint8_t red) {
  std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = red;
    px[i + 1] = 10;
    px[i + 2] = 20;
    px[i + 3] = 255;
  }
  std::string out;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size_t(size)); },
      &out, w, h, 4, px.data(), w * 4);
  return out;
}

}  // namespace vv::vpktest
