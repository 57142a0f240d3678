#pragma once
// Test kit of the game-asset tests: the shared temporary folder and file helpers, a fake
// Source2Viewer-CLI, PNG files, archives from the VPK fixture writer and a way to run one
// awaitable to its end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <asio.hpp>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "src/runtime/runtime.h"
#include "tests/support/files.h"
#include "tests/support/vpk_fixture/vpk_fixture.h"

namespace vv::vpktest {

namespace fs = std::filesystem;

using TempFolder = testkit::TempDir;
using testkit::read_file;
using testkit::write_file;

inline std::vector<std::string> read_lines(const fs::path& p) {
  std::vector<std::string> out;
  std::ifstream in(p);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// What the fake tool does: logs its arguments (one line per run), sleeps, copies the files of
// `prepared` below the folder after "-o", writes `stderr_text` and ends with `exit_code`.
struct FakeToolScript {
  fs::path log;
  std::optional<fs::path> prepared;
  int exit_code = 0;
  std::string stderr_text;
  double sleep_seconds = 0;
};

inline fs::path write_fake_tool(const fs::path& path, const FakeToolScript& s) {
  std::string body = "#!/bin/sh\necho \"$@\" >>'" + s.log.string() + "'\n";
  if (s.sleep_seconds > 0) body += "sleep " + std::to_string(s.sleep_seconds) + "\n";
  body += "o=\nprev=\nfor a in \"$@\"; do [ \"$prev\" = -o ] && o=\"$a\"; prev=\"$a\"; done\n";
  if (s.prepared) body += "[ -n \"$o\" ] && cp -r '" + s.prepared->string() + "/.' \"$o\"\n";
  if (!s.stderr_text.empty()) body += "printf '%s' '" + s.stderr_text + "' >&2\n";
  body += "exit " + std::to_string(s.exit_code) + "\n";
  write_file(path, body);
  ::chmod(path.c_str(), 0755);
  return path;
}

// A valid w × h PNG of one colour.
std::string png_bytes(int w = 2, int h = 2, uint8_t red = 200);

// An archive listing `paths` (contents empty).
inline std::string vpk_with(const std::vector<std::string>& paths) {
  test::VpkFixture f;
  for (const std::string& p : paths) f.entries.push_back(test::vpk_file(p, ""));
  return test::write_vpk_fixture(f);
}

// Runs one awaitable to its end on this thread.
template <class T>
T run(asio::awaitable<T> task) {
  std::optional<T> out;
  BackendRuntime::block_on([](asio::awaitable<T> t, std::optional<T>& o) -> asio::awaitable<void> {
    o.emplace(co_await std::move(t));
  }(std::move(task), out));
  return std::move(*out);
}
inline void run(asio::awaitable<void> task) { BackendRuntime::block_on(std::move(task)); }

}  // namespace vv::vpktest
