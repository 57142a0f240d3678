#pragma once
// One program per data folder: an exclusive flock on "instance.lock" in the folder, held until
// the lock object goes or the process ends. The kernel drops it with the process, so the lock
// of a run that crashed never blocks the next; child processes do not inherit it. The same lock
// with another file name marks a folder that one export at a time writes.
#include <expected>
#include <filesystem>
#include <string>

namespace vv::platform {

inline constexpr const char* kFolderLockFile = "instance.lock";

class FolderLock {
 public:
  struct Error {
    bool held = false;  // another process holds it; otherwise the folder or file failed
    std::string text;   // the system's text
  };
  // Creates the lock file (`file_name` in the folder), and the folder when `create_folder` (a
  // missing folder is an error otherwise); never waits.
  static std::expected<FolderLock, Error> take(const std::filesystem::path& dir, bool create_folder = true,
                                               const char* file_name = kFolderLockFile);
  FolderLock(FolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace vv::platform
