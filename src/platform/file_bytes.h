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

// A regular file opened for reading, and its size then; the caller closes `fd`.
struct OpenedFile {
  int fd = -1;
  size_t size = 0;
};
// Errors: the system's text ("No such file or directory", "Is a directory"), "not a regular
// file", or "file larger than {cap}" above `max_bytes`.
Result<OpenedFile> open_file_for_reading(const std::filesystem::path& path, uint64_t max_bytes);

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
