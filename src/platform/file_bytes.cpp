#include "src/platform/file_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <expected>
#include <system_error>
#include <thread>
#include <utility>

#include "src/core/atomic_file.h"
#include "src/core/io_error.h"
#include "src/platform/processors.h"

// The file is read into private anonymous memory rather than mapped: a mapping of a file that
// another process truncates raises SIGBUS, and an empty file cannot be mapped at all.

namespace vv::platform {

namespace {

// Reads [begin, end) of the file into out + begin until the end or the end of the file.
struct Piece {
  size_t begin = 0, end = 0, got = 0;
  int err = 0;

  void read(int fd, char* out) {
    while (begin + got < end) {
      const ssize_t n = ::pread(fd, out + begin + got, end - begin - got, static_cast<off_t>(begin + got));
      if (n < 0) {
        if (errno == EINTR) continue;
        err = errno;
        return;
      }
      if (n == 0) return;  // the file shrank meanwhile
      got += static_cast<size_t>(n);
    }
  }
};

// Big files are read in up to four pieces on their own threads: one thread spends most of the
// time faulting in and filling the pages, which several cores do side by side.
constexpr size_t kPieceBytes = size_t(32) << 20;
constexpr size_t kPieceAlign = size_t(2) << 20;
constexpr unsigned kMaxPieces = 4;

// The bytes read, as one sequential read gives them: every piece up to the first one that came
// short (the file shrank), or the error of the first piece that failed before that.
std::expected<size_t, int> read_pieces(int fd, char* out, size_t want) {
  const unsigned cores = allowed_processors();
  const size_t count = std::min<size_t>({kMaxPieces, cores, std::max<size_t>(1, want / kPieceBytes)});
  const size_t step = (want / count + kPieceAlign - 1) / kPieceAlign * kPieceAlign;
  std::array<Piece, kMaxPieces> pieces;
  for (size_t i = 0; i < count; ++i) {
    pieces[i].begin = std::min(want, i * step);
    pieces[i].end = i + 1 == count ? want : std::min(want, (i + 1) * step);
  }
  std::array<std::thread, kMaxPieces> helpers;
  for (size_t i = 1; i < count; ++i) {
    try {
      helpers[i] = std::thread([&, i] { pieces[i].read(fd, out); });
    } catch (const std::system_error&) {
      // No thread: this one reads the piece after its own.
    }
  }
  pieces[0].read(fd, out);
  for (size_t i = 1; i < count; ++i) {
    if (helpers[i].joinable())
      helpers[i].join();
    else
      pieces[i].read(fd, out);
  }
  for (size_t i = 0; i < count; ++i) {
    const Piece& p = pieces[i];
    if (p.err != 0) return std::unexpected(p.err);
    if (p.begin + p.got < p.end) return p.begin + p.got;
  }
  return want;
}

}  // namespace

FileBytes::FileBytes(FileBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      allocated_(std::exchange(other.allocated_, false)) {}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
  if (this != &other) {
    this->~FileBytes();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    allocated_ = std::exchange(other.allocated_, false);
  }
  return *this;
}

FileBytes::~FileBytes() {
  // The allocation ends on the page that holds the last byte (see open), so size_ covers it.
  if (allocated_ && data_ != nullptr) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
  allocated_ = false;
}

Result<OpenedFile> open_file_for_reading(const std::filesystem::path& path, uint64_t max_bytes) {
  auto opened = open_regular_file(path);
  if (!opened) return fail(opened.error().text());
  if (opened->size > max_bytes) {
    ::close(opened->fd);
    return fail(file_too_large_text(max_bytes));
  }
  return OpenedFile{opened->fd, static_cast<size_t>(opened->size)};
}

Result<FileBytes> FileBytes::read(const std::filesystem::path& path, uint64_t max_bytes) {
  auto opened = open_file_for_reading(path, max_bytes);
  if (!opened) return fail(opened.error());
  const int fd = opened->fd;
  FileBytes file;
  const size_t want = opened->size;
  if (want == 0) {
    ::close(fd);
    return file;
  }
  void* mem = ::mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) {
    const int err = errno;
    ::close(fd);
    return fail(errno_text(err));
  }
  // Large pages where the system offers them: reading a big demo then takes a few faults
  // instead of one per 4 KiB page. Only a hint; nothing changes when it is refused.
  ::madvise(mem, want, MADV_HUGEPAGE);
  auto* out = static_cast<char*>(mem);
  auto got = read_pieces(fd, out, want);
  if (!got) {
    ::close(fd);
    ::munmap(mem, want);
    return fail(errno_text(got.error()));
  }
  ::close(fd);
  // Give back whole pages past the bytes read so that the kept size alone describes the allocation.
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t kept = (*got + page - 1) / page * page;
  const size_t allocated = (want + page - 1) / page * page;
  if (kept < allocated) ::munmap(out + kept, allocated - kept);
  if (*got == 0) return file;
  ::mprotect(mem, *got, PROT_READ);
  file.data_ = mem;
  file.size_ = *got;
  file.allocated_ = true;
  return file;
}

}  // namespace vv::platform
