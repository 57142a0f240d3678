#pragma once
// A stand-in for Source2Viewer-CLI: a small shell script that the tests write and hand to the
// code under test as the tool's path. Header-only.
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "tests/support/files.h"

namespace vv::testkit {

// What one run does when its "-f" value matches `f_pattern` (a shell case pattern such as
// "maps/*/world.vwrld_c") and, when `listing` is set, "-l" is present (true) or absent (false).
// The first matching rule decides the run in place of the script's own behaviour below.
struct FakeToolRule {
  std::string f_pattern{};
  std::optional<bool> listing{};
  int exit_code = 0;
  std::string stdout_text{};
  std::string stderr_text{};
  std::optional<std::filesystem::path> prepared{};  // copied below the folder after "-o"
  double sleep_seconds = 0;
  std::optional<std::filesystem::path> output_file{};  // copied to the path after "-o"
};

// What the fake tool does, in this order: appends its arguments to `log` (one line per run,
// separated by spaces), sleeps, copies the files of `prepared` below the folder after "-o",
// copies `output_file` to the path after "-o", writes `stdout_text` and `stderr_text`, and ends
// with `exit_code`. A run that a rule matches logs its arguments, then does what the rule says
// instead.
struct FakeToolScript {
  std::filesystem::path log{};
  std::optional<std::filesystem::path> prepared{};
  int exit_code = 0;
  std::string stderr_text{};
  double sleep_seconds = 0;
  std::string stdout_text{};
  std::vector<FakeToolRule> rules{};
  std::optional<std::filesystem::path> output_file{};
};

// Canned standard output: what the tool prints for a map without the asked-for entry, a physics
// block's bounds lines, and an entity lump of one block.
inline constexpr std::string_view kFakeNoFilesMatched = "No files matched\n";
inline std::string fake_bounds_text(const std::array<float, 3>& min, const std::array<float, 3>& max) {
  return fmt::format("PHYS\n{{\n  m_vMinBounds = [ {}, {}, {} ]\n  m_vMaxBounds = [ {}, {}, {} ]\n}}\n", min[0],
                     min[1], min[2], max[0], max[1], max[2]);
}
inline constexpr std::string_view kFakeEntityText = "====\nclassname worldspawn\norigin 0 0 0\n";

// `text` as one single-quoted shell word.
inline std::string shell_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

namespace fake_s2v_detail {

inline std::string actions(const std::optional<std::filesystem::path>& prepared,
                           const std::optional<std::filesystem::path>& output_file, double sleep_seconds,
                           std::string_view stdout_text, std::string_view stderr_text, int exit_code) {
  std::string body;
  if (sleep_seconds > 0) body += "sleep " + std::to_string(sleep_seconds) + "\n";
  if (prepared)
    body += "[ -n \"$o\" ] && [ \"$o\" != - ] && mkdir -p \"$o\" && cp -r " + shell_quoted(prepared->string() + "/.") +
            " \"$o\"\n";
  if (output_file) body += "[ -n \"$o\" ] && cp " + shell_quoted(output_file->string()) + " \"$o\"\n";
  if (!stdout_text.empty()) body += "printf '%s' " + shell_quoted(stdout_text) + "\n";
  if (!stderr_text.empty()) body += "printf '%s' " + shell_quoted(stderr_text) + " >&2\n";
  return body + "exit " + std::to_string(exit_code) + "\n";
}

}  // namespace fake_s2v_detail

// Writes the script to `path` (executable) and returns `path`.
inline std::filesystem::path write_fake_tool(const std::filesystem::path& path, const FakeToolScript& s) {
  std::string body = "#!/bin/sh\necho \"$@\" >>" + shell_quoted(s.log.string()) + "\n";
  body += "o=\nf=\nl=\nprev=\nfor a in \"$@\"; do [ \"$prev\" = -o ] && o=\"$a\"; [ \"$prev\" = -f ] && f=\"$a\"; "
          "[ \"$a\" = -l ] && l=1; prev=\"$a\"; done\n";
  for (const FakeToolRule& r : s.rules) {
    std::string cond = "case \"$f\" in " + r.f_pattern + ") true;; *) false;; esac";
    if (r.listing) cond += *r.listing ? " && [ -n \"$l\" ]" : " && [ -z \"$l\" ]";
    body += "if " + cond + "; then\n" +
            fake_s2v_detail::actions(r.prepared, r.output_file, r.sleep_seconds, r.stdout_text, r.stderr_text,
                                     r.exit_code) +
            "fi\n";
  }
  body +=
      fake_s2v_detail::actions(s.prepared, s.output_file, s.sleep_seconds, s.stdout_text, s.stderr_text, s.exit_code);
  write_file(path, body);
  ::chmod(path.c_str(), 0755);
  return path;
}

}  // namespace vv::testkit
