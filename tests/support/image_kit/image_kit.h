#pragma once
// Small encoded images for tests and fixtures, made with stb_image_write.
#include <cstdint>
#include <vector>

namespace vv::testkit {

// A PNG of `rgba` (width × height × 4 bytes, rows from the top).
std::vector<uint8_t> encode_png(int width, int height, const std::vector<uint8_t>& rgba);
// A JPEG of `rgb` (width × height × 3 bytes) at `quality` (1..100).
std::vector<uint8_t> encode_jpeg(int width, int height, const std::vector<uint8_t>& rgb, int quality = 90);
// A PNG whose header states width × height (8-bit RGBA) and which holds no pixel data: the
// signature, IHDR and IEND, 57 bytes. Image bombs in tests cost nothing to build or to refuse.
std::vector<uint8_t> png_header_only(uint32_t width, uint32_t height);

}  // namespace vv::testkit
