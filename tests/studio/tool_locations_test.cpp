#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "src/platform/environment.h"
#include "src/studio/tool_locations.h"

#include "tests/support/files.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

class ToolLocations : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path();
    data_ = root_ / "data";
    env_.set("PATH", (root_ / "bin").string() + ":relative");
  }
  fs::path program(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "#!/bin/sh\n";
    ::chmod(p.c_str(), 0755);
    return p;
  }
  std::optional<fs::path> locate(std::optional<fs::path> configured = std::nullopt) {
    return locate_s2v_cli(data_, configured, env_);
  }

  testkit::TempDir tmp_{"vv_tools_"};
  fs::path root_, data_;
  platform::FakeEnvironment env_;
};

TEST_F(ToolLocations, SourceViewerIsLookedForInOrder) {
  EXPECT_EQ(locate(), std::nullopt);
  const fs::path on_path = program(root_ / "bin" / "Source2Viewer-CLI");
  EXPECT_EQ(locate(), on_path);
  const fs::path nested_b = program(data_ / "tools" / "s2v" / "b" / "Source2Viewer-CLI");
  program(data_ / "tools" / "s2v" / "c" / "Source2Viewer-CLI");
  fs::create_directories(data_ / "tools" / "s2v" / "a");
  EXPECT_EQ(locate(), nested_b);
  const fs::path direct = program(data_ / "tools" / "s2v" / "Source2Viewer-CLI");
  EXPECT_EQ(locate(), direct);
  const fs::path configured = program(root_ / "mine" / "cli");
  EXPECT_EQ(locate(configured), configured);
  // A configured path that is missing or a folder is passed over.
  EXPECT_EQ(locate(root_ / "missing"), direct);
  EXPECT_EQ(locate(root_ / "mine"), direct);
  EXPECT_EQ(locate(fs::path()), direct);
}

TEST_F(ToolLocations, PathSearchSkipsRelativeEntriesAndNeedsAnExecutable) {
  std::ofstream(root_ / "plain") << "x";
  fs::create_directories(root_ / "bin");
  std::ofstream(root_ / "bin" / "Source2Viewer-CLI") << "not executable";
  EXPECT_EQ(locate(), std::nullopt);
}

}  // namespace
}  // namespace vv
