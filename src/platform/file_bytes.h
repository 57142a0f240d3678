#pragma once
// A whole file read into private memory that is then made read-only; an empty file holds
// nothing. Another process that truncates the file later cannot take the bytes away.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "src/core/result.h"

namespace vv::platform {

class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(FileBytes&& other) noexcept;
  FileBytes& operator=(FileBytes&& other) noexcept;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes();

  // Refuses a file above `max_bytes` before reading it ("file larger than {cap}"); other error
  // texts are the system's ("No such file or directory").
  static Result<FileBytes> read(const std::filesystem::path& path, uint64_t max_bytes);

  std::span<const std::byte> bytes() const { return {static_cast<const std::byte*>(data_), size_}; }
  size_t size() const { return size_; }

 private:
  void* data_ = nullptr;
  size_t size_ = 0;
  bool allocated_ = false;
};

}  // namespace vv::platform
