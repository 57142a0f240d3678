#include "src/vpk_builder/bridge_vpk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "src/vpk_builder/bridge_script.h"
#include "src/vpk_builder/vpk_reader.h"
#include "src/vpk_builder/vpk_writer.h"
#include "tests/support/records_test_util.h"
#include "tests/support/vpk_fixture/vpk_fixture.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using testkit::write_file;
using testkit::read_file;
using testkit::TempDir;
using test::VpkFixture;
using test::vpk_file;
using test::write_vpk_fixture;

std::string archive_listing(const char* path) {
  VpkFixture f;
  f.entries.push_back(vpk_file(path, "x"));
  return write_vpk_fixture(f);
}

// Modification time in nanoseconds.
int64_t mtime_ns(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Sets an old modification time so that a rewrite shows.
void age(const fs::path& p) { fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(48)); }

TEST(BridgeVpk, RecognisesBridgeArchivesByEntryPath) {
  TempDir dir;
  VpkFixture v1;
  v1.version = 1;
  v1.entries.push_back(vpk_file("scripts/vt_live_bridge.vjs_c", "x"));
  std::string v3 = archive_listing("vt_live_bridge.txt");
  v3[4] = 3;
  struct Case {
    const char* name;
    std::string bytes;
    bool bridge;
  } cases[] = {
      {"mixed case", archive_listing("panorama/scripts/hud/VT_Live_Bridge.vjs_c"), true},
      {"other marker, any entry", archive_listing("hlx_live_bridge/readme.txt"), true},
      {"version 1", write_vpk_fixture(v1), true},
      {"other archive", archive_listing("panorama/scripts/hud.vjs_c"), false},
      {"empty file", "", false},
      {"text file", "just some text\n", false},
      {"version 3", v3, false},
  };
  for (const auto& c : cases) {
    const fs::path p = dir.path() / (std::string(c.name) + ".vpk");
    write_file(p, c.bytes);
    EXPECT_EQ(vpk_has_bridge_script(p), c.bridge) << c.name;
  }
  EXPECT_FALSE(vpk_has_bridge_script(dir.path() / "missing.vpk"));
  EXPECT_FALSE(vpk_has_bridge_script(dir.path()));
}

TEST(BridgeVpk, RefreshWritesOnlyWhenTheArchiveChanges) {
  TempDir dir;
  const fs::path p = dir.path() / "b.vpk";
  write_file(p, test::sample_bridge_vpk());
  int writes = 0;
  const FileWriter counting = [&](const fs::path& target, std::string_view bytes) {
    ++writes;
    write_file(target, bytes);
    return Status{};
  };
  rebuild_bridge_vpk_file(p, counting);
  rebuild_bridge_vpk_file(p, counting);
  EXPECT_EQ(writes, 1);
  auto script = read_vpk_entry(read_file(p), "panorama/scripts/vt_live_bridge.vjs_c");
  ASSERT_TRUE(script);
  EXPECT_NE(script->find(bridge_script_text()), std::string::npos);
}

TEST(BridgeVpk, RefreshLeavesUnbuildableArchivesAlone) {
  TempDir dir;
  VpkFixture external;
  auto far = vpk_file("panorama/scripts/vt_live_bridge.vjs_c", "");
  far.archive_index = 2;
  external.entries.push_back(far);
  for (const auto& bytes : {test::sample_bridge_vpk("old", 1), write_vpk_fixture(external)}) {
    const fs::path p = dir.path() / "b.vpk";
    write_file(p, bytes);
    age(p);
    const int64_t before = mtime_ns(p);
    rebuild_bridge_vpk_file(p);
    EXPECT_EQ(read_file(p), bytes);
    EXPECT_EQ(mtime_ns(p), before);
  }
}

TEST(BridgeVpk, LocatePrefersTheImportedCopy) {
  TempDir dir;
  const fs::path bridge = dir.path() / "bridge", addons = dir.path() / "addons";
  write_file(bridge / kImportedBridgeName, test::sample_bridge_vpk());
  write_file(bridge / kAdoptedBridgeName, test::sample_bridge_vpk());
  age(bridge / kAdoptedBridgeName);
  const int64_t before = mtime_ns(bridge / kAdoptedBridgeName);
  EXPECT_EQ(locate_bridge_vpk(bridge, addons), bridge / kImportedBridgeName);
  EXPECT_EQ(read_file(bridge / kAdoptedBridgeName), test::sample_bridge_vpk());
  EXPECT_EQ(mtime_ns(bridge / kAdoptedBridgeName), before);
  EXPECT_NE(read_file(bridge / kImportedBridgeName), test::sample_bridge_vpk());
}

TEST(BridgeVpk, LocateCountsAFolderAsPresent) {
  TempDir dir;
  const fs::path bridge = dir.path() / "bridge";
  fs::create_directories(bridge / kImportedBridgeName);
  EXPECT_EQ(locate_bridge_vpk(bridge, dir.path() / "addons"), bridge / kImportedBridgeName);
  EXPECT_TRUE(fs::is_directory(bridge / kImportedBridgeName));
}

TEST(BridgeVpk, AdoptsTheFirstLowerCaseVpkAndNeverReplacesTheCopy) {
  TempDir dir;
  const fs::path bridge = dir.path() / "bridge", addons = dir.path() / "addons";
  write_file(addons / "HUD.VPK", test::sample_bridge_vpk());
  write_file(addons / "plain.vpk", archive_listing("readme.txt"));
  EXPECT_EQ(locate_bridge_vpk(bridge, addons), std::nullopt);
  EXPECT_FALSE(fs::exists(bridge / kAdoptedBridgeName));

  write_file(addons / "HUD.vpk", test::sample_bridge_vpk("first"));
  EXPECT_EQ(locate_bridge_vpk(bridge, addons), bridge / kAdoptedBridgeName);
  const std::string adopted = read_file(bridge / kAdoptedBridgeName);
  EXPECT_EQ(build_bridge_vpk(adopted).value(), std::nullopt);  // refreshed
  EXPECT_EQ(read_file(addons / "HUD.vpk"), test::sample_bridge_vpk("first"));

  // A different bridge in the addons folder does not replace the adopted copy.
  write_file(bridge / kAdoptedBridgeName, test::sample_bridge_vpk("mine"));
  EXPECT_EQ(adopt_bridge_vpk(addons, bridge), bridge / kAdoptedBridgeName);
  auto script = read_vpk_entry(read_file(bridge / kAdoptedBridgeName), "panorama/scripts/vt_live_bridge.vjs_c");
  ASSERT_TRUE(script);
  EXPECT_NE(script->find(bridge_script_text()), std::string::npos);
  EXPECT_EQ(adopt_bridge_vpk(dir.path() / "none", bridge), std::nullopt);
}

TEST(BridgeVpk, FileNameExtensionRule) {
  struct Case {
    const char* name;
    std::optional<std::string_view> ext;
  } cases[] = {{"a.vpk", "vpk"}, {"a.b.VPK", "VPK"}, {".vpk", std::nullopt}, {"..", std::nullopt},
               {"noext", std::nullopt}, {"trail.", ""}};
  for (const auto& c : cases) EXPECT_EQ(file_name_extension(c.name), c.ext) << c.name;
}

TEST(BridgeScript, IsAsciiWithLfLineEndsAndAFinalNewline) {
  const std::string_view s = bridge_script_text();
  ASSERT_FALSE(s.empty());
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    EXPECT_TRUE(u == '\n' || (u >= 0x20 && u < 0x7F)) << static_cast<int>(u);
  }
  EXPECT_EQ(s.back(), '\n');
  EXPECT_EQ(s, read_file(fs::path(VV_SOURCE_DIR) / "src/vpk_builder/bridge_script.js"));
}

}  // namespace
}  // namespace vv
