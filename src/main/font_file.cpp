#include "src/main/font_file.h"

#include <cstdio>

namespace vv {
namespace {

// Far above any font collection; a larger file is not a font to draw from.
constexpr uint64_t kMaxFontFileBytes = uint64_t(256) << 20;

}  // namespace

std::span<const unsigned char> FontFile::bytes() {
  if (!tried_) {
    tried_ = true;
    auto read = platform::FileBytes::read(path_, kMaxFontFileBytes);
    if (read && read->size() > 0) {
      bytes_ = std::move(*read);
    } else {
      std::fprintf(stderr, "Failed reading font %s: %s\n", path_.string().c_str(),
                   read ? "the file is empty" : read.error().c_str());
    }
  }
  if (!bytes_) return {};
  const std::span<const std::byte> b = bytes_->bytes();
  return {reinterpret_cast<const unsigned char*>(b.data()), b.size()};
}

}  // namespace vv
