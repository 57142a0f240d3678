#include "src/platform/file_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "src/core/atomic_file.h"

// The file is read into private anonymous memory rather than mapped: a mapping of a file that
// another process truncates raises SIGBUS, and an empty file cannot be mapped at all.

namespace vv::platform {

namespace {

std::string os_error(int err) { return std::error_code(err, std::generic_category()).message(); }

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

Result<FileBytes> FileBytes::read(const std::filesystem::path& path, uint64_t max_bytes) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(os_error(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(os_error(err));
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fail(os_error(EISDIR));
  }
  if (st.st_size > 0 && static_cast<uint64_t>(st.st_size) > max_bytes) {
    ::close(fd);
    return fail(file_too_large_text(max_bytes));
  }
  FileBytes file;
  const size_t want = st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  if (want == 0) {
    ::close(fd);
    return file;
  }
  void* mem = ::mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) {
    const int err = errno;
    ::close(fd);
    return fail(os_error(err));
  }
  // Large pages where the system offers them: reading a big demo then takes a few faults
  // instead of one per 4 KiB page. Only a hint; nothing changes when it is refused.
  ::madvise(mem, want, MADV_HUGEPAGE);
  auto* out = static_cast<char*>(mem);
  size_t got = 0;
  while (got < want) {
    const ssize_t n = ::pread(fd, out + got, want - got, static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      ::munmap(mem, want);
      return fail(os_error(err));
    }
    if (n == 0) break;  // the file shrank meanwhile
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  // Give back whole pages past the bytes read so that the kept size alone describes the allocation.
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t kept = (got + page - 1) / page * page;
  const size_t allocated = (want + page - 1) / page * page;
  if (kept < allocated) ::munmap(out + kept, allocated - kept);
  if (got == 0) return file;
  ::mprotect(mem, got, PROT_READ);
  file.data_ = mem;
  file.size_ = got;
  file.allocated_ = true;
  return file;
}

}  // namespace vv::platform
