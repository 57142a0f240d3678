#pragma once
// Test kit of the game-asset tests: the shared temporary folder and file helpers, the fake
// Source2Viewer-CLI of tests/support/fake_s2v.h, PNG files, archives from the VPK fixture writer
// and a way to run one awaitable to its end.
#include <gtest/gtest.h>

#include <asio.hpp>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "src/runtime/runtime.h"
#include "tests/support/fake_s2v.h"
#include "tests/support/files.h"
#include "tests/support/vpk_fixture/vpk_fixture.h"

namespace vv::vpktest {

namespace fs = std::filesystem;

using TempFolder = testkit::TempDir;
using testkit::read_file;
using testkit::write_file;
using testkit::FakeToolScript;
using testkit::write_fake_tool;

inline std::vector<std::string> read_lines(const fs::path& p) {
  std::vector<std::string> out;
  std::ifstream in(p);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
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
