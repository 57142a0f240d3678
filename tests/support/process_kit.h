#pragma once
// Processes in tests, seen through /proc: whether one still runs, waiting for it to end, the pid
// a script writes, two shell scripts that start sleepers, and a sleeper under a chosen name.
// Header-only.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

namespace vv::testkit {

// Alive and not a zombie.
inline bool runs(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

inline bool ends_within(int pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (runs(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The pid written to `pid_file`, once it is there.
inline std::optional<int> pid_in(const std::filesystem::path& pid_file) {
  for (int i = 0; i < 500; ++i) {
    std::ifstream in(pid_file);
    int pid = 0;
    if (in >> pid && pid > 0) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

// A shell that writes its pid to "$0" and becomes a sleeper; a wrapper that starts a sleeper
// as its child, writes the child's pid to "$0" and waits for it.
inline constexpr const char* kSleeper = "echo $$ > \"$0.tmp\" && mv \"$0.tmp\" \"$0\" && exec sleep 60";
inline constexpr const char* kWrapper = "sleep 60 & echo $! > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"; wait";

// A process as /proc shows it, under the fake proc folder `proc`: its stat line (name `comm`,
// start time `start` as field 22), its NUL-separated command line and, when given, its
// environment.
inline void write_fake_process(const std::filesystem::path& proc, int pid, const std::string& comm,
                               const std::string& cmdline, uint64_t start = 0, const std::string* environ = nullptr) {
  const std::filesystem::path dir = proc / std::to_string(pid);
  std::filesystem::create_directories(dir);
  std::string stat = std::to_string(pid) + " (" + comm + ") S";
  for (int field = 4; field <= 21; ++field) stat += " 0";
  stat += " " + std::to_string(start) + " 0 0\n";
  std::ofstream(dir / "stat", std::ios::binary) << stat;
  std::ofstream(dir / "cmdline", std::ios::binary) << cmdline;
  if (environ) std::ofstream(dir / "environ", std::ios::binary) << *environ;
}

// Whether `probe` answers true while a copy of /bin/sleep named `name` (in `dir`) runs; it is
// asked for up to 2 s, and the sleeper is ended before this returns.
inline bool seen_while_named_process_runs(const std::filesystem::path& dir, const std::string& name,
                                          const std::function<bool()>& probe) {
  const std::filesystem::path program = dir / name;
  std::filesystem::copy_file("/bin/sleep", program);
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::execl(program.c_str(), name.c_str(), "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  bool seen = false;
  for (int i = 0; i < 100 && !seen; ++i) {
    seen = probe();
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return seen;
}

}  // namespace vv::testkit
