#pragma once
// A stand-in for Source2Viewer-CLI: a small shell script that the tests write and hand to the
// code under test as the tool's path. Header-only.
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/files.h"

namespace vv::testkit {

// What the fake tool does, in this order: appends its arguments to `log` (one line per run,
// separated by spaces), sleeps, copies the files of `prepared` below the folder after "-o",
// writes `stdout_text` and `stderr_text`, and ends with `exit_code`.
struct FakeToolScript {
  std::filesystem::path log;
  std::optional<std::filesystem::path> prepared;
  int exit_code = 0;
  std::string stderr_text;
  double sleep_seconds = 0;
  std::string stdout_text;
};

// `text` as one single-quoted shell word.
inline std::string shell_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// Writes the script to `path` (executable) and returns `path`.
inline std::filesystem::path write_fake_tool(const std::filesystem::path& path, const FakeToolScript& s) {
  std::string body = "#!/bin/sh\necho \"$@\" >>" + shell_quoted(s.log.string()) + "\n";
  if (s.sleep_seconds > 0) body += "sleep " + std::to_string(s.sleep_seconds) + "\n";
  body += "o=\nprev=\nfor a in \"$@\"; do [ \"$prev\" = -o ] && o=\"$a\"; prev=\"$a\"; done\n";
  if (s.prepared) body += "[ -n \"$o\" ] && cp -r " + shell_quoted(s.prepared->string() + "/.") + " \"$o\"\n";
  if (!s.stdout_text.empty()) body += "printf '%s' " + shell_quoted(s.stdout_text) + "\n";
  if (!s.stderr_text.empty()) body += "printf '%s' " + shell_quoted(s.stderr_text) + " >&2\n";
  body += "exit " + std::to_string(s.exit_code) + "\n";
  write_file(path, body);
  ::chmod(path.c_str(), 0755);
  return path;
}

}  // namespace vv::testkit
