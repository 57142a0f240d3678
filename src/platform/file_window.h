#pragma once
// A file read into private memory piece by piece, as its users ask for ranges of it: the
// whole size is reserved when it is opened, a piece (4 MiB) is read on the first request that
// covers it, and pieces can be given back. Memory that was never read, or was given back, is
// inaccessible (a stray access faults at once instead of reading zeros). Like FileBytes, the
// bytes are private copies: another process that truncates the file cannot take them away.
// Thread-safe: pieces may be asked for on one thread and given back on another.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "src/core/result.h"

namespace vv::platform {

class FileWindow {
 public:
  static constexpr size_t kPieceBytes = size_t(4) << 20;

  // Refuses a file above `max_bytes` before reserving anything ("file larger than {cap}"); other
  // error texts are the system's, as FileBytes::read gives them.
  static Result<std::unique_ptr<FileWindow>> open(const std::filesystem::path& path, uint64_t max_bytes);
  ~FileWindow();
  FileWindow(const FileWindow&) = delete;
  FileWindow& operator=(const FileWindow&) = delete;

  // The whole file's range; only the pieces read are accessible.
  std::span<const std::byte> bytes() const { return {data_, size_}; }
  size_t size() const { return size_; }

  // Reads every piece of [begin, end) (clamped to the file) not read yet.
  void need(uint64_t begin, uint64_t end) const {
    if (end > size_) end = size_;
    if (begin >= end) return;
    for (size_t p = static_cast<size_t>(begin / kPieceBytes), last = static_cast<size_t>((end - 1) / kPieceBytes);
         p <= last; ++p)
      if (!pieces_[p].load(std::memory_order_acquire)) read_piece(p);
  }
  // Gives back the memory of the pieces that end at or before `offset`.
  void release_before(uint64_t offset) const;
  // The first read that failed or came short, as a text; its piece reads as zeros past the
  // bytes that were read.
  std::optional<std::string> read_error() const;

 private:
  FileWindow() = default;
  void read_piece(size_t piece) const;

  int fd_ = -1;
  std::byte* data_ = nullptr;
  size_t size_ = 0;
  size_t reserved_ = 0;
  mutable std::unique_ptr<std::atomic<bool>[]> pieces_;  // read and not given back
  mutable std::mutex mutex_;
  mutable size_t lowest_ = SIZE_MAX;  // no piece below this one has been read and kept
  mutable std::optional<std::string> error_;
};

}  // namespace vv::platform
