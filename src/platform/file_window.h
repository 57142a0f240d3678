#pragma once
// A file read into private memory piece by piece, as its users ask for ranges of it: the
// whole size is reserved when it is opened, a piece (4 MiB) is read on the first request that
// covers it, and pieces can be given back. Memory that was never read, or was given back, is
// inaccessible (a stray access faults at once instead of reading zeros). A few pieces given
// back keep their memory, which the next piece read takes over (its pages moved, not zeroed
// again by the system). Like FileBytes, the
// bytes are private copies: another process that truncates the file cannot take them away.
// Thread-safe: pieces may be asked for on one thread and given back on another, and a few
// helper threads can read the pieces ahead of a walk.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "src/core/result.h"

namespace vv::platform {

class FileWindow {
 public:
  static constexpr size_t kPieceBytes = size_t(4) << 20;

  // Refuses a file above `max_bytes` before reserving anything ("file larger than {cap}"); other
  // error texts are the system's, as FileBytes::read gives them.
  static Result<std::unique_ptr<FileWindow>> open(const std::filesystem::path& path, uint64_t max_bytes);
  ~FileWindow();  // stops and joins the helpers
  FileWindow(const FileWindow&) = delete;
  FileWindow& operator=(const FileWindow&) = delete;

  // The whole file's range; only the pieces read are accessible.
  std::span<const std::byte> bytes() const { return {data_, size_}; }
  size_t size() const { return size_; }

  // Makes every piece of [begin, end) (clamped to the file) readable: reads the ones not read
  // yet, waits for those a helper is reading.
  void need(uint64_t begin, uint64_t end) const {
    if (end > size_) end = size_;
    if (begin >= end) return;
    for (size_t p = static_cast<size_t>(begin / kPieceBytes), last = static_cast<size_t>((end - 1) / kPieceBytes);
         p <= last; ++p)
      if (pieces_[p].load(std::memory_order_acquire) != kRead) need_piece(p);
  }
  // Has up to three helper threads read the pieces from the one holding `offset` up to
  // `count` pieces on, ahead of the caller.
  void read_ahead(uint64_t offset, size_t count) const;
  // Gives back the memory of the pieces that end at or before `offset`.
  void release_before(uint64_t offset) const;
  // The first read that failed or came short, as a text; its piece reads as zeros past the
  // bytes that were read.
  std::optional<std::string> read_error() const;

 private:
  enum : uint8_t { kAbsent = 0, kReading = 1, kRead = 2 };
  FileWindow() = default;
  void need_piece(size_t piece) const;
  void read_into(size_t piece) const;  // the caller set the piece kReading
  void help() const;
  // Moves a kept piece's memory to `piece` (the caller holds the mutex); false when none is kept.
  bool take_spare(size_t piece) const;

  int fd_ = -1;
  std::byte* data_ = nullptr;
  size_t size_ = 0;
  size_t reserved_ = 0;
  size_t count_ = 0;  // pieces
  size_t helpers_wanted_ = 0;  // up to three, one core left to the caller
  mutable std::unique_ptr<std::atomic<uint8_t>[]> pieces_;
  mutable std::mutex mutex_;
  mutable std::condition_variable wake_;  // helpers wait for work
  mutable size_t lowest_ = SIZE_MAX;      // no piece below this one has been read and kept
  mutable size_t ahead_from_ = 0, ahead_to_ = 0;  // pieces the helpers read
  mutable bool stop_ = false;
  mutable std::vector<std::thread> helpers_;
  mutable std::optional<std::string> error_;
  mutable std::vector<size_t> spare_;  // pieces given back whose memory is kept
};

}  // namespace vv::platform
