/*
 * Builds cache folders in a temporary directory, runs the listing and clearing functions on them,
 * and checks both the returned totals and what is left on disk. Listing is narrower than clearing:
 * it picks files by the version in their name, while clearing also takes the current version and
 * badly numbered names. Listing has to run first in the shared folder, since clearing deletes what
 * it counts.
 */
#include "src/replays/replay_cache/cache_lifecycle.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>

#include "tests/support/records_test_util.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

TEST(CacheLifecycle, ListsOnlyEarlierVersionsAndClearsEveryCacheFile) {
  testkit::TempDir dir;
  const fs::path cache = dir.path() / "replays" / "cache";
  fs::create_directories(cache / "d.vtr");
  const char* names[] = {"123_v8.vtr", "123_v9.vtr", "123_v0.vtr", "123_v10.vtr", "123_vx.vtr", "123_v8.VTR",
                         "123_v+1.vtr", "v3.vtr", "notes.txt"};
  size_t n = 0;
  // The nth name gets n bytes, so a byte total shows which files were counted: 1 + 2 + 7 can only
  // be v8, v9 and v+1.
  for (const char* name : names) std::ofstream(cache / name, std::ios::binary) << std::string(++n, 'x');
  fs::create_symlink(cache / "123_v8.vtr", cache / "link_v2.vtr");

  const StaleCacheList stale = list_outdated_replay_caches(dir.path());
  std::vector<std::string> listed;
  for (const auto& p : stale.paths) listed.push_back(p.filename().string());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"123_v+1.vtr", "123_v8.vtr", "123_v9.vtr"}));
  EXPECT_EQ(stale.count, 3u);
  EXPECT_EQ(stale.total_bytes, 1u + 2u + 7u);

  const ClearedReplayCache cleared = clear_replay_cache(dir.path());
  // Eight of the nine files go, the upper-case extension included. The directory d.vtr, the
  // symlink and notes.txt stay, and the link is still listed although its target is gone.
  EXPECT_EQ(cleared.removed_count, 8u);
  EXPECT_EQ(cleared.removed_bytes, 1u + 2 + 3 + 4 + 5 + 6 + 7 + 8);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(cache)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"d.vtr", "link_v2.vtr", "notes.txt"}));
}

TEST(CacheLifecycle, ClearingRemovesTheTemporariesOfEndedWrites) {
  testkit::TempDir dir;
  const fs::path cache = dir.path() / "replays" / "cache";
  fs::create_directories(cache);
  // A child that has ended stands for a killed run; this process's own writes are still going.
  const pid_t ended = ::fork();
  // _exit skips the test runner's exit handlers in the child. The wait that follows reaps it,
  // because an unreaped child would still hold its process id.
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const std::string stale = fmt::format(".123_v9.vtr.tmp.{}.ThreadId(4)", ended);
  const std::string live = fmt::format(".124_v9.vtr.tmp.{}.ThreadId(1)", ::getpid());
  for (const std::string& name : {stale, live, std::string(".125_v9.vtr.tmp.x.ThreadId(1)")})
    std::ofstream(cache / name, std::ios::binary) << "partial";
  const ClearedReplayCache cleared = clear_replay_cache(dir.path());
  EXPECT_EQ(cleared.removed_count, 1u);
  EXPECT_EQ(cleared.removed_bytes, 7u);
  EXPECT_FALSE(fs::exists(cache / stale));
  EXPECT_TRUE(fs::exists(cache / live));
  // With x where the process id belongs, no owner can be looked up, so the file is kept.
  EXPECT_TRUE(fs::exists(cache / ".125_v9.vtr.tmp.x.ThreadId(1)"));
}

TEST(CacheLifecycle, MissingFolderIsEmpty) {
  testkit::TempDir dir;
  EXPECT_EQ(list_outdated_replay_caches(dir.path()).count, 0u);
  EXPECT_EQ(clear_replay_cache(dir.path()).removed_count, 0u);
}

}  // namespace
}  // namespace vv
