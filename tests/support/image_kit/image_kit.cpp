#include "tests/support/image_kit/image_kit.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

namespace vv::testkit {
namespace {

void append(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

}  // namespace

std::vector<uint8_t> encode_png(int width, int height, const std::vector<uint8_t>& rgba) {
  std::vector<uint8_t> out;
  stbi_write_png_to_func(append, &out, width, height, 4, rgba.data(), width * 4);
  return out;
}

std::vector<uint8_t> encode_jpeg(int width, int height, const std::vector<uint8_t>& rgb, int quality) {
  std::vector<uint8_t> out;
  stbi_write_jpg_to_func(append, &out, width, height, 3, rgb.data(), quality);
  return out;
}

}  // namespace vv::testkit
