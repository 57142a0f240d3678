// An import takes only an addon archive the game can read, whole: a directory file with every data
// part it names beside it, stashed together; anything else is refused in words and nothing is
// copied or listed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "src/config_manager/addon_archive.h"
#include "src/config_manager/config_modes.h"
#include "src/config_manager/mods_manifest.h"
#include "src/vpk_builder/checksums.h"
#include "tests/support/records_test_util.h"
#include "tests/support/vpk_fixture/vpk_fixture.h"
#include "tests/support/zip_test_kit.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;
using testkit::write_file;

TEST(AddonImport, OnlyAReadableWholeVpkIsImported) {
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
      {"pak07_dir.vpk", "pak07_dir.vpk keeps its files in 2 data archives beside it, and pak07_000.vpk, "
                        "pak07_002.vpk are not there: pick it where all its files are. Nothing was imported."},
  };
  for (const auto& r : refused) {
    auto imported = import_vpk(paths, picked / r.file, config);
    ASSERT_FALSE(imported) << r.file;
    EXPECT_EQ(imported.error(), r.refusal);
    EXPECT_FALSE(fs::exists(paths.stashed_vpks_dir / (std::string("user_") + r.file)));
    EXPECT_TRUE(load_mods_manifest(paths.mods_manifest_path).mods.empty());
  }

  write_file(picked / "pak07_000.vpk", "part zero");
  auto one_missing = import_vpk(paths, picked / "pak07_dir.vpk", config);
  ASSERT_FALSE(one_missing);
  EXPECT_EQ(one_missing.error(),
            "pak07_dir.vpk keeps its files in 2 data archives beside it, and pak07_002.vpk is not there: pick it "
            "where all its files are. Nothing was imported.");
  EXPECT_FALSE(fs::exists(paths.stashed_vpks_dir / "user_pak07_000.vpk"));

  write_file(picked / "pak09_dir.vpk", test::sample_addon_vpk("a real mod"));
  auto imported = import_vpk(paths, picked / "pak09_dir.vpk", config);
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(load_mods_manifest(paths.mods_manifest_path).mods.size(), 1u);

  // Whole: the directory file and its parts, renamed after its copy; the size counts them all.
  write_file(picked / "pak07_002.vpk", "part two");
  imported = import_vpk(paths, picked / "pak07_dir.vpk", config);
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(testkit::read_file(paths.stashed_vpks_dir / "user_pak07_000.vpk"), "part zero");
  EXPECT_EQ(testkit::read_file(paths.stashed_vpks_dir / "user_pak07_002.vpk"), "part two");
  const auto mods = load_mods_manifest(paths.mods_manifest_path).mods;
  ASSERT_EQ(mods.size(), 2u);
  EXPECT_EQ(mods[1].filename, "user_pak07_dir.vpk");
  EXPECT_EQ(mods[1].size_bytes, fs::file_size(picked / "pak07_dir.vpk") + 17);
  for (const ManagedMod& row : imported->mods) EXPECT_TRUE(row.missing_parts.empty()) << row.filename;
}

// Data part names follow the directory file's: its stem (".vpk", then "_dir" taken off), the
// part's number in three digits or more, the extension as it is written.
TEST(AddonParts, NamesFollowTheDirectoryFile) {
  const struct {
    const char* dir;
    uint16_t index;
    const char* part;
  } names[] = {{"pak05_dir.vpk", 0, "pak05_000.vpk"},    {"PAK05_DIR.VPK", 12, "PAK05_012.VPK"},
               {"custom_2_pak05_dir.vpk", 7, "custom_2_pak05_007.vpk"}, {"skin.vpk", 1, "skin_001.vpk"},
               {"pak05_dir.vpk", 1234, "pak05_1234.vpk"}};
  for (const auto& n : names) {
    EXPECT_EQ(addon_part_name(n.dir, n.index), n.part) << n.dir;
    EXPECT_EQ(part_name_stem(n.part), addon_stem(n.dir)) << n.part;
  }
  for (const char* not_part : {"pak05_dir.vpk", "pak05_01.vpk", "pak05_0a1.vpk", "_000.vpk", "pak05_000.txt"})
    EXPECT_EQ(part_name_stem(not_part), std::nullopt) << not_part;
}

// An addon as addon tools write one: its entries' bytes in the data section after the tree.
test::VpkFixture tool_written_addon(uint32_t version = 2) {
  test::VpkFixture f;
  f.version = version;
  for (const char* path : {"materials/hud/bar.vtex_c", "scripts/mod.txt"}) {
    test::VpkFixtureEntry e = test::vpk_file(path, "");
    e.remainder = std::string(700, path[0]) + path;
    f.entries.push_back(e);
  }
  return f;
}

// The bytes of the file from the end of its tree on as zeros, its size kept: a copy or a download
// that a crash cut, whose space the disk had already given it.
std::string zero_tailed(const test::VpkFixture& f) {
  std::string bytes = test::write_vpk_fixture(f);
  const size_t tree_end = (f.version == 2 ? 28 : 12) + test::vpk_fixture_tree(f).first.size();
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(tree_end), bytes.end(), '\0');
  return bytes;
}

// An entry whose bytes are not those its CRC names makes the addon one the game cannot read,
// whatever its size: a zero tail, one byte changed, a data part of zeros. An addon cut after
// its tree is short of its entries' bytes, though its header (version 1, or a version 2 header
// that names no data) asks for none. A file made whole again reads whole: its new version is
// read again.
TEST(AddonCheck, EntriesMustHoldTheBytesTheirChecksumsName) {
  TempDir dir;
  const test::VpkFixture v2 = tool_written_addon(), v1 = tool_written_addon(1);
  const std::string whole = test::write_vpk_fixture(v2);
  std::string changed = whole;
  changed[changed.size() - 3] ^= 0x20;
  const size_t v1_tree_end = 12 + test::vpk_fixture_tree(v1).first.size();
  const size_t v2_tree_end = 28 + test::vpk_fixture_tree(v2).first.size();
  std::string no_data_named = whole.substr(0, v2_tree_end);
  no_data_named.replace(12, 4, std::string(4, '\0'));
  // One entry whose bytes are in data part 0.
  const std::string part = std::string(512, 'p');
  test::VpkFixture in_part;
  in_part.entries.push_back(test::vpk_file("models/m.vmdl_c", ""));
  in_part.entries.back().archive_index = 0;
  in_part.entries.back().offset = 0;
  in_part.entries.back().length = static_cast<uint32_t>(part.size());
  in_part.entries.back().crc = crc32_of(part);
  const struct {
    std::string dir, part;
  } split{test::write_vpk_fixture(in_part), part};
  const struct {
    const char* name;
    std::string bytes;
    std::string part = {};  // its data part 0, when it has one
    const char* why = nullptr;
  } cases[] = {
      {"whole", whole},
      {"whole, version 1", test::write_vpk_fixture(v1)},
      {"whole, in a data part", split.dir, split.part},
      {"a zero tail", zero_tailed(v2), {}, "it is damaged: 2 of its 2 files do not match their checksums"},
      {"a zero tail, version 1", zero_tailed(v1), {}, "it is damaged: "},
      {"one byte changed", changed, {}, "it is damaged: 1 of its 2 files do not match their checksums, scripts/mod.txt"},
      {"a data part of zeros", split.dir, std::string(split.part.size(), '\0'), "it is damaged: "},
      {"cut after its tree, version 1", test::write_vpk_fixture(v1).substr(0, v1_tree_end), {}, "it is cut short ("},
      {"cut after a tree whose header names no data", no_data_named, {}, "it is cut short ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir.path());
    write_file(dir.path() / "pak05_dir.vpk", c.bytes);
    if (!c.part.empty()) write_file(dir.path() / "pak05_000.vpk", c.part);
    const AddonCheck check = check_addon(dir.path() / "pak05_dir.vpk");
    EXPECT_TRUE(check.parts.whole());
    if (!c.why) {
      EXPECT_FALSE(check.unreadable) << *check.unreadable;
      continue;
    }
    ASSERT_TRUE(check.unreadable);
    EXPECT_TRUE(check.unreadable->starts_with(c.why)) << *check.unreadable;
    auto refused = check_addon_archive(dir.path() / "pak05_dir.vpk");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().ends_with(" Nothing was imported.")) << refused.error();
  }

  // The same file, its bytes put right in place (same size, a new version): whole.
  write_file(dir.path() / "pak06_dir.vpk", zero_tailed(v2));
  ASSERT_TRUE(check_addon(dir.path() / "pak06_dir.vpk").unreadable);
  write_file(dir.path() / "pak06_dir.vpk", whole);
  EXPECT_FALSE(check_addon(dir.path() / "pak06_dir.vpk").unreadable);
}

}  // namespace
}  // namespace vv
