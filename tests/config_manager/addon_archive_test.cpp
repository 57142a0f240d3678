// An import takes only an addon archive the game can read, whole in one file; anything else is
// refused in words and nothing is copied or listed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "src/config_manager/config_modes.h"
#include "src/config_manager/mods_manifest.h"
#include "tests/support/records_test_util.h"
#include "tests/support/vpk_fixture/vpk_fixture.h"
#include "tests/support/zip_test_kit.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;
using testkit::write_file;

TEST(AddonImport, OnlyAReadableSingleFileVpkIsImported) {
  TempDir dir;
  const fs::path deadlock = dir.path() / "Deadlock";
  write_file(deadlock / "game/citadel/gameinfo.gi", "SearchPaths\n{\nGame citadel\n}\n");
  const ModManagerPaths paths = mod_manager_paths(dir.path() / "data");
  const ConfigModeInput config{deadlock.string(), {}, {}, ConfigMode::Stats};
  const fs::path picked = dir.path() / "picked";

  zip_test::write_zip(picked / "skins.vpk", {{"pak05_dir.vpk", "inside"}});
  write_file(picked / "notes.vpk", "just some text, renamed\n");
  test::VpkFixture v3;
  v3.version = 3;
  write_file(picked / "future.vpk", test::write_vpk_fixture(v3));
  test::VpkFixture cut;
  cut.entries.push_back(test::vpk_file("scripts/a.txt", "a"));
  cut.tree_size = 4096;
  write_file(picked / "cut_dir.vpk", test::write_vpk_fixture(cut));
  test::VpkFixture split;
  for (uint16_t part : {0, 2}) {
    test::VpkFixtureEntry e = test::vpk_file("models/m" + std::to_string(part) + ".vmdl_c", "");
    e.archive_index = part;
    split.entries.push_back(e);
  }
  write_file(picked / "pak07_dir.vpk", test::write_vpk_fixture(split));

  const struct {
    const char* file;
    const char* refusal;
  } refused[] = {
      {"skins.vpk", "skins.vpk is a zip archive, not a VPK addon: unpack it and import the .vpk inside. Nothing was "
                    "imported."},
      {"notes.vpk", "notes.vpk is not a VPK addon the game can read (Invalid VPK signature: 0x7473756A). Nothing was "
                    "imported."},
      {"future.vpk", "future.vpk is not a VPK addon the game can read (Unsupported VPK version: 3). Nothing was "
                     "imported."},
      {"cut_dir.vpk", "cut_dir.vpk is not a VPK addon the game can read (Truncated VPK directory tree). Nothing was "
                      "imported."},
      {"pak07_dir.vpk", "pak07_dir.vpk keeps its files in 3 data archives beside it (pak07_000.vpk...); only a "
                        "single-file addon can be imported. Nothing was imported."},
  };
  for (const auto& r : refused) {
    auto imported = import_vpk(paths, picked / r.file, config);
    ASSERT_FALSE(imported) << r.file;
    EXPECT_EQ(imported.error(), r.refusal);
    EXPECT_FALSE(fs::exists(paths.stashed_vpks_dir / (std::string("user_") + r.file)));
    EXPECT_TRUE(load_mods_manifest(paths.mods_manifest_path).mods.empty());
  }

  write_file(picked / "pak09_dir.vpk", test::sample_addon_vpk("a real mod"));
  auto imported = import_vpk(paths, picked / "pak09_dir.vpk", config);
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(load_mods_manifest(paths.mods_manifest_path).mods.size(), 1u);
}

}  // namespace
}  // namespace vv
