#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "src/platform/environment.h"
#include "src/replays/vpk_assets/asset_failure_cause.h"
#include "src/studio/tool_locations.h"

#include "tests/support/files.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

// Every case runs on a fresh tree: `root`/data is the data directory, `root`/opt1 and
// `root`/opt2 are the Blender roots, `root`/bin and `root`/bin2 may be on PATH. Paths in a case
// are relative to the root; "@" in PATH stands for the root.
struct Case {
  const char* name;
  std::vector<std::string> programs;  // executable files
  std::vector<std::string> folders;
  std::optional<std::string> path;    // none: PATH unset
  std::optional<std::string> configured_s2v;
  std::optional<std::string> configured_blender;
  std::optional<std::string> s2v;      // expected, relative to the root
  std::optional<std::string> blender;  // expected, relative to the root
};

TEST(ToolLocations, LocatorsSearchInTheirOrder) {
  const std::string S = kS2vCliName, B = kBlenderName;
  const Case cases[] = {
      {"nothing anywhere, PATH unset", {}, {"data/tools/s2v", "opt1", "opt2"}, std::nullopt, {}, {}, {}, {}},
      {"PATH only", {"bin/" + S, "bin2/" + B}, {}, "@/bin:@/bin2", {}, {}, "bin/" + S, "bin2/" + B},
      {"tools folder before PATH",
       {"bin/" + S, "data/tools/s2v/" + S, "bin/" + B, "data/tools/blender/" + B},
       {}, "@/bin", {}, {}, "data/tools/s2v/" + S, "data/tools/blender/" + B},
      {"a configured folder is ignored",
       {"data/tools/s2v/" + S, "data/tools/blender/" + B}, {"mine"}, "@/bin", "mine", "mine",
       "data/tools/s2v/" + S, "data/tools/blender/" + B},
      {"an empty configured text is no configured path",
       {"data/tools/s2v/" + S}, {}, "@/bin", "", "", "data/tools/s2v/" + S, {}},
      {"a configured file is returned as given",
       {"data/tools/s2v/" + S, "mine/cli", "mine/b"}, {}, "@/bin", "mine/cli", "mine/b", "mine/cli", "mine/b"},
      {"one level down is found",
       {"data/tools/s2v/a/" + S, "data/tools/blender/4.1/" + B}, {}, "@/bin", {}, {},
       "data/tools/s2v/a/" + S, "data/tools/blender/4.1/" + B},
      {"two levels down is not, PATH is next",
       {"data/tools/s2v/a/b/" + S, "bin/" + S, "data/tools/blender/x/4.1/" + B}, {}, "@/bin", {}, {}, "bin/" + S, {}},
      {"subfolders in byte order",
       {"data/tools/s2v/a/" + S, "data/tools/s2v/B/" + S}, {"data/tools/s2v/0"}, "@/bin", {}, {},
       "data/tools/s2v/B/" + S, {}},
      {"Blender in a versioned folder of the second root",
       {"opt2/4.1/" + B, "bin/" + B}, {"data/tools/blender/x", "opt1/3.6"}, "@/bin", {}, {}, {}, "opt2/4.1/" + B},
      {"the first root before the second", {"opt2/" + B, "opt1/a/" + B}, {}, "@/bin", {}, {}, {}, "opt1/a/" + B},
      {"a folder named like the tool on PATH", {"bin2/" + S}, {"bin/" + S}, "@/bin:@/bin2", {}, {}, "bin2/" + S, {}},
      {"empty and relative PATH entries", {S, B, "bin/" + S}, {}, ":.:bin::", {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempDir tmp("vv_tools_");
    const fs::path root = tmp.path();
    for (const auto& p : c.programs) {
      testkit::write_file(root / p, "#!/bin/sh\n");
      ::chmod((root / p).c_str(), 0755);
    }
    for (const auto& f : c.folders) fs::create_directories(root / f);
    platform::FakeEnvironment env;
    if (c.path) {
      std::string value = *c.path;
      for (size_t at; (at = value.find('@')) != std::string::npos;) value.replace(at, 1, root.string());
      env.set("PATH", value);
    }
    const ToolSearch search{{root / "opt1", root / "opt2"}};
    auto configured = [&](const std::optional<std::string>& rel) -> std::optional<fs::path> {
      if (!rel) return std::nullopt;
      return rel->empty() ? fs::path() : root / *rel;
    };
    auto expected = [&](const std::optional<std::string>& rel) -> std::optional<fs::path> {
      if (!rel) return std::nullopt;
      return root / *rel;
    };
    // The working folder holds the tools in the last case: nothing relative may reach them.
    const fs::path before = fs::current_path();
    fs::current_path(root);
    const auto s2v = locate_s2v_cli(root / "data", configured(c.configured_s2v), env);
    const auto blender = locate_blender(root / "data", configured(c.configured_blender), env, search);
    fs::current_path(before);
    EXPECT_EQ(s2v, expected(c.s2v));
    EXPECT_EQ(blender, expected(c.blender));
  }
}

TEST(ToolLocations, PathSearchNeedsAnExecutableFile) {
  testkit::TempDir tmp("vv_tools_");
  testkit::write_file(tmp / "bin" / kS2vCliName, "not executable");
  platform::FakeEnvironment env;
  env.set("PATH", (tmp / "bin").string());
  EXPECT_EQ(find_exe_on_path(kS2vCliName, env), std::nullopt);
  // Inside a tools folder the file counts as it is: the installer marks it executable later.
  EXPECT_EQ(find_exe_in_dir(tmp / "bin", kS2vCliName), tmp / "bin" / kS2vCliName);
}

TEST(ExeLookup, LinksUnsetPathAndWindowsSplitting) {
  testkit::TempDir tmp("vv_tools_");
  const std::string S = kS2vCliName;
  testkit::write_file(tmp / "real" / S, "#!/bin/sh\n");
  ::chmod((tmp / "real" / S).c_str(), 0755);
  fs::create_directories(tmp / "bin");
  fs::create_symlink(tmp / "real" / S, tmp / "bin" / S);
  fs::create_directories(tmp / "tools");
  fs::create_directory_symlink(tmp / "real", tmp / "tools" / "linked");
  fs::create_directories(tmp / "dirs" / S);  // a folder named like the tool
  platform::FakeEnvironment env;
  env.set("PATH", (tmp / "dirs").string() + ":" + (tmp / "bin").string());
  // Links are followed, to a file on PATH and to a sub-folder of a tools folder.
  EXPECT_EQ(find_exe_on_path(S, env), tmp / "bin" / S);
  EXPECT_EQ(find_exe_in_dir(tmp / "tools", S), tmp / "tools" / "linked" / S);
  EXPECT_EQ(find_exe_in_dir(tmp / "dirs", S), std::nullopt);
  // An unset PATH finds nothing, not even what the default search path holds.
  EXPECT_EQ(find_exe_on_path("sh", platform::FakeEnvironment{}), std::nullopt);

  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"C:\\a;;\"C:\\b;c\"", {"C:\\a", "", "C:\\b;c"}},
      {"", {""}},
      {"a\"b\"c;d;", {"abc", "d", ""}},
      {"\"open;x", {"open;x"}},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(split_search_path_windows(path), want) << path;
}

TEST(ToolLocations, GamePakAndMessages) {
  testkit::TempDir tmp("vv_tools_");
  EXPECT_FALSE(deadlock_pak_exists(std::nullopt));
  EXPECT_FALSE(deadlock_pak_exists(tmp.path()));
  fs::create_directories(tmp / "folder/game/citadel/pak01_dir.vpk");
  EXPECT_FALSE(deadlock_pak_exists(tmp / "folder"));
  testkit::write_file(tmp / "game/game/citadel/pak01_dir.vpk", "VPK");
  EXPECT_TRUE(deadlock_pak_exists(tmp / "game"));

  EXPECT_EQ(format_write_error("/d/lights.json", "No space left on device"),
            "Failed writing /d/lights.json: No space left on device");
  EXPECT_EQ(format_serialize_error("/d/lights.json", "NaN"), "Failed serializing /d/lights.json: NaN");
}

// A configured tool path that points at nothing is not located, yet the 3D jobs are handed it
// and name it; a located tool goes first.
TEST(ToolLocations, AConfiguredPathThatPointsAtNothingIsNamed) {
  testkit::TempDir tmp("vv_tools_");
  testkit::write_file(tmp / "game/game/citadel/pak01_dir.vpk", "VPK");
  const fs::path configured = tmp / "gone" / kS2vCliName;
  const platform::FakeEnvironment env;  // no PATH
  const auto located = locate_s2v_cli(tmp / "data", configured, env);
  EXPECT_FALSE(located);
  const auto handed = s2v_cli_for_jobs(located, configured.string());
  EXPECT_EQ(handed, configured);
  const auto failure = asset_sources_failure(tmp / "game", handed);
  ASSERT_TRUE(failure);
  EXPECT_EQ(*failure, (AssetFailure{AssetFailureCause::ToolMissing, "Source2Viewer-CLI is not at " + configured.string()}));

  EXPECT_EQ(s2v_cli_for_jobs(fs::path("/found"), configured.string()), fs::path("/found"));
  EXPECT_EQ(s2v_cli_for_jobs(std::nullopt, std::string()), std::nullopt);
  EXPECT_EQ(s2v_cli_for_jobs(std::nullopt, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace vv
