#include "src/platform/quit_signal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "src/core/io_error.h"

namespace vv::platform {
namespace {

std::atomic<bool> g_received{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// The pipe's write end, set before the handler is installed and never closed.
int g_wake_fd = -1;

std::mutex g_waker_mutex;
std::function<void()> g_waker;

// Only async-signal-safe work: a lock-free store and a write that never blocks.
void on_quit_signal(int) {
  const int saved = errno;
  g_received.store(true);
  const char byte = 1;
  if (g_wake_fd >= 0) (void)!::write(g_wake_fd, &byte, 1);
  errno = saved;
}

void wait_for_signals(int read_fd) {
  char bytes[64];
  for (;;) {
    const ssize_t n = ::read(read_fd, bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    std::function<void()> wake;
    {
      std::lock_guard lock(g_waker_mutex);
      wake = g_waker;
    }
    if (wake) wake();
  }
}

Status install() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(fmt::format("Failed catching SIGTERM: {}", errno_text(errno)));
  // A full pipe already holds a wake-up: the handler's write may fail then, never block.
  (void)::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  g_wake_fd = fds[1];
  std::thread(wait_for_signals, fds[0]).detach();
  struct sigaction action {};
  action.sa_handler = on_quit_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (::sigaction(SIGTERM, &action, nullptr) != 0)
    return fail(fmt::format("Failed catching SIGTERM: {}", errno_text(errno)));
  return {};
}

}  // namespace

Status catch_quit_signal() {
  static const Status installed = install();
  return installed;
}

bool quit_signal_received() { return g_received.load(); }

void set_quit_signal_waker(std::function<void()> wake) {
  std::lock_guard lock(g_waker_mutex);
  g_waker = std::move(wake);
}

}  // namespace vv::platform
