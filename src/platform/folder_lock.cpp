/*
 * Takes, moves and releases a non-blocking flock whose lifetime is that of one open file
 * descriptor.
 */
#include "src/platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "src/core/io_error.h"

namespace vv::platform {

std::expected<FolderLock, FolderLock::Error> FolderLock::take(const std::filesystem::path& dir, bool create_folder,
                                                             const char* file_name) {
  if (create_folder) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected(Error{false, ec.message()});
  }
  const std::filesystem::path file = dir / file_name;
  // O_NOFOLLOW makes the open fail when the lock file's name is a symbolic link.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return std::unexpected(Error{false, errno_text(errno)});
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved at once because close may overwrite errno.
    const int err = errno;
    if (err == EINTR) continue;
    ::close(fd);
    // Only EWOULDBLOCK means that someone else has the lock.
    return std::unexpected(Error{err == EWOULDBLOCK, errno_text(err)});
  }
  return FolderLock(fd);
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    // Closing the old descriptor gives up the lock this object held before it takes over the
    // other's.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace vv::platform
