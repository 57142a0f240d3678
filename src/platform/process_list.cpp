/*
 * Reads process details from a proc-style folder: numeric names are taken as pids, and each one's
 * stat text yields name, group and start time. The full listing and the table's refresh share one
 * scan and differ only in where arguments come from. A process may vanish between any two reads,
 * so a failed read or parse skips that entry.
 */
#include "src/platform/process_list.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <unordered_map>

namespace vv::platform {
namespace {

namespace fs = std::filesystem;

// Reads up to cap bytes and silently drops the rest. The length comes from what was read, because
// proc files report a size of zero.
std::optional<std::string> read_small_file(const fs::path& p, size_t cap) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::string out;
  out.resize(cap);
  in.read(out.data(), static_cast<std::streamsize>(cap));
  out.resize(static_cast<size_t>(in.gcount()));
  return out;
}

std::optional<int> parse_pid(const std::string& name) {
  // The largest int has ten digits; a ten-digit name above it fails in from_chars as out of range.
  if (name.empty() || name.size() > 10) return std::nullopt;
  int v = 0;
  auto [p, ec] = std::from_chars(name.data(), name.data() + name.size(), v);
  if (ec != std::errc{} || p != name.data() + name.size() || v <= 0) return std::nullopt;
  return v;
}

// "pid (comm) state ppid pgrp ..." — comm may hold spaces and parentheses, so it ends at the
// last ")". The process group is field 5, the start time field 22.
bool parse_stat(const std::string& stat, std::string& comm, uint64_t& start_time, int* group = nullptr) {
  const size_t open = stat.find('(');
  const size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  // For "7 (a (b)) S 1 7" this gives "a (b)", and the field count resumes after the last
  // parenthesis.
  comm = stat.substr(open + 1, close - open - 1);
  size_t pos = close + 1;
  // Fields after comm start at field 3.
  for (int field = 3; field <= 22; ++field) {
    while (pos < stat.size() && stat[pos] == ' ') ++pos;
    // Past the end of a short text the field is empty, so from_chars fails and the parse returns
    // false.
    const size_t end = std::min(stat.find(' ', pos), stat.size());
    if (field == 5 && group != nullptr) {
      auto [p, ec] = std::from_chars(stat.data() + pos, stat.data() + end, *group);
      if (ec != std::errc{}) return false;
    }
    if (field == 22) {
      auto [p, ec] = std::from_chars(stat.data() + pos, stat.data() + end, start_time);
      return ec == std::errc{};
    }
    pos = end;
  }
  return false;
}

std::vector<std::string> read_args(const fs::path& dir) {
  std::vector<std::string> args;
  auto text = read_small_file(dir / "cmdline", 1u << 20);
  if (!text) return args;
  size_t pos = 0;
  // Each NUL ends one argument, so empty ones are kept: a, NUL, NUL, b, NUL gives "a", "" and "b".
  while (pos < text->size()) {
    size_t end = text->find('\0', pos);
    if (end == std::string::npos) end = text->size();
    args.emplace_back(text->substr(pos, end - pos));
    pos = end + 1;
  }
  return args;
}

template <class ArgsFor>
std::vector<ProcessInfo> scan(const fs::path& root, ArgsFor&& args_for) {
  std::vector<ProcessInfo> out;
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto pid = parse_pid(it->path().filename().string());
    if (!pid) continue;
    auto stat = read_small_file(it->path() / "stat", 4096);
    if (!stat) continue;
    ProcessInfo info;
    info.pid = *pid;
    if (!parse_stat(*stat, info.comm, info.start_time)) continue;
    // The callback may rely on pid, comm and start_time, which are already filled in here.
    info.args = args_for(info, it->path());
    out.push_back(std::move(info));
  }
  std::sort(out.begin(), out.end(), [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; });
  return out;
}

}  // namespace

std::vector<ProcessInfo> list_processes(const fs::path& proc_root) {
  return scan(proc_root, [](const ProcessInfo&, const fs::path& dir) { return read_args(dir); });
}

void ProcessTable::refresh() {
  // The map points into processes_, so that list must stay unchanged until the scan is done; it is
  // replaced only afterwards.
  std::unordered_map<int, const ProcessInfo*> known;
  for (const ProcessInfo& p : processes_) known.emplace(p.pid, &p);
  auto fresh = scan(root_, [&](const ProcessInfo& info, const fs::path& dir) {
    // A process that runs another program since (a launcher that became the game, a loader that
    // named itself after the program it runs) keeps its pid and start time but not its arguments.
    if (auto it = known.find(info.pid);
        it != known.end() && it->second->start_time == info.start_time && it->second->comm == info.comm)
      return it->second->args;
    return read_args(dir);
  });
  processes_ = std::move(fresh);
}

std::optional<uint64_t> process_start_time(int pid, const fs::path& proc_root) {
  if (pid <= 0) return std::nullopt;
  auto stat = read_small_file(proc_root / std::to_string(pid) / "stat", 4096);
  std::string comm;
  uint64_t start = 0;
  if (!stat || !parse_stat(*stat, comm, start)) return std::nullopt;
  return start;
}

std::vector<GroupMember> process_group_members(int group, const fs::path& proc_root) {
  std::vector<GroupMember> out;
  if (group <= 0) return out;
  std::error_code ec;
  for (fs::directory_iterator it(proc_root, ec), end; !ec && it != end; it.increment(ec)) {
    const auto pid = parse_pid(it->path().filename().string());
    if (!pid) continue;
    auto stat = read_small_file(it->path() / "stat", 4096);
    std::string comm;
    GroupMember member{*pid, 0};
    int member_group = 0;
    // The group and start time count only after a full parse, since a failed one may have set just
    // the group.
    if (stat && parse_stat(*stat, comm, member.start_time, &member_group) && member_group == group)
      out.push_back(member);
  }
  std::sort(out.begin(), out.end(), [](const GroupMember& a, const GroupMember& b) { return a.pid < b.pid; });
  return out;
}

bool process_environment_has(int pid, std::string_view entry, const fs::path& proc_root) {
  // An empty entry is refused, as it could otherwise match an empty stretch between two NULs.
  if (pid <= 0 || entry.empty()) return false;
  auto text = read_small_file(proc_root / std::to_string(pid) / "environ", size_t{1} << 20);
  if (!text) return false;
  for (size_t pos = 0; pos < text->size();) {
    const size_t end = std::min(text->find('\0', pos), text->size());
    // Whole entries are compared, so "A=1" does not match "A=12".
    if (std::string_view(*text).substr(pos, end - pos) == entry) return true;
    pos = end + 1;
  }
  return false;
}

// Signal 0 only checks that the target exists and sends nothing. The pid must be positive, because
// kill takes 0 and negative numbers as process groups or everyone.
bool process_running(int pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace vv::platform
