#include "src/platform/url_launcher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "src/platform/spawn.h"

extern char** environ;

namespace vv::platform {

std::optional<std::filesystem::path> locate_xdg_open() {
  static const std::filesystem::path fixed = "/usr/bin/xdg-open";
  if (::access(fixed.c_str(), X_OK) == 0) return fixed;
  return find_program("xdg-open");
}

Status XdgOpenLauncher::open(std::string_view url) const {
  if (url.find('\0') != std::string_view::npos) return fail(std::strerror(EINVAL));
  const auto program = locate_ ? locate_() : std::nullopt;
  if (!program) return fail(std::strerror(ENOENT));

  std::string arg0 = "xdg-open";
  std::string arg1(url);
  char* argv[] = {arg0.data(), arg1.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) return fail(std::strerror(rc));
  if (int rc = posix_spawnattr_init(&attr); rc != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return fail(std::strerror(rc));
  }
  int rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  if (rc == 0) rc = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = -1;
  if (rc == 0) rc = ::posix_spawn(&pid, program->c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail(std::strerror(rc));
  std::thread([pid] {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

const UrlLauncher& system_url_launcher() {
  static const XdgOpenLauncher launcher;
  return launcher;
}

}  // namespace vv::platform
