#pragma once
// Starting outside programs: argument vectors only, never a shell.
//
// A run_process child never outlives the program: it leads a process group of its own and gets
// SIGKILL when the thread that started it ends (run_process waits in that thread, so in effect
// when the program does, a kill -9 or a crash included), and with a time limit it also has
// limits of its own that hold when the parent's loop does not run: SIGALRM at the limit plus
// kOwnLimitGrace (a timer kept across exec), and the CPU time of that on every processor
// (SIGXCPU, then SIGKILL). What it starts in its group (a wrapper script's tool) goes with it on
// a time-out, at quit (end_running_children) and when a signal ends the program
// (end_children_on_fatal_signals). Where start-up named a folder
// (record_children_in), each running child has a record there and its environment a mark, so
// that the next start ends the groups of a run that died anyway (end_orphaned_children), also
// when their leader is gone, and never a group that is not the recorded one.
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/platform/environment.h"

namespace vv::platform {

struct SpawnOptions {
  // Search PATH for a program name without "/" only when set.
  bool search_path = false;
  std::optional<std::filesystem::path> working_dir;
  // Extra or replaced environment entries "NAME=value"; the rest is inherited.
  std::vector<std::string> env_overrides;
  bool capture_stdout = true;
  bool capture_stderr = true;
  // Bytes written to the child's standard input, then closed. None: /dev/null.
  std::optional<std::string> stdin_data;
  // The child (and its process group) is killed once this passes.
  std::optional<std::chrono::milliseconds> time_limit;
  // Caps on captured output; the rest is read and dropped.
  size_t max_output_bytes = 64u << 20;
};

struct SpawnResult {
  // Exit code, or none when the child was killed by a signal.
  std::optional<int> exit_code;
  int signal = 0;
  bool timed_out = false;
  std::string stdout_text;
  std::string stderr_text;
};

// How long after the time limit the child's own timer ends it.
inline constexpr std::chrono::milliseconds kOwnLimitGrace{1000};

// Runs `program` with `args` (argv[1..]) and waits for it. Fails only when it cannot be started.
// A child its own limits ended counts as timed out.
Result<SpawnResult> run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                                const SpawnOptions& options = {});

// Starts `program` detached (own session, standard streams on /dev/null); the child is reaped
// by a background waiter. Fails when it cannot be started.
Status spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                      bool search_path = true);
// The same for a program path used as it is, with `arg0` as argv[0]; a failure is the system's
// error number alone (EINVAL for an argument with a NUL byte).
std::expected<void, int> spawn_detached(const std::filesystem::path& program, std::string_view arg0,
                                        const std::vector<std::string>& args);
// The same, then up to `grace` of waiting for the child's end. For a handler that either fails at
// once or goes on in the background.
struct WatchedStart {
  int error = 0;       // not started: the system's error number
  bool ended = false;  // within the grace; else a background waiter reaps it
  int exit_code = 0;   // when ended: its exit code, 128 + the signal for one a signal ended
};
WatchedStart spawn_detached_watched(const std::filesystem::path& program, std::string_view arg0,
                                    const std::vector<std::string>& args, std::chrono::milliseconds grace);

// The environment entry that marks a recorded child: "{kChildMarkName}={mark of its record}";
// what the child starts inherits it.
inline constexpr std::string_view kChildMarkName = "VELTRANE_TOOL_RUN";

// From now on each run_process child has a record "{pid}.child" in `dir` while it runs and
// carries its mark (none: no records, no marks). A record that cannot be written is left out.
void record_children_in(std::optional<std::filesystem::path> dir);
// Ends the process groups of the children recorded in `dir`: one whose leader still runs (the
// same boot, pid and start time), or whose leader is gone while a member that started after it
// carries the record's mark; removes every record; the count ended. Call it before this run
// records children of its own there.
uint64_t end_orphaned_children(const std::filesystem::path& dir);
// At quit: ends the process group of every running run_process child, and nothing starts from
// now on (run_process fails); their records go. The count of groups ended.
uint64_t end_running_children();
// From now on a signal that ends the program (a crash: SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT;
// SIGINT, SIGHUP, SIGQUIT) first ends the process group of every running run_process child, a
// wrapper's own children with it, then takes its default action. A signal with a handler of its
// own, or ignored, when this is called is left so.
void end_children_on_fatal_signals();

// Resolves a program name through PATH; none when not found. A name with "/" is returned as is
// if it is an executable file.
std::optional<std::filesystem::path> find_program(const std::string& name);
// The same with the PATH of `env`.
std::optional<std::filesystem::path> find_program(const std::string& name, const Environment& env);
// The same over a given PATH value; empty and relative entries are skipped.
std::optional<std::filesystem::path> find_program_in(const std::string& name, std::string_view path);

// PATH when the variable is unset.
inline constexpr const char* kDefaultProgramPath = "/usr/local/bin:/usr/bin:/bin";

}  // namespace vv::platform
