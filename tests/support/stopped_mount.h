#pragma once
// A folder on a drive that stops answering, as a sleeping USB drive or a network share does: a
// FUSE mirror of a real folder served by a child process (bindfs), which the test stops with
// SIGSTOP. Every stat, open and listing under the mirror then waits in the kernel until the child
// is continued, and gets its answer then. Needs bindfs and the right to mount; make() says why
// not otherwise. The child is killed with the test process, so a test that dies leaves a mount
// that fails at once rather than one that holds. Header-only.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace vv::testkit {

class StoppedMount {
 public:
  // `source` mirrored at `mount_point` (both made); none, with the reason in `why`, when bindfs is
  // not there or the mount is refused.
  static std::unique_ptr<StoppedMount> make(const std::filesystem::path& source,
                                            const std::filesystem::path& mount_point, std::string& why) {
    std::filesystem::path bindfs;
    for (const char* p : {"/usr/bin/bindfs", "/usr/local/bin/bindfs"})
      if (::access(p, X_OK) == 0) bindfs = p;
    if (bindfs.empty()) {
      why = "bindfs is not installed";
      return nullptr;
    }
    std::filesystem::create_directories(source);
    std::filesystem::create_directories(mount_point);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
      why = "no child process";
      return nullptr;
    }
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      const int null = ::open("/dev/null", O_RDWR);
      if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
      }
      ::execl(bindfs.c_str(), bindfs.c_str(), "-f", source.c_str(), mount_point.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::unique_ptr<StoppedMount> mount(new StoppedMount(pid, mount_point));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!mount->mounted()) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        mount->pid_ = -1;
        why = "bindfs could not mount (no FUSE, or no right to mount)";
        return nullptr;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        why = "bindfs did not mount within 20 s";
        return nullptr;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return mount;
  }

  StoppedMount(const StoppedMount&) = delete;
  StoppedMount& operator=(const StoppedMount&) = delete;

  // From now on the folder does not answer.
  void stop() { ::kill(pid_, SIGSTOP); }
  // What waited is answered, and the folder answers from now on.
  void answer() { ::kill(pid_, SIGCONT); }

  ~StoppedMount() {
    if (pid_ <= 0) return;
    answer();
    ::kill(pid_, SIGTERM);  // bindfs unmounts as it ends
    int status = 0;
    ::waitpid(pid_, &status, 0);
    if (mounted()) ::umount2(mount_point_.c_str(), MNT_DETACH);
  }

 private:
  StoppedMount(pid_t pid, std::filesystem::path mount_point) : pid_(pid), mount_point_(std::move(mount_point)) {}

  // Whether the mount point is listed among this process's mounts (read without touching it).
  bool mounted() const {
    std::ifstream info("/proc/self/mountinfo");
    for (std::string line; std::getline(info, line);) {
      std::istringstream fields(line);
      std::string id, parent, device, root, point;
      fields >> id >> parent >> device >> root >> point;
      if (point == mount_point_.native()) return true;
    }
    return false;
  }

  pid_t pid_ = -1;
  std::filesystem::path mount_point_;
};

}  // namespace vv::testkit
