// A console log that never answers: a FIFO in its place (a hung network drive holds an open the
// same way). Every reader of the log gives up at once and says why, and the freshness rule that
// decides whether a match is live.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "src/core/atomic_file.h"
#include "src/log_watcher/console_log_age.h"
#include "src/log_watcher/console_watcher.h"
#include "src/log_watcher/live_rebuild.h"
#include "tests/support/fifo_kit.h"
#include "tests/support/files.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ConsoleLogFifo, EveryReaderOfTheLogGivesUpAtOnce) {
  testkit::TempDir dir;
  const fs::path log = dir.path() / "game" / "citadel" / "console.log";
  ASSERT_TRUE(testkit::make_fifo(log));
  // Each reader on a thread of its own, watched: a reader blocked on the FIFO is let go after
  // the limit, and the test fails instead of hanging.
  const auto quick = [&](const char* what, const std::function<void()>& call) {
    EXPECT_TRUE(testkit::returns_within(log, 10s, call)) << what << " waited for the FIFO";
  };
  quick("the start-up scan", [&] {
    const ConsoleWatcher w = scan_console_log_session(log, dir.path());
    EXPECT_TRUE(w.log_not_regular);
    EXPECT_FALSE(w.log_modified_s);
  });
  quick("the live reading", [&] {
    ConsoleWatcher w;
    w.console_log_path = log;
    EXPECT_TRUE(read_new_console_lines(w).empty());
    EXPECT_TRUE(w.log_not_regular);
    EXPECT_FALSE(w.log_modified_s) << "a log that cannot be read is not being written";
  });
  quick("the rebuild of MATCH", [&] {
    const auto text = read_console_log_tail(log);
    ASSERT_FALSE(text);
    EXPECT_TRUE(text.error().ends_with(kNotRegularFileText)) << text.error();
  });
  quick("the roster backfill", [&] { EXPECT_FALSE(backfill_console_events(log, 1 << 20)); });
  quick("the discovery of recent matches", [&] {
    EXPECT_TRUE(discover_recent_match_ids(console_watch_paths(dir.path(), log), 0, {}, 1000).empty());
  });

  // A regular file again: it is read, and its time is known.
  fs::remove(log);
  testkit::write_file(log, "[Client] Lobby for Match 7 created\n");
  ConsoleWatcher w;
  w.console_log_path = log;
  EXPECT_EQ(read_new_console_lines(w).size(), 1u);
  EXPECT_FALSE(w.log_not_regular);
  EXPECT_TRUE(w.log_modified_s);
}

TEST(ConsoleLogAge, TheLogFollowsTheGameOnlyWhileItRunsAndWritesIt) {
  constexpr uint64_t now = 1'000'000;
  struct Case {
    const char* name;
    bool running, logs;
    std::optional<int64_t> modified;
    bool follows;
  } cases[] = {
      {"written now", true, true, now, true},
      {"written ten minutes ago", true, true, now - kConsoleLogFreshSeconds, true},
      {"not written for longer", true, true, now - kConsoleLogFreshSeconds - 1, false},
      {"a clock set back since the write", true, true, now + 3600, true},
      {"the game runs without -condebug", true, false, now, false},
      {"the game closed, the log fresh", false, true, now, false},
      {"the game closed three days ago", false, true, now - 3 * 86400, false},
      {"no log to open", true, true, std::nullopt, false},
      {"a time before 1970", true, true, -5, false},
  };
  for (const Case& c : cases) EXPECT_EQ(log_follows_game(c.running, c.logs, c.modified, now), c.follows) << c.name;
}

}  // namespace
}  // namespace vv
