#pragma once
// The replay the game recorded itself (a SourceTV recording on the tutorial map
// new_player_basics), for the tests that read it. Header-only.
#include <cstdlib>
#include <filesystem>

namespace vv::testkit {

// Beside the checkout at `source_dir` (VV_SOURCE_DIR), as CI lays it out:
// shared/real-replays/sourcetv-bots-151-ticks.dem; VELTRANE_REAL_REPLAYS names another folder.
inline std::filesystem::path recorded_replay_path(const std::filesystem::path& source_dir) {
  const char* dir = std::getenv("VELTRANE_REAL_REPLAYS");
  const std::filesystem::path folder = dir && *dir ? std::filesystem::path(dir) : source_dir / ".." / "shared" / "real-replays";
  return folder / "sourcetv-bots-151-ticks.dem";
}

}  // namespace vv::testkit

// Skips the test, saying where it looked, when the recording is not at `path`.
#define NEED_RECORDED_REPLAY(path)                                                                          \
  if (!std::filesystem::is_regular_file(path)) {                                                           \
    GTEST_SKIP() << "the game's own replay is not at " << (path).string()                                  \
                 << " (shared/real-replays beside the checkout, or the folder VELTRANE_REAL_REPLAYS names)"; \
  }
