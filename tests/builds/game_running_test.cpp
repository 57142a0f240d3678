/*
 * Checks how the running game is recognised from process names and arguments, first on invented
 * process lists and then on the real processes of this machine.
 */
#include "src/builds/kv3/game_running.h"

#include <gtest/gtest.h>

#include "tests/support/process_kit.h"
#include "tests/support/records_test_util.h"

namespace vv {
namespace {

using testkit::TempDir;

// Fills only the two fields these cases vary; the rest of the record keeps its defaults.
platform::ProcessInfo process(std::string comm, std::vector<std::string> args = {}) {
  platform::ProcessInfo p;
  p.comm = std::move(comm);
  p.args = std::move(args);
  return p;
}

// The whole name has to match, in either case. `project8` counts only with `.exe`, while
// `deadlock` counts with or without it. Of the arguments only the first is looked at, by its base
// name after a slash or a backslash, which covers a game started through a loader such as Wine.
TEST(GameRunning, ProcessNames) {
  const struct {
    const char* name;
    std::vector<platform::ProcessInfo> list;
    bool running;
  } cases[] = {
      {"empty list", {}, false},
      {"DeadLock.EXE", {process("bash"), process("DeadLock.EXE")}, true},
      {"PROJECT8.exe", {process("PROJECT8.exe")}, true},
      {"deadlock", {process("deadlock")}, true},
      {"project8 without .exe", {process("project8")}, false},
      {"name is a prefix only", {process("deadlock2"), process("xdeadlock")}, false},
      {"Windows path in the arguments", {process("wine-preloader", {"C:\\Games\\Deadlock\\project8.exe", "-x"})}, true},
      {"Unix path in the arguments", {process("ld-linux", {"/opt/game/Deadlock"})}, true},
      {"only a later argument", {process("sh", {"/bin/sh", "deadlock"})}, false},
      {"first argument not a base name", {process("sh", {"deadlock.exe/bin"})}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_game_running(c.list), c.running) << c.name;
}

TEST(GameRunning, SeesAProcessOfThisMachine) {
  // A harmless program copied under the game's name runs for the length of the check.
  TempDir dir;
  // The overload without arguments gathers the process list itself.
  EXPECT_TRUE(testkit::seen_while_named_process_runs(dir.path(), "deadlock", [] { return is_game_running(); }));
}

}  // namespace
}  // namespace vv
