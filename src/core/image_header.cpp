/*
 * Reads a bounded prefix of a file and asks the decoder's header reader for the size; a failed
 * open leaves no bytes, which sniff as Unknown.
 */
#include "src/core/image_header.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "src/core/image_decode.h"

namespace vv {
namespace {

std::vector<uint8_t> read_prefix(const std::filesystem::path& path, size_t max_bytes) {
  std::vector<uint8_t> out;
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return out;
  out.resize(max_bytes);
  size_t got = 0;
  // read may return fewer bytes than asked.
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
  if (sniff_image_format(b) == ImageFormat::Bmp) return std::nullopt;  // not a texture format of the export
  return image_header_dimensions(b);
}

}  // namespace vv
