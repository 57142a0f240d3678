#include "src/platform/spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "src/platform/folder_lock.h"
#include "src/platform/process_list.h"
#include "src/platform/url_launcher.h"
#include "tests/support/files.h"
#include "tests/support/process_kit.h"

namespace vv::platform {
namespace {

using testkit::ends_within;
using testkit::kSleeper;
using testkit::kWrapper;
using testkit::pid_in;
using testkit::runs;

const std::filesystem::path kEcho = VV_ARGV_ECHO;

std::string lines(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) (out += p) += '\n';
  return out;
}

TEST(Spawn, PassesArgumentsVerbatim) {
  const std::vector<std::string> args = {"two words", "\"quoted\"", "a;b", "$HOME", "*", "it's", "", "back\\slash",
                                         "|", "`id`", "--not-a-flag-of-ours"};
  auto r = run_process(kEcho, args);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->exit_code, 0);
  std::string expected;
  for (const auto& a : args) expected += a + "\n";
  EXPECT_EQ(r->stdout_text, expected);
  EXPECT_EQ(r->stderr_text, "");
}

TEST(Spawn, StreamsStdinExitCodeEnvAndFolder) {
  SpawnOptions o;
  o.stdin_data = std::string(300000, 'z') + "\nend";  // more than a pipe holds
  o.env_overrides = {"VV_SPAWN_TEST=a b", "HOME=/nowhere"};
  o.working_dir = "/";
  auto r = run_process(kEcho, {"--stdin", "--env", "VV_SPAWN_TEST", "--env", "HOME", "--cwd", "--stderr", "oops",
                               "--exit", "3"},
                       o);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->exit_code, 3);
  EXPECT_EQ(r->stdout_text, *o.stdin_data + lines({"a b", "/nowhere", "/"}));
  EXPECT_EQ(r->stderr_text, "oops\n");
}

TEST(Spawn, OutputCapAndNoCapture) {
  SpawnOptions o;
  o.max_output_bytes = 5;
  o.stdin_data = "0123456789";
  auto r = run_process(kEcho, {"--stdin"}, o);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->stdout_text, "01234");

  SpawnOptions quiet;
  quiet.capture_stdout = false;
  auto q = run_process(kEcho, {"hidden"}, quiet);
  ASSERT_TRUE(q) << q.error();
  EXPECT_EQ(q->stdout_text, "");
  EXPECT_EQ(q->exit_code, 0);
}

TEST(Spawn, LeaksNoDescriptors) {
  const int leaky = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC on purpose
  ASSERT_GE(leaky, 0);
  auto r = run_process(kEcho, {"--fds"});
  ::close(leaky);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->stdout_text, "fds=0\n");
}

TEST(Spawn, TimeLimitKillsSleepingChild) {
  for (const bool capture : {true, false}) {
    SpawnOptions o;
    o.search_path = true;
    o.capture_stdout = o.capture_stderr = capture;
    o.time_limit = std::chrono::milliseconds(200);
    const auto start = std::chrono::steady_clock::now();
    auto r = run_process("sleep", {"30"}, o);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->timed_out) << capture;
    EXPECT_FALSE(r->exit_code);
    EXPECT_EQ(r->signal, SIGKILL);
    EXPECT_LT(took, std::chrono::seconds(20)) << capture;
  }
  // A child that ends in time is not marked.
  SpawnOptions o;
  o.time_limit = std::chrono::seconds(20);
  o.capture_stdout = o.capture_stderr = false;
  auto r = run_process(kEcho, {"--exit", "4"}, o);
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->timed_out);
  EXPECT_EQ(r->exit_code, 4);
}

TEST(Spawn, TimeLimitReachesTheProcessGroup) {
  // The shell's background child keeps stdout open; killing only the shell would leave it.
  SpawnOptions o;
  o.time_limit = std::chrono::milliseconds(200);
  const auto start = std::chrono::steady_clock::now();
  auto r = run_process("/bin/sh", {"-c", "sleep 30 & wait"}, o);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->timed_out);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// A folder for one test, gone with it.
struct Scratch {
  std::filesystem::path dir;
  Scratch() {
    char tmpl[] = "/tmp/vv-spawn-XXXXXX";
    dir = ::mkdtemp(tmpl);
  }
  ~Scratch() { std::filesystem::remove_all(dir); }
};

// A parent process that runs `script` through run_process; the pid the script wrote to
// `pid_file` (the parent's in `parent`).
std::optional<int> start_parent_of(const char* script, const std::filesystem::path& pid_file,
                                   std::optional<std::chrono::milliseconds> limit, pid_t& parent) {
  parent = ::fork();
  if (parent == 0) {
    SpawnOptions o;
    o.time_limit = limit;
    o.capture_stdout = o.capture_stderr = false;
    (void)run_process("/bin/sh", {"-c", script, pid_file.string()}, o);
    ::_exit(0);
  }
  return pid_in(pid_file);
}

std::optional<int> start_parent_of_sleeper(const std::filesystem::path& pid_file, std::optional<std::chrono::milliseconds> limit,
                                           pid_t& parent) {
  return start_parent_of(kSleeper, pid_file, limit, parent);
}

TEST(Spawn, TheChildEndsWithItsKilledParent) {
  Scratch s;
  pid_t parent = 0;
  const auto child = start_parent_of_sleeper(s.dir / "pid", std::nullopt, parent);
  ASSERT_TRUE(child);
  ::kill(parent, SIGKILL);
  ::waitpid(parent, nullptr, 0);
  EXPECT_TRUE(ends_within(*child, std::chrono::seconds(10)));
  ::kill(*child, SIGKILL);
}

TEST(Spawn, TheChildsOwnLimitHoldsWhenTheParentDoesNotRun) {
  Scratch s;
  pid_t parent = 0;
  const auto child = start_parent_of_sleeper(s.dir / "pid", std::chrono::milliseconds(300), parent);
  ASSERT_TRUE(child);
  ::kill(parent, SIGSTOP);  // its loop, and its kill at the limit, never come
  EXPECT_TRUE(ends_within(*child, std::chrono::seconds(10)));
  ::kill(*child, SIGKILL);
  ::kill(parent, SIGKILL);
  ::waitpid(parent, nullptr, 0);

  // A child its own limit ended counts as timed out.
  SpawnOptions o;
  o.time_limit = std::chrono::milliseconds(100);
  o.capture_stdout = o.capture_stderr = false;
  auto r = run_process("/bin/sh", {"-c", "kill -ALRM $$; sleep 5"}, o);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->timed_out);
  EXPECT_EQ(r->signal, SIGALRM);
}

TEST(Spawn, AStartEndsTheRecordedChildrenOfAnEndedRun) {
  Scratch s;
  const auto records = s.dir / "children";
  record_children_in(records);
  pid_t parent = 0;
  const auto child = start_parent_of_sleeper(s.dir / "pid", std::nullopt, parent);
  record_children_in(std::nullopt);
  ASSERT_TRUE(child);
  const auto record = records / (std::to_string(*child) + ".child");
  for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(record));
  ::kill(parent, SIGSTOP);  // stands for a run that can no longer end it
  // A record whose pid now names another process (this one) leaves that process alone.
  {
    std::ofstream stale(records / (std::to_string(::getpid()) + ".child"));
    std::ifstream boot("/proc/sys/kernel/random/boot_id");
    std::string id;
    boot >> id;
    stale << id << "\n" << *process_start_time(::getpid()) + 1 << "\n";
  }
  EXPECT_EQ(end_orphaned_children(records), 1u);
  EXPECT_TRUE(ends_within(*child, std::chrono::seconds(10)));
  EXPECT_TRUE(std::filesystem::is_empty(records));
  ::kill(parent, SIGKILL);
  ::waitpid(parent, nullptr, 0);
}

// Quitting ends a running child's whole group, a wrapper's own child included, and nothing
// starts after that.
TEST(Spawn, AtQuitTheGroupsOfTheRunningChildrenEnd) {
  Scratch s;
  const auto pid_file = s.dir / "pid";
  const pid_t run = ::fork();
  if (run == 0) {
    std::thread wrapper([&] { (void)run_process("/bin/sh", {"-c", kWrapper, pid_file.string()}); });
    if (!pid_in(pid_file)) ::_exit(2);
    end_running_children();
    wrapper.join();
    auto late = run_process("/bin/sh", {"-c", "sleep 60"});
    ::_exit(!late ? 0 : 3);
  }
  const auto child = pid_in(pid_file);
  ASSERT_TRUE(child);
  int status = 0;
  ASSERT_EQ(::waitpid(run, &status, 0), run);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(ends_within(*child, std::chrono::seconds(10)));
  ::kill(*child, SIGKILL);
}

// An abort or SIGHUP ends the program at once: the tools' groups go first, a wrapper's own child
// included, and the signal then ends the program as it would have (a crash and SIGINT:
// ToolsAtQuit in the backend's tests).
TEST(Spawn, ASignalThatEndsTheProgramEndsTheToolsGroupsFirst) {
  for (int sig : {SIGABRT, SIGHUP}) {
    Scratch s;
    const auto pid_file = s.dir / "pid";
    const pid_t run = ::fork();
    if (run == 0) {
      const rlimit no_core{0, 0};
      (void)::setrlimit(RLIMIT_CORE, &no_core);
      end_children_on_fatal_signals();
      std::thread([&] { (void)run_process("/bin/sh", {"-c", kWrapper, pid_file.string()}); }).detach();
      if (!pid_in(pid_file)) ::_exit(2);
      ::raise(sig);
      ::_exit(3);
    }
    const auto child = pid_in(pid_file);
    ASSERT_TRUE(child) << strsignal(sig);
    int status = 0;
    ASSERT_EQ(::waitpid(run, &status, 0), run);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << strsignal(sig) << ": " << status;
    EXPECT_TRUE(ends_within(*child, std::chrono::seconds(10))) << strsignal(sig);
    ::kill(*child, SIGKILL);
  }
}

// A process that leads a group of its own and starts a sleeper in it; it ends when `release` is
// written to, leaving the sleeper behind in the leaderless group.
struct ForeignGroup {
  pid_t leader = 0;
  int release = -1;
  std::optional<int> sleeper;
  ForeignGroup(const std::filesystem::path& pid_file) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    leader = ::fork();
    if (leader == 0) {
      ::close(fds[1]);
      ::setpgid(0, 0);
      if (::fork() == 0) {
        ::execl("/bin/sh", "sh", "-c", kSleeper, pid_file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
      }
      char byte;
      (void)::read(fds[0], &byte, 1);
      ::_exit(0);
    }
    ::close(fds[0]);
    release = fds[1];
    sleeper = pid_in(pid_file);
  }
  void end_leader() {
    ::close(release);
    ::waitpid(leader, nullptr, 0);
  }
};

// The next start ends a recorded group whose leader (a wrapper) is gone, and leaves alone a
// leaderless group of the same kind that does not carry the record's mark.
TEST(Spawn, AStartEndsARecordedGroupWhoseLeaderIsGone) {
  Scratch s;
  const auto records = s.dir / "children";
  // Orphans come to this process, which reaps them, so that a gone leader leaves no zombie.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  record_children_in(records);
  pid_t parent = 0;
  const auto child = start_parent_of(kWrapper, s.dir / "pid", std::nullopt, parent);
  record_children_in(std::nullopt);
  ASSERT_TRUE(child);
  std::optional<int> leader;
  for (const auto& entry : std::filesystem::directory_iterator(records))
    leader = std::stoi(entry.path().stem().string());
  ASSERT_TRUE(leader);
  ::kill(parent, SIGKILL);  // a run that dies; its wrapper goes with it, the wrapper's child not
  ::waitpid(parent, nullptr, 0);
  ::waitpid(*leader, nullptr, 0);
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(*leader)));
  ASSERT_TRUE(runs(*child));

  ForeignGroup foreign(s.dir / "foreign.pid");
  ASSERT_TRUE(foreign.sleeper);
  {
    std::ofstream record(records / (std::to_string(foreign.leader) + ".child"));
    std::ifstream boot("/proc/sys/kernel/random/boot_id");
    std::string id;
    boot >> id;
    record << id << "\n" << *process_start_time(foreign.leader) << "\n" << "1-2-3\n";
  }
  foreign.end_leader();

  EXPECT_EQ(end_orphaned_children(records), 1u);
  EXPECT_TRUE(ends_within(*child, std::chrono::seconds(10)));
  EXPECT_TRUE(std::filesystem::is_empty(records));
  EXPECT_TRUE(runs(*foreign.sleeper)) << "a group without the mark is not ours";
  ::kill(*foreign.sleeper, SIGKILL);
  ::waitpid(*foreign.sleeper, nullptr, 0);
  ::waitpid(*child, nullptr, 0);
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(Spawn, PathSearchOnlyWhenAsked) {
  SpawnOptions o;
  o.search_path = false;
  auto r = run_process("true", {}, o);
  EXPECT_FALSE(r);  // "true" in the current folder, which has none
  o.search_path = true;
  auto s = run_process("true", {}, o);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->exit_code, 0);

  auto missing = run_process("/nonexistent/vv-no-such-program", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Failed starting /nonexistent/vv-no-such-program: No such file or directory");

  EXPECT_TRUE(find_program("sh"));
  EXPECT_FALSE(find_program("vv-no-such-program-anywhere"));
  EXPECT_EQ(find_program(kEcho.string()), kEcho);
  EXPECT_FALSE(find_program("/etc/passwd"));  // not executable
}

TEST(Spawn, ArgumentWithNulIsRefused) {
  auto r = run_process(kEcho, {std::string("a\0b", 3)});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("NUL"), std::string::npos);
}

TEST(Spawn, DetachedChildRuns) {
  char tmpl[] = "/tmp/vv-detached-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::filesystem::path marker = std::filesystem::path(tmpl) / "ran";
  ASSERT_TRUE(spawn_detached("/bin/sh", {"-c", "echo x > \"$0\"", marker.string()}, false));
  for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_TRUE(std::filesystem::exists(marker));
  std::filesystem::remove_all(tmpl);
  EXPECT_FALSE(spawn_detached("vv-no-such-program-anywhere", {}, true));
}

// The folder and link opener: xdg-open missing, or ending at once with a failure (no handler for
// the kind of URL), is reported; one still running after the wait has handed the URL on.
TEST(UrlLauncher, ReportsAHandlerThatIsMissingOrGivesUp) {
  testkit::TempDir dir("vv_url_launcher_");
  auto script = [&](const char* name, const std::string& body) {
    const std::filesystem::path p = dir.path() / name;
    testkit::write_file(p, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(p, std::filesystem::perms::owner_all);
    return p;
  };
  const struct {
    const char* name;
    std::optional<std::filesystem::path> program;
    std::string error;  // empty: opened
  } cases[] = {
      {"not installed", std::nullopt, "No such file or directory"},
      {"no handler for it", script("gives_up", "exit 3"), "xdg-open could not open it (exit code 3)"},
      {"the handler failed", script("fails", "exit 4"), "xdg-open could not open it (exit code 4)"},
      {"ended by a signal", script("killed", "kill -9 $$"), "xdg-open could not open it (exit code 137)"},
      {"handed on", script("opens", "exit 0"), ""},
      {"shows it itself, still running", script("stays", "sleep 5"), ""},
  };
  for (const auto& c : cases) {
    const XdgOpenLauncher launcher([&] { return c.program; }, std::chrono::milliseconds(300));
    const Status opened = launcher.open("/home/player/replays");
    EXPECT_EQ(opened ? std::string() : opened.error(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace vv::platform
