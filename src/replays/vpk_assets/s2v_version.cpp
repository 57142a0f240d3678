#include "src/replays/vpk_assets/s2v_version.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <tuple>

#include "src/core/text.h"
#include "src/platform/spawn.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

constexpr size_t kVersionOutputMaxBytes = 64 * 1024;
constexpr size_t kExcerptChars = 200;

// What the file is now: a changed file is asked again.
using FileState = std::tuple<uint64_t, int64_t, int64_t, uint64_t>;  // length, mtime s, mtime ns, inode

std::optional<FileState> file_state(const fs::path& tool) {
  struct stat st {};
  if (::stat(tool.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileState{static_cast<uint64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                   static_cast<uint64_t>(st.st_ino)};
}

struct Known {
  FileState state;
  S2vToolVersion answer;
};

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
  const size_t minor_end = text.find_first_not_of("0123456789", dot + 1);
  const std::string_view minor = text.substr(dot + 1, minor_end == std::string_view::npos ? minor_end : minor_end - dot - 1);
  const auto a = parse_unsigned_decimal(text.substr(0, dot));
  const auto b = parse_unsigned_decimal(minor);
  if (!a || !b || *a > 100000 || *b > 100000) return std::nullopt;
  return S2vVersion{static_cast<unsigned>(*a), static_cast<unsigned>(*b)};
}

std::string excerpt(std::string_view text) {
  return replace_control_characters(utf8_lossy_prefix(trim_white_space(text), kExcerptChars), false);
}

}  // namespace

std::optional<S2vVersion> parse_s2v_version(std::string_view text) {
  constexpr std::string_view kKey = "Version:";
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = trim_white_space(text.substr(at, end - at));
    if (line.starts_with(kKey)) return leading_version(trim_white_space(line.substr(kKey.size())));
    at = end + 1;
  }
  return leading_version(trim_white_space(text));
}

Result<S2vToolVersion> s2v_tool_version(const fs::path& tool) {
  const auto state = file_state(tool);
  if (!state) return fail(fmt::format("Source2Viewer-CLI not found at {}", tool.string()));
  // Held while the tool answers, so that the first callers of a run ask it once between them.
  std::lock_guard guard(known_lock());
  const auto it = known_tools().find(tool.string());
  if (it != known_tools().end() && it->second.state == *state) return it->second.answer;
  platform::SpawnOptions options;
  options.search_path = false;
  options.time_limit = kS2vVersionTimeLimit;
  options.max_output_bytes = kVersionOutputMaxBytes;
  auto run = platform::run_process(tool, {"--version"}, options);
  if (!run) return fail(fmt::format("Failed starting Source2Viewer-CLI --version: {}", run.error()));
  if (run->timed_out || run->exit_code != 0) {
    const std::string status = run->timed_out ? fmt::format("timed out after {} s", kS2vVersionTimeLimit.count())
                               : run->exit_code ? fmt::format("exit code {}", *run->exit_code)
                                                : fmt::format("signal {}", run->signal);
    return fail(fmt::format("Source2Viewer-CLI at {} did not tell its version ({}): {}", tool.string(), status,
                            excerpt(run->stderr_text.empty() ? run->stdout_text : run->stderr_text)));
  }
  S2vToolVersion answer{std::string(trim_white_space(utf8_lossy(run->stdout_text))), std::nullopt};
  answer.version = parse_s2v_version(answer.text);
  known_tools()[tool.string()] = Known{*state, answer};
  return answer;
}

Status s2v_tool_usable(const fs::path& tool) {
  auto known = s2v_tool_version(tool);
  if (!known) return fail(std::move(known.error()));
  if (!known->version)
    return fail(fmt::format("Source2Viewer-CLI at {} answered --version without a version number: {}", tool.string(),
                            excerpt(known->text)));
  if (*known->version < kMinS2vVersion)
    return fail(fmt::format(
        "Source2Viewer-CLI {}.{} is too old: version {}.{} or newer is needed (Install S2V-CLI in Settings puts in the "
        "newest)",
        known->version->major, known->version->minor, kMinS2vVersion.major, kMinS2vVersion.minor));
  return {};
}

}  // namespace vv
