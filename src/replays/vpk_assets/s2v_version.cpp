/*
 * Runs a tool with --version, parses what it prints and remembers the answer per path, so that a
 * repeated check costs a stat instead of a process. s2v_tool_usable asks s2v_tool_version and
 * compares the result with the minimum. s2v_tool_version looks in a shared map under one mutex,
 * then either waits on the future it finds or places a new one and fulfils it itself. The call
 * that places a future must give it a value or an exception, because other callers may be blocked
 * on it.
 */
#include "src/replays/vpk_assets/s2v_version.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <ctime>
#include <future>
#include <map>
#include <mutex>

#include "src/core/text.h"
#include "src/platform/spawn.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

constexpr size_t kVersionOutputMaxBytes = 64 * 1024;
constexpr size_t kExcerptChars = 200;

// What the file is now: a changed file (also one made executable) is asked again.
struct FileState {
  uint64_t length = 0;
  timespec modified{};
  // Moves on a permission change too, which leaves the modification time alone.
  timespec changed{};
  uint64_t device = 0;
  uint64_t inode = 0;
  // timespec has no == of its own, so the comparison cannot be defaulted.
  bool operator==(const FileState& o) const {
    const auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
    return length == o.length && same(modified, o.modified) && same(changed, o.changed) && device == o.device &&
           inode == o.inode;
  }
};

std::optional<FileState> file_state(const fs::path& tool) {
  struct stat st {};
  // stat follows symbolic links, so the state is that of the target file; a directory counts as no
  // tool.
  if (::stat(tool.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileState{static_cast<uint64_t>(st.st_size), st.st_mtim, st.st_ctim, static_cast<uint64_t>(st.st_dev),
                   static_cast<uint64_t>(st.st_ino)};
}

// One answer per tool file: the first caller asks, callers meanwhile wait for that answer, and
// later ones take it, a failure as much as a version, until the file changes. The lock is held
// only to find or place the answer, never while the tool runs.
using Answer = std::shared_future<Result<S2vToolVersion>>;
struct Known {
  FileState state;
  Answer answer;
  uint64_t ask = 0;  // which ask placed it
};
uint64_t g_asks = 0;  // under known_lock

std::mutex& known_lock() {
  static std::mutex m;
  return m;
}
std::map<std::string, Known>& known_tools() {
  static std::map<std::string, Known> known;
  return known;
}

// "major.minor" at the start of `text`.
std::optional<S2vVersion> leading_version(std::string_view text) {
  const size_t dot = text.find('.');
  if (dot == 0 || dot == std::string_view::npos) return std::nullopt;
  // For "20.0.1" the dot is at 2 and this is 4, so the minor part is the one character "0" and the
  // result is 20.0. With no such character the rest of the text is taken.
  const size_t minor_end = text.find_first_not_of("0123456789", dot + 1);
  const std::string_view minor = text.substr(dot + 1, minor_end == std::string_view::npos ? minor_end : minor_end - dot - 1);
  const auto a = parse_unsigned_decimal(text.substr(0, dot));
  const auto b = parse_unsigned_decimal(minor);
  // The bound also keeps the casts to unsigned from losing digits.
  if (!a || !b || *a > 100000 || *b > 100000) return std::nullopt;
  return S2vVersion{static_cast<unsigned>(*a), static_cast<unsigned>(*b)};
}

// Trimmed before the cut, so leading blank lines do not use up the limit.
std::string excerpt(std::string_view text) {
  return replace_control_characters(utf8_lossy_prefix(trim_white_space(text), kExcerptChars), false);
}

}  // namespace

std::optional<S2vVersion> parse_s2v_version(std::string_view text) {
  constexpr std::string_view kKey = "Version:";
  for (size_t at = 0; at < text.size();) {
    // A last line without a newline ends at text.size(); `at` then goes one past it and the loop
    // stops.
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = trim_white_space(text.substr(at, end - at));
    // The first line with the key settles the result even when no number follows it: the fallback
    // below is not tried.
    if (line.starts_with(kKey)) return leading_version(trim_white_space(line.substr(kKey.size())));
    at = end + 1;
  }
  return leading_version(trim_white_space(text));
}

namespace {

// The answer, and whether it is kept: a tool that could not be started (a file still being
// written, for instance) is asked again by the next caller.
struct Asked {
  Result<S2vToolVersion> answer;
  bool keep = true;
};

Asked ask_version(const fs::path& tool) {
  platform::SpawnOptions options;
  // The file that runs must be the one whose state s2v_tool_version recorded.
  options.search_path = false;
  options.time_limit = kS2vVersionTimeLimit;
  options.max_output_bytes = kVersionOutputMaxBytes;
  auto run = platform::run_process(tool, {"--version"}, options);
  if (!run) return {fail(fmt::format("Failed starting Source2Viewer-CLI --version: {}", run.error())), false};
  // After a signal exit_code is empty, which compares unequal to 0, so that case is caught here as
  // well.
  if (run->timed_out || run->exit_code != 0) {
    const std::string status = run->timed_out ? fmt::format("timed out after {} s", kS2vVersionTimeLimit.count())
                               : run->exit_code ? fmt::format("exit code {}", *run->exit_code)
                                                : fmt::format("signal {}", run->signal);
    const std::string said = excerpt(run->stderr_text.empty() ? run->stdout_text : run->stderr_text);
    return {fail(fmt::format("Source2Viewer-CLI at {} did not tell its version ({}){}{}", tool.string(), status,
                             said.empty() ? "" : ": ", said))};
  }
  S2vToolVersion answer{std::string(trim_white_space(utf8_lossy(run->stdout_text))), std::nullopt};
  // An answer without a number is still a success here; s2v_tool_usable makes an error of it.
  answer.version = parse_s2v_version(answer.text);
  return {std::move(answer)};
}

}  // namespace

Result<S2vToolVersion> s2v_tool_version(const fs::path& tool) {
  // Taken before the run: a tool replaced while it runs is kept under its old state, and the next
  // call asks again.
  const auto state = file_state(tool);
  if (!state) return fail(fmt::format("Source2Viewer-CLI is not at {}", tool.string()));
  std::promise<Result<S2vToolVersion>> asked;
  Answer answer;
  uint64_t ask = 0;  // this call's, when it asks
  {
    std::lock_guard guard(known_lock());
    Known& known = known_tools()[tool.string()];
    // A path not seen before gets an empty entry from operator[], and its invalid future marks it
    // as not asked yet.
    if (!known.answer.valid() || !(known.state == *state)) {
      // Incremented before use, so a real ask is at least 1 and 0 can mean that another call is
      // the asker.
      ask = ++g_asks;
      known = Known{*state, asked.get_future().share(), ask};
    }
    // Copied under the lock, as the map entry may be replaced or erased while the tool runs.
    answer = known.answer;
  }
  if (ask == 0) return answer.get();
  bool keep = false;
  try {
    Asked got = ask_version(tool);
    keep = got.keep;
    asked.set_value(std::move(got.answer));
  } catch (...) {
    // Waiters get the exception through the future. If ask_version threw, `keep` is still false
    // and the entry is dropped below.
    asked.set_exception(std::current_exception());
  }
  if (!keep) {
    std::lock_guard guard(known_lock());
    const auto it = known_tools().find(tool.string());
    // Removes only the entry this call placed; after a forget or a file change, a newer ask may
    // stand under the same path.
    if (it != known_tools().end() && it->second.ask == ask) known_tools().erase(it);
  }
  return answer.get();
}

void forget_s2v_tool_versions() {
  std::lock_guard guard(known_lock());
  // Only the map's copies go; callers that hold a shared future still receive its answer.
  known_tools().clear();
}

Status s2v_tool_usable(const fs::path& tool) {
  auto known = s2v_tool_version(tool);
  if (!known) return fail(std::move(known.error()));
  if (!known->version)
    return fail(fmt::format("Source2Viewer-CLI at {} answered --version without a version number: {}", tool.string(),
                            excerpt(known->text)));
  // Major is compared first, then minor, so 19.9 is below 20.0.
  if (*known->version < kMinS2vVersion)
    return fail(fmt::format(
        "Source2Viewer-CLI {}.{} is too old: version {}.{} or newer is needed (Install Source2Viewer-CLI in Settings puts "
        "in the newest)",
        known->version->major, known->version->minor, kMinS2vVersion.major, kMinS2vVersion.minor));
  return {};
}

}  // namespace vv
