#include "src/core/image_header.h"

#include <fcntl.h>
#include <unistd.h>

#include <webp/decode.h>

#include <vector>

#include "src/core/image_decode.h"

// stb_image itself is compiled in src/core/stb_image.cpp.
#define STBI_NO_STDIO
#include <stb_image.h>

namespace vv {
namespace {

std::vector<uint8_t> read_prefix(const std::filesystem::path& path, size_t max_bytes) {
  std::vector<uint8_t> out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return out;
  out.resize(max_bytes);
  size_t got = 0;
  while (got < max_bytes) {
    const ssize_t n = ::read(fd, out.data() + got, max_bytes - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  out.resize(got);
  return out;
}

}  // namespace

std::optional<std::pair<uint32_t, uint32_t>> read_image_header_size(const std::filesystem::path& path) {
  const auto b = read_prefix(path, kImageHeaderProbeBytes);
  int w = 0, h = 0, comp = 0;
  switch (sniff_image_format(b)) {
    case ImageFormat::Png:
    case ImageFormat::Jpeg:
      if (!stbi_info_from_memory(b.data(), static_cast<int>(b.size()), &w, &h, &comp)) return std::nullopt;
      break;
    case ImageFormat::WebP:
      if (!WebPGetInfo(b.data(), b.size(), &w, &h)) return std::nullopt;
      break;
    default:  // BMP is not a texture format of the export
      return std::nullopt;
  }
  if (w <= 0 || h <= 0) return std::nullopt;
  return std::pair<uint32_t, uint32_t>{static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
}

}  // namespace vv
