#pragma once
// A small disk of a test's own: a tmpfs of a few bytes mounted on a fresh folder, so that a
// write meets the system's real "No space left on device" (ENOSPC) where the test puts it.
// It is unmounted and its folder removed when the object goes. Mounting needs the right to
// (root, or CAP_SYS_ADMIN); where the system refuses it, mounted() is false, why() says so, and
// the test skips with NEED_SMALL_DISK. Header-only.
//
//   testkit::SmallDisk disk(1 << 20);
//   NEED_SMALL_DISK(disk);
//   ... write below disk.path() until it is full; disk.grow(8 << 20) gives room back ...
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/files.h"

namespace vv::testkit {

class SmallDisk {
 public:
  // A tmpfs of `bytes` (rounded up to whole pages by the system), and of at most `inodes` files
  // and folders when that is given.
  explicit SmallDisk(uint64_t bytes, uint64_t inodes = 0) : folder_("vv_small_disk_"), path_(folder_ / "disk") {
    std::error_code ec;
    std::filesystem::create_directory(path_, ec);
    if (ec) {
      why_ = "cannot make the folder to mount on: " + ec.message();
      return;
    }
    if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options(bytes, inodes).c_str()) != 0) {
      why_ = std::string("the system refuses to mount a tmpfs (") + std::strerror(errno) +
             "); it takes root or CAP_SYS_ADMIN";
      return;
    }
    mounted_ = true;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  // The mounted disk's top folder.
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

  // Mounts it read-only (as a drive with errors is), or read-write again. False when refused.
  bool read_only(bool on, uint64_t bytes) {
    return mounted_ && ::mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV | (on ? MS_RDONLY : 0),
                               options(bytes, 0).c_str()) == 0;
  }
  // Makes the disk `bytes` large, keeping what it holds: room given back. False when refused.
  bool grow(uint64_t bytes) {
    return mounted_ &&
           ::mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV, options(bytes, 0).c_str()) == 0;
  }

 private:
  static std::string options(uint64_t bytes, uint64_t inodes) {
    std::string o = "size=" + std::to_string(bytes) + ",mode=0700";
    if (inodes > 0) o += ",nr_inodes=" + std::to_string(inodes);
    return o;
  }

  TempDir folder_;
  std::filesystem::path path_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace vv::testkit

// Skips the test, saying why, when the small disk could not be mounted.
#define NEED_SMALL_DISK(disk)                                                           \
  if (!(disk).mounted()) {                                                              \
    GTEST_SKIP() << "no small disk of the test's own could be mounted: " << (disk).why(); \
  }
