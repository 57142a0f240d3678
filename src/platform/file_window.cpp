#include "src/platform/file_window.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "src/core/io_error.h"
#include "src/platform/file_bytes.h"
#include "src/platform/processors.h"

namespace vv::platform {

namespace {

// Large pages where the system offers them need the pieces on 2 MiB boundaries.
constexpr size_t kAlign = size_t(2) << 20;
// Pieces given back whose memory is kept for the next reads: the read-ahead and a little slack.
constexpr size_t kSpares = 6;

}  // namespace

Result<std::unique_ptr<FileWindow>> FileWindow::open(const std::filesystem::path& path, uint64_t max_bytes) {
  auto opened = open_file_for_reading(path, max_bytes);
  if (!opened) return fail(opened.error());
  std::unique_ptr<FileWindow> w(new FileWindow);
  w->fd_ = opened->fd;
  w->size_ = opened->size;
  if (w->size_ == 0) return w;
  const size_t pieces = (w->size_ + kPieceBytes - 1) / kPieceBytes;
  w->reserved_ = pieces * kPieceBytes;
  void* mem = ::mmap(nullptr, w->reserved_ + kAlign, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mem == MAP_FAILED) return fail(errno_text(errno));
  auto* raw = static_cast<std::byte*>(mem);
  auto* aligned = reinterpret_cast<std::byte*>((reinterpret_cast<uintptr_t>(raw) + kAlign - 1) / kAlign * kAlign);
  if (aligned > raw) ::munmap(raw, static_cast<size_t>(aligned - raw));
  if (const size_t tail = static_cast<size_t>((raw + w->reserved_ + kAlign) - (aligned + w->reserved_)); tail > 0)
    ::munmap(aligned + w->reserved_, tail);
  w->data_ = aligned;
  w->count_ = pieces;
  w->pieces_ = std::make_unique<std::atomic<uint8_t>[]>(pieces);
  w->spare_.reserve(kSpares);
  // Read once: asking the system on every read-ahead costs the walking thread a system call.
  w->helpers_wanted_ = std::min<size_t>(3, allowed_processors() - 1);
  for (size_t i = 0; i < pieces; ++i) w->pieces_[i].store(kAbsent, std::memory_order_relaxed);
  return w;
}

FileWindow::~FileWindow() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : helpers_) t.join();
  if (data_) ::munmap(data_, reserved_);
  if (fd_ >= 0) ::close(fd_);
}

void FileWindow::need_piece(size_t piece) const {
  for (;;) {
    uint8_t state = kAbsent;
    if (pieces_[piece].compare_exchange_strong(state, kReading, std::memory_order_acq_rel)) return read_into(piece);
    if (state == kRead) return;
    pieces_[piece].wait(kReading, std::memory_order_acquire);  // a helper reads it
    if (pieces_[piece].load(std::memory_order_acquire) == kRead) return;
  }
}

bool FileWindow::take_spare(size_t piece) const {
  std::byte* at = data_ + piece * kPieceBytes;
  if (auto own = std::find(spare_.begin(), spare_.end(), piece); own != spare_.end()) {
    spare_.erase(own);  // its memory is still in place
    return true;
  }
  while (!spare_.empty()) {
    std::byte* from = data_ + spare_.back() * kPieceBytes;
    spare_.pop_back();
    // The old place stays mapped (empty and inaccessible), so the reservation keeps no hole.
    if (::mremap(from, kPieceBytes, kPieceBytes, MREMAP_MAYMOVE | MREMAP_FIXED | MREMAP_DONTUNMAP, at) != MAP_FAILED)
      return true;
    ::madvise(from, kPieceBytes, MADV_DONTNEED);
  }
  return false;
}

void FileWindow::read_into(size_t piece) const {
  std::byte* at = data_ + piece * kPieceBytes;
  const size_t begin = piece * kPieceBytes;
  const size_t want = std::min(kPieceBytes, size_ - begin);
  bool reused = false;
  {
    // Under the lock: no other read touches the memory while it moves.
    std::lock_guard lock(mutex_);
    reused = take_spare(piece);
  }
  ::mprotect(at, kPieceBytes, PROT_READ | PROT_WRITE);
  if (!reused) ::madvise(at, kPieceBytes, MADV_HUGEPAGE);  // a hint; nothing changes when it is refused
  size_t got = 0;
  std::optional<std::string> failed;
  while (got < want) {
    const ssize_t n = ::pread(fd_, at + got, want - got, static_cast<off_t>(begin + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      failed = errno_text(errno);
      break;
    }
    if (n == 0) {
      failed = "file shortened while reading";
      break;
    }
    got += static_cast<size_t>(n);
  }
  if (got < want) std::memset(at + got, 0, want - got);
  ::mprotect(at, kPieceBytes, PROT_READ);
  {
    std::lock_guard lock(mutex_);
    lowest_ = std::min(lowest_, piece);
    if (failed && !error_) error_ = std::move(failed);
  }
  pieces_[piece].store(kRead, std::memory_order_release);
  pieces_[piece].notify_all();
}

void FileWindow::read_ahead(uint64_t offset, size_t count) const {
  if (offset >= size_ || count == 0) return;
  const size_t from = static_cast<size_t>(offset / kPieceBytes);
  {
    std::lock_guard lock(mutex_);
    if (stop_) return;
    ahead_from_ = from;
    ahead_to_ = std::min(count_, from + count);
    while (helpers_.size() < helpers_wanted_) {
      try {
        helpers_.emplace_back([this] { help(); });
      } catch (const std::system_error&) {
        break;  // no thread: the pieces are read when they are needed
      }
    }
  }
  // One helper: it wakes the next when it finds more to read (see help), so the caller pays for
  // one wake however far ahead it asks.
  wake_.notify_one();
}

void FileWindow::help() const {
  std::unique_lock lock(mutex_);
  for (;;) {
    size_t claimed = SIZE_MAX;
    for (size_t p = ahead_from_; p < ahead_to_ && claimed == SIZE_MAX; ++p) {
      uint8_t state = kAbsent;
      if (pieces_[p].compare_exchange_strong(state, kReading, std::memory_order_acq_rel)) claimed = p;
    }
    if (claimed == SIZE_MAX) {
      if (stop_) return;
      wake_.wait(lock);
      if (stop_) return;
      continue;
    }
    for (size_t p = claimed + 1; p < ahead_to_; ++p)
      if (pieces_[p].load(std::memory_order_relaxed) == kAbsent) {
        wake_.notify_one();
        break;
      }
    lock.unlock();
    read_into(claimed);
    lock.lock();
  }
}

void FileWindow::release_before(uint64_t offset) const {
  const size_t end = static_cast<size_t>(std::min<uint64_t>(offset, size_) / kPieceBytes);
  std::lock_guard lock(mutex_);
  size_t kept = SIZE_MAX;  // the lowest piece still being read
  for (size_t p = lowest_; p < end; ++p) {
    uint8_t state = kRead;
    if (!pieces_[p].compare_exchange_strong(state, kAbsent, std::memory_order_acq_rel)) {
      if (state == kReading) kept = std::min(kept, p);
      continue;
    }
    std::byte* at = data_ + p * kPieceBytes;
    ::mprotect(at, kPieceBytes, PROT_NONE);
    if (spare_.size() < kSpares) {
      spare_.push_back(p);
    } else {
      ::madvise(at, kPieceBytes, MADV_DONTNEED);
    }
  }
  if (lowest_ < end) lowest_ = std::min(end, kept);
  ahead_from_ = std::max(ahead_from_, end);
}

std::optional<std::string> FileWindow::read_error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

}  // namespace vv::platform
