#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vv {

// 8-bit straight (not premultiplied) RGBA, rows from the top; rgba is width × height × 4 bytes.
struct DecodedImage {
  std::string texture_key;
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;

  bool operator==(const DecodedImage&) const = default;
};

}  // namespace vv
