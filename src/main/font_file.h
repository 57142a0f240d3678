#pragma once
// A font file shared by every face and font that draws from it: its bytes are read on the
// first call that needs them, once, and held until the file object goes.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>

#include "src/platform/file_bytes.h"

namespace vv {

class FontFile {
 public:
  explicit FontFile(std::filesystem::path path) : path_(std::move(path)) {}
  FontFile(const FontFile&) = delete;
  FontFile& operator=(const FontFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The whole file, read on the first call; empty when it cannot be read (asked once).
  std::span<const unsigned char> bytes();
  // Whether the bytes are in memory.
  bool loaded() const { return bytes_.has_value(); }
  // Bytes in memory: the file's size once read, else 0.
  size_t bytes_held() const { return bytes_ ? bytes_->size() : 0; }

 private:
  std::filesystem::path path_;
  std::optional<platform::FileBytes> bytes_;
  bool tried_ = false;
};

}  // namespace vv
