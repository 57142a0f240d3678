#pragma once
// A FIFO in place of a file, and a call on it watched by a time limit: a reader that waits for a
// writer would hold its thread forever, so the watch opens the FIFO's write end after the limit
// (which lets the open through) and the test ends either way, in bounded time. Header-only.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

namespace vv::testkit {

// A FIFO at `path` (its folders made); false when the system refuses one.
inline bool make_fifo(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  return ::mkfifo(path.c_str(), 0600) == 0;
}

// Whether `call` returned within `limit`. When it did not, the FIFO's write end is opened and
// closed again until the call returns, so that a blocked open gives up and the thread ends.
inline bool returns_within(const std::filesystem::path& fifo, std::chrono::milliseconds limit,
                           const std::function<void()>& call) {
  std::future<void> done = std::async(std::launch::async, call);
  if (done.wait_for(limit) == std::future_status::ready) {
    done.get();
    return true;
  }
  while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  return false;
}

}  // namespace vv::testkit
