// After a lost or damaged record the game folder is read back as it stands: the program's own
// files by their bytes, the player's as the player's; Default gives the player's files back, and a
// mod switched off is not mounted.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "src/config_manager/addons_record.h"
#include "src/config_manager/config_modes.h"
#include "src/config_manager/mods_heal.h"
#include "src/config_manager/mods_manifest.h"
#include "tests/config_manager/mods_folder.h"
#include "tests/support/records_test_util.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using test::mod_bytes;
using test::ModsFolder;
using testkit::read_file;
using testkit::write_file;

// The record keeps the versions a new one replaced when the copy beside it is gone (a write of it
// that failed, a player who deleted it), though no program addon is placed yet.
TEST_F(ModsFolder, ALostCopyEmptiesNoListOfTheRecord) {
  AddonsRecord record;
  record.superseded = {"0123456789abcdef0123456789abcdef"};
  ASSERT_TRUE(save_addons_record(paths_, record, {}));
  fs::remove(paths_.data_dir / "program_addons.json");
  auto read = read_addons_record(paths_);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->superseded, record.superseded);
}

// Competitive with two mods, one switched off, then what the data folder kept damaged or lost:
// each mode after it mounts exactly the mod that is on, and Default gives the player's own cfg
// files back; the list keeps both with their switches where the stash stands.
TEST_F(ModsFolder, ALostOrDamagedRecordReadsTheFolderBackAsItStands) {
  struct Case {
    const char* name;
    std::function<void(const ModManagerPaths&)> damage;
    bool stash_kept;
  } cases[] = {
      {"record deleted", [](const ModManagerPaths& p) { fs::remove(p.addons_record_path); }, true},
      {"record cut", [](const ModManagerPaths& p) { write_file(p.addons_record_path, read_file(p.addons_record_path).substr(0, 90)); }, true},
      {"record and list lost", [](const ModManagerPaths& p) {
         fs::remove(p.addons_record_path);
         fs::remove(p.mods_manifest_path);
       }, true},
      {"data folder lost", [](const ModManagerPaths& p) { fs::remove_all(p.data_dir); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(paths_.data_dir);
    fs::remove_all(deadlock());
    write_file(game() / "gameinfo.gi", test::kGameinfo);
    write_file(game() / "cfg/video.txt", "video");
    write_file(game() / "cfg/autoexec.cfg", "bind f1 +use");
    write_file(paths_.bridge_dir / "vt_live_bridge.vpk", test::sample_bridge_vpk());
    write_file(addons() / "pak40_dir.vpk", mod_bytes(1));
    write_file(addons() / "pak41_dir.vpk", mod_bytes(2));
    apply(ConfigMode::Competitive);
    toggle(id_of(mod_bytes(2)), false);
    c.damage(paths_);
    write_file(paths_.bridge_dir / "vt_live_bridge.vpk", test::sample_bridge_vpk());

    // The switched-off mod is not in the game, so it is known off (or, without its stash copy,
    // not known at all).
    const std::vector<std::string> off = c.stash_kept ? std::vector<std::string>{mod_bytes(2)} : std::vector<std::string>{};
    expect_state(ConfigMode::Competitive, {mod_bytes(1)}, off, apply(ConfigMode::Competitive));
    std::vector<std::string> both = off;
    both.push_back(mod_bytes(1));
    expect_state(ConfigMode::Competitive, {}, both, toggle(id_of(mod_bytes(1)), false));
    toggle(id_of(mod_bytes(1)), true);
    expect_state(ConfigMode::Default, {mod_bytes(1)}, off, apply(ConfigMode::Default));
    // Without the data folder no copy of the player's is known: the pack's goes, never kept as theirs.
    if (c.stash_kept) {
      EXPECT_EQ(read_file(game() / "cfg/video.txt"), "video");
      EXPECT_EQ(read_file(game() / "cfg/autoexec.cfg"), "bind f1 +use");
    } else {
      EXPECT_FALSE(fs::exists(game() / "cfg/video.txt"));
      EXPECT_FALSE(fs::exists(game() / "cfg/autoexec.cfg"));
    }
  }
}

// The game folder gone (a drive not mounted) while the record is cut and the list damaged: the
// start decides nothing of it, and once it is back its mods are read as they stand, the one in
// the game switched on, the other off.
TEST_F(ModsFolder, AGameFolderThatIsBackFindsItsModsAsTheyWere) {
  write_file(addons() / "pak40_dir.vpk", mod_bytes(1));
  write_file(addons() / "pak41_dir.vpk", mod_bytes(2));
  apply(ConfigMode::Competitive);
  toggle(id_of(mod_bytes(2)), false);
  const fs::path away = root() / "unplugged";
  fs::rename(deadlock(), away);
  write_file(paths_.addons_record_path, read_file(paths_.addons_record_path).substr(0, 120));
  write_file(paths_.mods_manifest_path, read_file(paths_.mods_manifest_path).substr(0, 30));
  ASSERT_TRUE(open_addons_record(paths_, input(ConfigMode::Stats), env_));
  fs::rename(away, deadlock());
  ASSERT_TRUE(open_addons_record(paths_, input(ConfigMode::Stats), env_));
  expect_state(ConfigMode::Competitive, {mod_bytes(1)}, {mod_bytes(2)}, apply(ConfigMode::Competitive));
}

}  // namespace
}  // namespace vv
