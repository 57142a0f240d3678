// The developer tool end to end: a placeholder written through the cache writer, and dump.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "src/platform/spawn.h"
#include "src/replays/models_cache/model_cache_file.h"
#include "tests/support/files.h"

namespace vv::replay_models_tool_test {

namespace fs = std::filesystem;

const fs::path kTool = fs::path(VV_BINARY_DIR) / "bin" / "replay_models_tool";

// Runs the built tool for at most 30 seconds. If it cannot be run, the test is marked failed and
// an empty result comes back, so callers can go on without a check of their own.
platform::SpawnResult tool(const std::vector<std::string>& args) {
  platform::SpawnOptions options;
  options.time_limit = std::chrono::seconds(30);
  auto r = platform::run_process(kTool, args, options);
  EXPECT_TRUE(r) << r.error();
  return r ? *r : platform::SpawnResult{};
}

TEST(ReplayModelsTool, PlaceholderThenDump) {
  testkit::TempDir dir;
  const std::string out = (dir / "p.vtm").string();
  auto written = tool({"placeholder", "npc", "0", out});
  ASSERT_EQ(written.exit_code, 0) << written.stderr_text;
  EXPECT_EQ(fs::file_size(out), 1162u);
  auto model = read_model_cache_v2(out);
  ASSERT_TRUE(model) << model.error();
  EXPECT_EQ(model->meshes.size(), 1u);

  auto dumped = tool({"dump", out});
  EXPECT_EQ(dumped.exit_code, 0);
  EXPECT_EQ(dumped.stdout_text, "VTMD0002 meshes=1 vertices=17 indices=72 textures=0\n");

  // Cuts the 1162-byte file to 600 bytes, so the reader runs out of data partway and dump reports
  // it on stderr with code 1.
  fs::resize_file(out, 600);
  auto cut = tool({"dump", out});
  EXPECT_EQ(cut.exit_code, 1);
  EXPECT_EQ(cut.stderr_text, "failed to fill whole buffer\n");

  // Exit code 1 stands for arguments that were understood but refused, such as 17 or "hero"; 2
  // stands for a command line that cannot be read, such as "x" for a number.
  EXPECT_EQ(tool({"placeholder", "npc", "17", out}).exit_code, 1);
  EXPECT_EQ(tool({"placeholder", "hero", "1", out}).exit_code, 1);
  EXPECT_EQ(tool({"placeholder", "npc", "x", out}).exit_code, 2);
  EXPECT_EQ(tool({"frobnicate"}).exit_code, 2);
}

}  // namespace vv::replay_models_tool_test
