// Sections:
//   Helpers
//   Signals and the guarded start
//   Child records
//   Finding programs
//   Running a process
//   Orphaned children
//   Detached programs

#include "src/platform/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "src/core/atomic_file.h"
#include "src/core/io_error.h"
#include "src/core/text.h"
#include "src/platform/process_list.h"
#include "src/platform/processors.h"

extern char** environ;

namespace vv::platform {

// ---- Helpers ----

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

// ---- Signals and the guarded start ----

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

// What a run_process child does between its start and exec. It shares the parent's memory (the
// parent thread waits until the exec or the exit), so it only makes system calls and sets `error`.
struct GuardedStart {
  const char* path = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  int fds[3] = {-1, -1, -1};    // become 0, 1 and 2
  const char* working_dir = nullptr;  // none: the parent's
  pid_t parent = 0;
  bool limited = false;
  rlimit cpu{};
  itimerval wall{};
  int error = 0;  // the failed step's error number
};

int guarded_child(void* arg) {
  GuardedStart& s = *static_cast<GuardedStart*>(arg);
  const auto fail_with = [&](int err) {
    s.error = err != 0 ? err : EINVAL;
    ::_exit(127);
  };
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) (void)::sigaction(sig, &dfl, nullptr);
  if (::setpgid(0, 0) != 0) fail_with(errno);
  // It dies with the thread that started it, also when this process is killed.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail_with(errno);
  if (::getppid() != s.parent) fail_with(ESRCH);
  if (s.limited) {
    // Its own limits, kept across exec: a timer that ends it shortly after the parent's limit,
    // and the CPU time of that limit on every processor; no core file.
    const rlimit no_core{0, 0};
    if (::setrlimit(RLIMIT_CPU, &s.cpu) != 0 || ::setrlimit(RLIMIT_CORE, &no_core) != 0) fail_with(errno);
    if (::setitimer(ITIMER_REAL, &s.wall, nullptr) != 0) fail_with(errno);
  }
  // Out of the way of the targets first, so that no source is also a target.
  int moved[3];
  for (int i = 0; i < 3; ++i) {
    moved[i] = -1;
    if (s.fds[i] >= 0 && (moved[i] = ::fcntl(s.fds[i], F_DUPFD, 16)) < 0) fail_with(errno);
  }
  for (int i = 0; i < 3; ++i)
    if (moved[i] >= 0 && ::dup2(moved[i], i) < 0) fail_with(errno);
  // Nothing else of ours reaches the child, also descriptors opened without O_CLOEXEC.
  if (::syscall(SYS_close_range, 3u, ~0u, 0) != 0) {
    rlimit files{};
    const rlim_t top = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY ? files.rlim_cur : 65536;
    for (rlim_t fd = 3; fd < top; ++fd) ::close(static_cast<int>(fd));
  }
  if (s.working_dir != nullptr && ::chdir(s.working_dir) != 0) fail_with(errno);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(s.path, s.argv, s.envp);
  fail_with(errno);
  return 127;
}

// Starts the child on a stack of its own with every signal blocked in this thread meanwhile, so
// that no handler of ours runs in it. The pid, or the error number of the step that failed.
std::expected<pid_t, int> start_guarded(GuardedStart& s) {
  constexpr size_t kStack = size_t{256} << 10;
  void* stack = ::mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return std::unexpected(errno);
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  s.parent = ::getpid();
  const pid_t pid = ::clone(guarded_child, static_cast<char*>(stack) + kStack, CLONE_VM | CLONE_VFORK | SIGCHLD, &s);
  const int clone_err = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::munmap(stack, kStack);
  if (pid < 0) return std::unexpected(clone_err);
  if (s.error != 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(s.error);
  }
  return pid;
}

// The limits a child gets for the parent's time limit.
void set_own_limits(GuardedStart& s, std::chrono::milliseconds limit) {
  using namespace std::chrono;
  const milliseconds own = std::max(limit, milliseconds(0)) + kOwnLimitGrace;
  s.limited = true;
  s.wall.it_value.tv_sec = static_cast<time_t>(duration_cast<seconds>(own).count());
  s.wall.it_value.tv_usec = static_cast<suseconds_t>((own % seconds(1)).count() * 1000);
  const unsigned cpus = allowed_processors();
  rlim_t cpu_s = static_cast<rlim_t>(duration_cast<seconds>(own).count() + 1) * cpus;
  rlimit current{};
  if (::getrlimit(RLIMIT_CPU, &current) == 0 && current.rlim_max != RLIM_INFINITY)
    cpu_s = std::min(cpu_s, current.rlim_max);
  // At the soft limit SIGXCPU, which a program may catch; at the hard one SIGKILL.
  s.cpu.rlim_cur = cpu_s;
  s.cpu.rlim_max = current.rlim_max == RLIM_INFINITY ? cpu_s + 5 : std::min(cpu_s + 5, current.rlim_max);
}

// ---- Child records ----

// The records of the running children, when start-up named a folder for them.
std::mutex g_records_mutex;
std::optional<std::filesystem::path> g_records_dir;
uint64_t g_marks_given = 0;

// The running children (each its own group's leader, not yet reaped, so that its pid and group
// id name nothing else) and their records; once ending, every child is ended as it starts.
struct RunningChild {
  pid_t pid = 0;
  std::optional<std::filesystem::path> record;
};
std::mutex g_running_mutex;
std::vector<RunningChild> g_running;
bool g_ending = false;

// The running children's groups again, from their start to just before their reaping, where
// a handler of a fatal signal can read them: lock-free slots, 0 when free. A child beyond the
// slots is ended only by end_running_children.
constexpr size_t kGroupSlots = 256;
std::atomic<pid_t> g_group_slots[kGroupSlots];
static_assert(std::atomic<pid_t>::is_always_lock_free);

void hold_group(pid_t pid) {
  for (std::atomic<pid_t>& slot : g_group_slots) {
    pid_t free = 0;
    if (slot.compare_exchange_strong(free, pid)) return;
  }
}

void free_group(pid_t pid) {
  for (std::atomic<pid_t>& slot : g_group_slots) {
    pid_t held = pid;
    if (slot.compare_exchange_strong(held, 0)) return;
  }
}

// Async-signal-safe: atomic loads and kill.
void kill_held_groups() {
  for (std::atomic<pid_t>& slot : g_group_slots)
    if (const pid_t pid = slot.load(); pid > 0) (void)::kill(-pid, SIGKILL);
}

// False when the program is ending: the caller ends the child at once.
bool add_running(pid_t pid, const std::optional<std::filesystem::path>& record) {
  std::lock_guard lock(g_running_mutex);
  if (g_ending) return false;
  g_running.push_back({pid, record});
  return true;
}

void drop_running(pid_t pid) {
  free_group(pid);
  std::lock_guard lock(g_running_mutex);
  std::erase_if(g_running, [&](const RunningChild& c) { return c.pid == pid; });
}

bool program_ending() {
  std::lock_guard lock(g_running_mutex);
  return g_ending;
}

// The tools go with the program, with what they started, also when it ends by a signal: then
// the default action follows. Only async-signal-safe calls.
void on_fatal_signal(int sig) {
  kill_held_groups();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  (void)::sigaction(sig, &dfl, nullptr);
  (void)::raise(sig);
}

std::optional<std::string> boot_id() {
  auto text = read_file_bytes("/proc/sys/kernel/random/boot_id", 256);
  if (!text) return std::nullopt;
  std::string id = std::move(*text);
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

std::filesystem::path child_record_path(const std::filesystem::path& dir, pid_t pid) {
  return dir / fmt::format("{}.child", pid);
}

// Where the next child is recorded and the mark it carries ("{pid}-{start time}-{count}" of this
// run: no other run's child has it); none when children are not recorded.
struct RecordPlan {
  std::filesystem::path dir;
  std::string mark;
};
std::optional<RecordPlan> plan_record() {
  std::lock_guard lock(g_records_mutex);
  if (!g_records_dir) return std::nullopt;
  static const uint64_t own_start = process_start_time(::getpid()).value_or(0);
  return RecordPlan{*g_records_dir, fmt::format("{}-{}-{}", ::getpid(), own_start, ++g_marks_given)};
}

// "{boot id}\n{start time}\n{mark}\n": enough to tell the child from a process that reuses its
// pid, and its group's members (which carry the mark in their environment) from another group
// that reuses the group id.
std::optional<std::filesystem::path> record_child(pid_t pid, const std::optional<RecordPlan>& plan) {
  if (!plan) return std::nullopt;
  const auto boot = boot_id();
  const auto start = process_start_time(pid);
  if (!boot || !start) return std::nullopt;
  // Into the folder as it is (never made again after it went); one that is cut short does not read.
  const std::filesystem::path file = child_record_path(plan->dir, pid);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::nullopt;
  const std::string text = fmt::format("{}\n{}\n{}\n", *boot, *start, plan->mark);
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  if (!written) {
    ::unlink(file.c_str());
    return std::nullopt;
  }
  return file;
}

}  // namespace

// ---- Finding programs ----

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

// ---- Running a process ----

Result<SpawnResult> run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                                const SpawnOptions& options) {
  auto resolved = resolve_program(program, options.search_path);
  if (!resolved) return fail(std::move(resolved.error()));
  auto argv = build_argv(*resolved, args);
  if (!argv) return fail(fmt::format("Failed starting {}: {}", program.string(), argv.error()));
  // argv[0] is the name as given.
  argv->storage[0] = program.native();
  argv->finish();
  const std::optional<RecordPlan> plan = plan_record();
  std::vector<std::string> env_entries = options.env_overrides;
  if (plan) env_entries.push_back(fmt::format("{}={}", kChildMarkName, plan->mark));
  Argv env = build_env(env_entries);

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

  Fd null_in, null_out;
  GuardedStart start;
  start.path = resolved->c_str();
  start.argv = argv->ptrs.data();
  start.envp = env.ptrs.data();
  if (!options.stdin_data || !options.capture_stdout || !options.capture_stderr) {
    null_in.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    null_out.reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (null_in.get() < 0 || null_out.get() < 0) return start_error(errno);
  }
  start.fds[0] = options.stdin_data ? in_r.get() : null_in.get();
  start.fds[1] = options.capture_stdout ? out_w.get() : null_out.get();
  start.fds[2] = options.capture_stderr ? err_w.get() : null_out.get();
  if (options.working_dir) start.working_dir = options.working_dir->c_str();
  if (options.time_limit) set_own_limits(start, *options.time_limit);
  // Nothing starts once the program ends.
  if (program_ending()) return start_error(ECANCELED);
  auto started = start_guarded(start);
  if (!started) return start_error(started.error());
  const pid_t pid = *started;
  hold_group(pid);
  const std::optional<std::filesystem::path> record = record_child(pid, plan);
  struct DropRecord {
    const std::optional<std::filesystem::path>& file;
    ~DropRecord() {
      if (file) ::unlink(file->c_str());
    }
  } drop_record{record};
  // The program is ending: the child goes at once, with whatever it started.
  if (!add_running(pid, record)) ::kill(-pid, SIGKILL);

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

  // The child's exit is watched too, so a time limit holds also when nothing is captured. It is
  // reaped only after the loop and after it left the running list, so that until then its pid
  // and group id name nothing else.
  Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  int status = 0;
  bool child_done = false;
  const auto try_reap = [&] {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
      child_done = true;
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

  drop_running(pid);
  for (;;) {
    if (::waitpid(pid, &status, 0) >= 0) break;
    if (errno != EINTR) return fail(fmt::format("Failed waiting for {}: {}", program.string(), errno_text(errno)));
  }
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
    // The child's own limits, when the loop above did not get there first.
    if (options.time_limit && (result.signal == SIGALRM || result.signal == SIGXCPU)) result.timed_out = true;
  }
  return result;
}

// ---- Orphaned children ----

void record_children_in(std::optional<std::filesystem::path> dir) {
  if (dir) {
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
  }
  std::lock_guard lock(g_records_mutex);
  g_records_dir = std::move(dir);
}

uint64_t end_running_children() {
  std::vector<RunningChild> running;
  {
    std::lock_guard lock(g_running_mutex);
    g_ending = true;
    running = g_running;
  }
  uint64_t ended = 0;
  for (const RunningChild& child : running) {
    // Its own group's leader from its start, not reaped yet: the group is still its.
    if (::kill(-child.pid, SIGKILL) == 0) ++ended;
    if (child.record) ::unlink(child.record->c_str());
  }
  // And those started but not yet listed.
  kill_held_groups();
  return ended;
}

void end_children_on_fatal_signals() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGINT, SIGHUP, SIGQUIT}) {
      struct sigaction old {};
      // A signal someone else handles or ignores (a run under nohup) keeps that.
      if (::sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
      struct sigaction action {};
      action.sa_handler = on_fatal_signal;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_ONSTACK;
      (void)::sigaction(sig, &action, nullptr);
    }
  });
}

namespace {

// The lines of a record: boot id, start time and (in records that have it) the mark.
struct ChildRecord {
  std::string boot;
  uint64_t start = 0;
  std::string mark;
};

std::optional<ChildRecord> parse_child_record(std::string_view text) {
  std::vector<std::string_view> lines;
  for (size_t pos = 0; pos < text.size();) {
    const size_t end = std::min(text.find('\n', pos), text.size());
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  if (lines.size() < 2 || lines.size() > 3) return std::nullopt;
  const auto start = parse_unsigned_decimal(lines[1]);
  if (lines[0].empty() || !start) return std::nullopt;
  return ChildRecord{std::string(lines[0]), *start, lines.size() == 3 ? std::string(lines[2]) : std::string()};
}

// A group whose leader is gone lives on while any member does, and no other group can have its
// id meanwhile; a member that started after the leader and carries the record's mark shows
// that the group is the one recorded.
bool group_is_recorded_one(pid_t group, const ChildRecord& record) {
  if (record.mark.empty()) return false;
  const std::string entry = fmt::format("{}={}", kChildMarkName, record.mark);
  for (const GroupMember& member : process_group_members(group))
    if (member.start_time >= record.start && process_environment_has(member.pid, entry)) return true;
  return false;
}

}  // namespace

uint64_t end_orphaned_children(const std::filesystem::path& dir) {
  uint64_t ended = 0;
  const auto boot = boot_id();
  std::error_code ec;
  std::vector<std::filesystem::path> records;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".child") records.push_back(it->path());
  for (const auto& file : records) {
    const std::string stem = file.stem().native();
    const auto pid = parse_unsigned_decimal(stem);
    auto text = read_file_bytes(file, 256);
    ::unlink(file.c_str());
    if (!pid || *pid == 0 || *pid > 0x7FFFFFFF || stem.starts_with('+') || !text || !boot) continue;
    const auto record = parse_child_record(*text);
    if (!record || record->boot != *boot) continue;
    const pid_t child = static_cast<pid_t>(*pid);
    if (process_start_time(child) == record->start) {
      // A group leader from its start: whatever it started in its group goes with it.
      const bool group = ::kill(-child, SIGKILL) == 0;
      if (::kill(child, SIGKILL) == 0 || group) ++ended;
      continue;
    }
    // The pid names another process now: the recorded group had no member left when it was
    // given again, so a group of that id is another's.
    if (process_running(child)) continue;
    // The leader is gone, a wrapper for instance, whose children may run on in its group.
    if (group_is_recorded_one(child, *record) && ::kill(-child, SIGKILL) == 0) ++ended;
  }
  return ended;
}

// ---- Detached programs ----

namespace {

// The detached child started, its pid; a failure is the system's error number.
std::expected<pid_t, int> start_detached(const std::filesystem::path& program, std::string_view arg0,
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
  return pid;
}

void reap_in_background(pid_t pid) {
  std::thread([pid] {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

std::expected<void, int> spawn_detached(const std::filesystem::path& program, std::string_view arg0,
                                        const std::vector<std::string>& args) {
  auto pid = start_detached(program, arg0, args);
  if (!pid) return std::unexpected(pid.error());
  reap_in_background(*pid);
  return {};
}

WatchedStart spawn_detached_watched(const std::filesystem::path& program, std::string_view arg0,
                                    const std::vector<std::string>& args, std::chrono::milliseconds grace) {
  auto pid = start_detached(program, arg0, args);
  if (!pid) return WatchedStart{pid.error(), false, 0};
  const auto deadline = std::chrono::steady_clock::now() + grace;
  for (;;) {
    int status = 0;
    const pid_t got = ::waitpid(*pid, &status, WNOHANG);
    if (got == *pid) {
      const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
      return WatchedStart{0, true, code};
    }
    if (got < 0 && errno != EINTR) return WatchedStart{};  // reaped elsewhere: nothing to tell
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  reap_in_background(*pid);
  return WatchedStart{};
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
