#pragma once
// The running processes, read from the proc file system.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vv::platform {

struct ProcessInfo {
  int pid = 0;
  uint64_t start_time = 0;  // clock ticks after boot; tells a reused pid apart
  std::string comm;         // the kernel's short name (at most 15 bytes)
  std::vector<std::string> args;  // the command line, read once per process

  bool operator==(const ProcessInfo&) const = default;
};

// Every numeric entry of `proc_root` whose stat file reads; processes that end while being
// read are left out. Never fails: an unreadable root gives an empty list.
std::vector<ProcessInfo> list_processes(const std::filesystem::path& proc_root = "/proc");

// A process's start time (clock ticks after boot, as ProcessInfo has it); none when it is gone.
std::optional<uint64_t> process_start_time(int pid, const std::filesystem::path& proc_root = "/proc");

// The processes of a process group (pid order); empty when none is left.
struct GroupMember {
  int pid = 0;
  uint64_t start_time = 0;
};
std::vector<GroupMember> process_group_members(int group, const std::filesystem::path& proc_root = "/proc");

// Whether `entry` ("NAME=value") is one of the environment entries a process started with;
// false when that cannot be read (gone, or another user's).
bool process_environment_has(int pid, std::string_view entry, const std::filesystem::path& proc_root = "/proc");

// Whether a process with this id exists (one of another user counts).
bool process_running(int pid);

// A process list that keeps each process's arguments while it runs the program it was seen with.
class ProcessTable {
 public:
  ProcessTable() : ProcessTable("/proc") {}
  explicit ProcessTable(std::filesystem::path proc_root) : root_(std::move(proc_root)) {}

  // Re-reads the list; a process seen before (same pid and start time) under the same name keeps
  // its arguments. One under another name (it execs another program) is read again.
  void refresh();
  const std::vector<ProcessInfo>& processes() const { return processes_; }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
  std::vector<ProcessInfo> processes_;
};

}  // namespace vv::platform
