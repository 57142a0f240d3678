#include "src/platform/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "src/core/io_error.h"

extern char** environ;

namespace vv::platform {

namespace {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    reset(o.release());
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() {
    const int f = fd_;
    fd_ = -1;
    return f;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// 0 or the errno value.
int make_pipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  return 0;
}

bool is_executable_file(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// Owns posix_spawn's attribute and file-action objects.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Default signal dispositions and an empty mask in the child; `flag` adds a group or session.
  int init(short flag) {
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    int rc = posix_spawnattr_setsigdefault(&attr, &all);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &none);
    if (rc == 0 && (flag & POSIX_SPAWN_SETPGROUP)) rc = posix_spawnattr_setpgroup(&attr, 0);
    if (rc == 0) rc = posix_spawnattr_setflags(&attr, static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | flag));
    return rc;
  }
};

struct Argv {
  std::vector<std::string> storage;
  std::vector<char*> ptrs;
  void finish() {
    ptrs.clear();
    for (auto& s : storage) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
  }
};

Result<Argv> build_argv(const std::filesystem::path& program, const std::vector<std::string>& args) {
  Argv argv;
  argv.storage.push_back(program.native());
  for (const auto& a : args) {
    if (a.find('\0') != std::string::npos) return fail("argument contains a NUL byte");
    argv.storage.push_back(a);
  }
  argv.finish();
  return argv;
}

Argv build_env(const std::vector<std::string>& overrides) {
  Argv env;
  const auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    bool replaced = false;
    for (const auto& o : overrides)
      if (name_of(o) == name_of(entry)) replaced = true;
    if (!replaced) env.storage.emplace_back(entry);
  }
  for (const auto& o : overrides)
    if (o.find('=') != std::string::npos && o.find('\0') == std::string::npos) env.storage.push_back(o);
  env.finish();
  return env;
}

Result<std::filesystem::path> resolve_program(const std::filesystem::path& program, bool search_path) {
  const std::string& name = program.native();
  if (name.empty()) return fail(fmt::format("Failed starting program: {}", errno_text(ENOENT)));
  if (search_path && name.find('/') == std::string::npos) {
    auto found = find_program(name);
    if (!found) return fail(fmt::format("Failed starting {}: {}", name, errno_text(ENOENT)));
    return *found;
  }
  // A relative path means the caller's folder, also when the child changes its own.
  std::error_code ec;
  auto abs = std::filesystem::absolute(program, ec);
  return ec ? program : abs;
}

void read_into(int fd, std::string& out, size_t cap, bool& open) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      const size_t room = out.size() < cap ? cap - out.size() : 0;
      out.append(buf, std::min(room, static_cast<size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    open = false;  // end of data or a read error
    return;
  }
}

// Blocks SIGPIPE in this thread while writing to the child's stdin, and swallows one raised meanwhile.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    sigpending(&pending_before_);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~SigpipeGuard() {
    if (!sigismember(&pending_before_, SIGPIPE)) {
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, SIGPIPE);
      const timespec zero{0, 0};
      while (sigtimedwait(&set, nullptr, &zero) > 0) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t old_{};
  sigset_t pending_before_{};
};

}  // namespace

std::optional<std::filesystem::path> find_program(const std::string& name) {
  const char* path_env = std::getenv("PATH");
  return find_program_in(name, path_env != nullptr ? path_env : kDefaultProgramPath);
}

std::optional<std::filesystem::path> find_program(const std::string& name, const Environment& env) {
  return find_program_in(name, env.get("PATH").value_or(kDefaultProgramPath));
}

std::optional<std::filesystem::path> find_program_in(const std::string& name, std::string_view path) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    if (is_executable_file(name)) return std::filesystem::path(name);
    return std::nullopt;
  }
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view dir = path.substr(start, end - start);
    // Empty and relative entries would mean the current folder; they are skipped.
    if (!dir.empty() && dir.front() == '/') {
      std::filesystem::path candidate = std::filesystem::path(std::string(dir)) / name;
      if (is_executable_file(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

Result<SpawnResult> run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                                const SpawnOptions& options) {
  auto resolved = resolve_program(program, options.search_path);
  if (!resolved) return fail(std::move(resolved.error()));
  auto argv = build_argv(*resolved, args);
  if (!argv) return fail(fmt::format("Failed starting {}: {}", program.string(), argv.error()));
  // argv[0] is the name as given.
  argv->storage[0] = program.native();
  argv->finish();
  Argv env = build_env(options.env_overrides);

  const auto start_error = [&](int err) { return fail(fmt::format("Failed starting {}: {}", program.string(), errno_text(err))); };

  Fd in_r, in_w, out_r, out_w, err_r, err_w;
  if (options.stdin_data) {
    if (int err = make_pipe(in_r, in_w); err != 0) return start_error(err);
  }
  if (options.capture_stdout) {
    if (int err = make_pipe(out_r, out_w); err != 0) return start_error(err);
  }
  if (options.capture_stderr) {
    if (int err = make_pipe(err_r, err_w); err != 0) return start_error(err);
  }

  SpawnSetup setup;
  if (int rc = setup.init(POSIX_SPAWN_SETPGROUP); rc != 0) return start_error(rc);
  auto* fa = &setup.actions;
  int rc = 0;
  if (options.stdin_data)
    rc = posix_spawn_file_actions_adddup2(fa, in_r.get(), 0);
  else
    rc = posix_spawn_file_actions_addopen(fa, 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0) {
    rc = options.capture_stdout ? posix_spawn_file_actions_adddup2(fa, out_w.get(), 1)
                                : posix_spawn_file_actions_addopen(fa, 1, "/dev/null", O_WRONLY, 0);
  }
  if (rc == 0) {
    rc = options.capture_stderr ? posix_spawn_file_actions_adddup2(fa, err_w.get(), 2)
                                : posix_spawn_file_actions_addopen(fa, 2, "/dev/null", O_WRONLY, 0);
  }
  if (rc == 0 && options.working_dir) rc = posix_spawn_file_actions_addchdir_np(fa, options.working_dir->c_str());
  // Nothing of ours leaks into the child, also descriptors opened without O_CLOEXEC.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(fa, 3);
  if (rc != 0) return start_error(rc);

  pid_t pid = -1;
  rc = ::posix_spawn(&pid, resolved->c_str(), fa, &setup.attr, argv->ptrs.data(), env.ptrs.data());
  if (rc != 0) return start_error(rc);

  in_r.reset();
  out_w.reset();
  err_w.reset();

  SpawnResult result;
  const std::string& input = options.stdin_data ? *options.stdin_data : std::string();
  size_t input_pos = 0;
  if (in_w.get() >= 0) {
    ::fcntl(in_w.get(), F_SETFL, O_NONBLOCK);
    if (input.empty()) in_w.reset();
  }
  if (out_r.get() >= 0) ::fcntl(out_r.get(), F_SETFL, O_NONBLOCK);
  if (err_r.get() >= 0) ::fcntl(err_r.get(), F_SETFL, O_NONBLOCK);
  bool out_open = out_r.get() >= 0, err_open = err_r.get() >= 0;

  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> deadline;
  if (options.time_limit) deadline = Clock::now() + *options.time_limit;
  std::optional<Clock::time_point> drain_deadline;

  // The child's exit is watched too, so a time limit holds also when nothing is captured.
  Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  int status = 0;
  bool child_done = false;
  const auto try_reap = [&] {
    if (::waitpid(pid, &status, WNOHANG) == pid) child_done = true;
  };

  {
    SigpipeGuard sigpipe_guard;
    while (out_open || err_open || in_w.get() >= 0 || !child_done) {
      pollfd fds[4];
      nfds_t n = 0;
      int out_i = -1, err_i = -1, in_i = -1, pid_i = -1;
      if (!child_done && pidfd.get() >= 0) {
        pid_i = static_cast<int>(n);
        fds[n++] = {pidfd.get(), POLLIN, 0};
      }
      if (out_open) {
        out_i = static_cast<int>(n);
        fds[n++] = {out_r.get(), POLLIN, 0};
      }
      if (err_open) {
        err_i = static_cast<int>(n);
        fds[n++] = {err_r.get(), POLLIN, 0};
      }
      if (in_w.get() >= 0) {
        in_i = static_cast<int>(n);
        fds[n++] = {in_w.get(), POLLOUT, 0};
      }
      int timeout_ms = -1;
      const auto now = Clock::now();
      const auto limit = drain_deadline ? drain_deadline : deadline;
      if (limit) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*limit - now).count();
        timeout_ms = left <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left + 1, 1 << 30));
      }
      if (!child_done && pidfd.get() < 0 && (timeout_ms < 0 || timeout_ms > 20)) timeout_ms = 20;
      const int ready = ::poll(fds, n, timeout_ms);
      if (ready < 0 && errno != EINTR) break;
      if (ready > 0) {
        if (out_i >= 0 && fds[out_i].revents) read_into(out_r.get(), result.stdout_text, options.max_output_bytes, out_open);
        if (err_i >= 0 && fds[err_i].revents) read_into(err_r.get(), result.stderr_text, options.max_output_bytes, err_open);
        if (in_i >= 0 && fds[in_i].revents) {
          if (fds[in_i].revents & (POLLERR | POLLHUP)) {
            in_w.reset();
          } else {
            const ssize_t w = ::write(in_w.get(), input.data() + input_pos, input.size() - input_pos);
            if (w > 0) input_pos += static_cast<size_t>(w);
            if ((w < 0 && errno != EAGAIN && errno != EINTR) || input_pos == input.size()) in_w.reset();
          }
        }
      }
      if (!child_done && (pid_i < 0 || (ready > 0 && fds[pid_i].revents))) try_reap();
      const auto after = Clock::now();
      if (drain_deadline && after >= *drain_deadline) break;
      if (!drain_deadline && deadline && after >= *deadline) {
        result.timed_out = true;
        ::kill(-pid, SIGKILL);
        in_w.reset();
        // Whatever escaped the group may hold the pipes open; read briefly, then stop.
        drain_deadline = after + std::chrono::milliseconds(500);
      }
    }
    in_w.reset();
  }

  while (!child_done) {
    if (::waitpid(pid, &status, 0) >= 0) break;
    if (errno != EINTR) return fail(fmt::format("Failed waiting for {}: {}", program.string(), errno_text(errno)));
  }
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

std::expected<void, int> spawn_detached(const std::filesystem::path& program, std::string_view arg0,
                                        const std::vector<std::string>& args) {
  auto argv = build_argv(program, args);
  if (!argv) return std::unexpected(EINVAL);
  argv->storage[0] = std::string(arg0);
  argv->finish();

  SpawnSetup setup;
  if (int rc = setup.init(POSIX_SPAWN_SETSID); rc != 0) return std::unexpected(rc);
  auto* fa = &setup.actions;
  int rc = posix_spawn_file_actions_addopen(fa, 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_addopen(fa, 1, "/dev/null", O_WRONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_addopen(fa, 2, "/dev/null", O_WRONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(fa, 3);
  if (rc != 0) return std::unexpected(rc);

  pid_t pid = -1;
  rc = ::posix_spawn(&pid, program.c_str(), fa, &setup.attr, argv->ptrs.data(), environ);
  if (rc != 0) return std::unexpected(rc);
  std::thread([pid] {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

Status spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args, bool search_path) {
  auto resolved = resolve_program(program, search_path);
  if (!resolved) return fail(std::move(resolved.error()));
  for (const auto& a : args)
    if (a.find('\0') != std::string::npos)
      return fail(fmt::format("Failed starting {}: argument contains a NUL byte", program.string()));
  auto started = spawn_detached(*resolved, program.native(), args);
  if (!started) return fail(fmt::format("Failed starting {}: {}", program.string(), errno_text(started.error())));
  return {};
}

}  // namespace vv::platform
