// Fetched image bytes: format sniffing and the decode task (PNG, JPEG, WebP, BMP) with its size
// caps; a decoded image must be within the caps and hold exactly width x height RGBA pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "src/api/image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  (void)vv::sniff_image_format(bytes);
  auto image = vv::decode_image_task("fuzz", std::move(bytes));
  if (image) {
    if (image->width == 0 || image->height == 0 || image->width > vv::kMaxImageSide ||
        image->height > vv::kMaxImageSide)
      std::abort();
    if (image->rgba.size() != uint64_t{image->width} * image->height * 4 || image->rgba.size() > vv::kMaxImageRgbaBytes)
      std::abort();
  }
  return 0;
}
