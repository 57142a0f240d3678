// A mod is the player's file as it is now: under Competitive, a mod's addon replaced by hand with
// its author's update is that mod's new version (the earlier one kept, switched off), one
// replaced by another mod is a mod of its own, and one deleted by hand stays out.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "src/config_manager/config_modes.h"
#include "src/config_manager/mods_manifest.h"
#include "tests/support/records_test_util.h"
#include "tests/support/vpk_fixture/vpk_fixture.h"
#include "tests/config_manager/mods_folder.h"
#include "tests/support/zip_test_kit.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using testkit::read_file;
using testkit::TempDir;
using testkit::tree_of;
using testkit::write_file;

std::string slot_holding(const std::map<std::string, std::string>& addons, const std::string& bytes) {
  for (const auto& [name, held] : addons)
    if (held == bytes) return name;
  return {};
}

// A game folder with a pack of one addon, and its data folder.
class HandEdits : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("HOME", (dir.path() / "home").string());
    write_file(deadlock / "game/citadel/gameinfo.gi", "\"GameInfo\"\n{\n\tFileSystem\n\t{\n\t\tSearchPaths\n\t\t{\n"
                                                      "\t\t\tGame\t\t\t\tcitadel\n\t\t}\n\t}\n}\n");
    zip_test::write_zip(pack, {{"game/citadel/addons/pak02_dir.vpk", "pack two"}});
  }
  TempDir dir;
  platform::FakeEnvironment env;
  const fs::path deadlock = dir.path() / "Deadlock";
  const fs::path addons = deadlock / "game/citadel/addons";
  const fs::path pack = dir.path() / "packs/pack.zip";
  const ModManagerPaths paths = mod_manager_paths(dir.path() / "data");
  const ConfigModeInput competitive{deadlock.string(), pack.string(), {}, ConfigMode::Competitive};
};

const ManagedMod* holding(const std::vector<ManagedMod>& mods, const ModManagerPaths& paths, const std::string& bytes) {
  for (const ManagedMod& m : mods)
    if (read_file(paths.stashed_vpks_dir / m.filename) == bytes) return &m;
  return nullptr;
}

TEST_F(HandEdits, AReplacedModIsItsNewVersionAndADeletedOneStaysOut) {
  const std::string skin = test::mod_version(1, 1), hud = test::mod_bytes(2);
  write_file(addons / "pak08_dir.vpk", skin);
  write_file(addons / "pak09_dir.vpk", hud);
  ASSERT_TRUE(apply_config_mode(competitive, paths, env));
  auto placed = tree_of(addons);
  const std::string skin_slot = slot_holding(placed, skin), hud_slot = slot_holding(placed, hud);
  ASSERT_FALSE(skin_slot.empty());
  ASSERT_FALSE(hud_slot.empty());

  // The player copies the skin's new version over its file and deletes the hud's.
  const std::string skin_v2 = test::mod_version(1, 2);
  write_file(dir.path() / "new.vpk", skin_v2);
  fs::rename(dir.path() / "new.vpk", addons / skin_slot);
  fs::remove(addons / hud_slot);

  std::string notice;
  auto applied = apply_config_mode(competitive, paths, env, &notice);
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_NE(notice.find("pak09_dir.vpk (" + hud_slot + ") was deleted from the addons folder, so it is switched off."),
            std::string::npos)
      << notice;
  EXPECT_NE(applied->message.find(skin_slot + " in the addons folder is taken as the new version of pak08_dir.vpk"),
            std::string::npos)
      << applied->message;

  const auto mods = load_mods_manifest(paths.mods_manifest_path).mods;
  ASSERT_EQ(mods.size(), 3u) << "the earlier version kept beside the new one";
  const ManagedMod* v1 = holding(mods, paths, skin);
  const ManagedMod* v2 = holding(mods, paths, skin_v2);
  const ManagedMod* gone = holding(mods, paths, hud);
  ASSERT_TRUE(v1 && v2 && gone);
  EXPECT_TRUE(v2->enabled);
  EXPECT_EQ(v2->display_name, "pak08_dir.vpk");
  EXPECT_FALSE(v1->enabled);
  EXPECT_EQ(v1->replaced_by, v2->filename);
  EXPECT_FALSE(gone->enabled);

  placed = tree_of(addons);
  EXPECT_FALSE(slot_holding(placed, skin_v2).empty());
  EXPECT_TRUE(slot_holding(placed, skin).empty()) << "the outdated version is not mounted beside it";
  EXPECT_TRUE(slot_holding(placed, hud).empty()) << "the deleted mod is not put back";
  // And it stays so: applying again changes nothing.
  ASSERT_TRUE(apply_config_mode(competitive, paths, env));
  EXPECT_EQ(tree_of(addons), placed);
  EXPECT_EQ(load_mods_manifest(paths.mods_manifest_path).mods, mods);
}

// Another author's mod copied over a mounted mod's file is a mod of its own: both are kept, the
// one it replaced keeps its switch and is mounted again.
TEST_F(HandEdits, AnotherModOverAModsFileIsAModOfItsOwn) {
  const std::string skin = test::mod_bytes(1), other = test::mod_bytes(7);
  write_file(addons / "pak08_dir.vpk", skin);
  ASSERT_TRUE(apply_config_mode(competitive, paths, env));
  const std::string slot = slot_holding(tree_of(addons), skin);
  write_file(addons / slot, other);
  ASSERT_TRUE(apply_config_mode(competitive, paths, env));
  const auto mods = load_mods_manifest(paths.mods_manifest_path).mods;
  ASSERT_EQ(mods.size(), 2u);
  for (const ManagedMod& m : mods) EXPECT_TRUE(m.enabled && m.replaced_by.empty()) << m.filename;
  const auto placed = tree_of(addons);
  EXPECT_FALSE(slot_holding(placed, skin).empty());
  EXPECT_FALSE(slot_holding(placed, other).empty());
}

// A copy still under way (the file cut short) over a mounted mod's file is no new version: the
// whole version kept stays.
TEST_F(HandEdits, ACutCopyOverAModKeepsTheWholeVersion) {
  const std::string skin = test::mod_version(1, 1);
  write_file(addons / "pak08_dir.vpk", skin);
  ASSERT_TRUE(apply_config_mode(competitive, paths, env));
  const std::string slot = slot_holding(tree_of(addons), skin);
  ASSERT_FALSE(slot.empty());

  const std::string skin_v2 = test::mod_version(1, 2);
  write_file(addons / slot, skin_v2.substr(0, skin_v2.size() / 2));
  (void)apply_config_mode(competitive, paths, env);
  EXPECT_EQ(read_file(paths.stashed_vpks_dir / "custom_pak08_dir.vpk"), skin);
}

}  // namespace
}  // namespace vv
