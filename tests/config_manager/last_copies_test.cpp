// The program's copy of a mod is never lost to a click or a guess: Delete moves it to the user's
// trash (and asks first where the disk has none), and a file the record says was replaced stays
// the player's where it is the last copy they have.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "src/config_manager/config_modes.h"
#include "src/config_manager/mods_manifest.h"
#include "tests/config_manager/mods_folder.h"
#include "tests/support/small_disk.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using test::ModsFolder;
using testkit::read_file;
using testkit::write_file;

class LastCopies : public ModsFolder {
 protected:
  fs::path trash() const { return root() / "home/.local/share/Trash"; }
  std::optional<ManagedMod> entry(const std::string& bytes) const {
    for (const ManagedMod& m : load_mods_manifest(paths_.mods_manifest_path).mods)
      if (stashed(m.filename) == bytes) return m;
    return std::nullopt;
  }
  // A two-part mod and its author's update (the same entry paths, other bytes), the update taken
  // as its new version under Stats.
  void update_kept(const TwoPart& v1, const TwoPart& v2) {
    put(addons(), "pak40_dir.vpk", v1);
    apply(ConfigMode::Stats);
    put(addons(), "pak40_dir.vpk", v2);
    expect_state(ConfigMode::Stats, {v2.content()}, {v1.content()}, apply(ConfigMode::Stats));
  }
};

// Delete moves the earlier version's copy, data parts and all, into the trash with the info the
// file manager puts it back by; the list and the game folder are as before but for that entry.
// Put back from the trash, the copy is listed again at the next start, switched off.
TEST_F(LastCopies, DeleteMovesTheOnlyCopyToTheTrash) {
  const TwoPart v1 = two_part(70, 32), v2 = two_part(70, 40);
  update_kept(v1, v2);
  const ManagedMod earlier = *entry(v1.content());
  const auto game_before = testkit::tree_of(game());
  auto deleted = delete_mod(paths_, earlier.id, input(ConfigMode::Stats), env_);
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_TRUE(deleted->failure.empty() && deleted->no_trash.empty()) << deleted->failure << deleted->no_trash;
  EXPECT_NE(deleted->message.find("was moved to your trash"), std::string::npos) << deleted->message;
  expect_state(ConfigMode::Stats, {v2.content()}, {}, deleted->mods);
  EXPECT_EQ(testkit::tree_of(game()), game_before);
  EXPECT_TRUE(stash_is_listed());
  const fs::path in_trash = trash() / "files" / earlier.filename;
  EXPECT_EQ(addon_content(in_trash), v1.content()) << "the copy and its two data parts";
  const std::string info = read_file(trash() / "info" / (earlier.filename + ".trashinfo"));
  EXPECT_NE(info.find("Path=" + (paths_.stashed_vpks_dir / earlier.filename).string()), std::string::npos) << info;

  for (const auto& e : fs::directory_iterator(trash() / "files"))
    fs::rename(e.path(), paths_.stashed_vpks_dir / e.path().filename());
  start_up();
  EXPECT_EQ(listed(), (std::multiset<std::pair<std::string, bool>>{{v2.content(), true}, {v1.content(), false}}));
}

// Where the copy's disk has no trash, Delete changes nothing and asks; asked again for good, it
// removes the copy.
TEST_F(LastCopies, WithoutATrashDeleteAsksBeforeRemovingForGood) {
  testkit::SmallDisk disk(8 << 20);
  NEED_SMALL_DISK(disk);
  paths_ = mod_manager_paths(disk / "data");
  write_file(paths_.bridge_dir / "vt_live_bridge.vpk", test::sample_bridge_vpk());
  write_file(disk / fmt::format(".Trash-{}", ::geteuid()), "a file where the disk's trash would be");
  const std::string v1 = test::mod_version(71, 1), v2 = test::mod_version(71, 2);
  write_file(addons() / "pak40_dir.vpk", v1);
  apply(ConfigMode::Stats);
  write_file(addons() / "pak40_dir.vpk", v2);
  apply(ConfigMode::Stats);
  const ManagedMod earlier = *entry(v1);

  auto asked = delete_mod(paths_, earlier.id, input(ConfigMode::Stats), env_);
  ASSERT_TRUE(asked) << asked.error();
  EXPECT_NE(asked->no_trash.find("There is no trash on the disk that holds"), std::string::npos) << asked->no_trash;
  EXPECT_NE(asked->no_trash.find("delete it for good?"), std::string::npos) << asked->no_trash;
  expect_state(ConfigMode::Stats, {v2}, {v1}, apply(ConfigMode::Stats));

  auto removed = delete_mod(paths_, earlier.id, input(ConfigMode::Stats), env_, nullptr, true);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_TRUE(removed->no_trash.empty());
  expect_state(ConfigMode::Stats, {v2}, {}, removed->mods);
  EXPECT_FALSE(fs::exists(paths_.stashed_vpks_dir / earlier.filename));
  EXPECT_TRUE(stash_is_listed());
}

// A second install the program never wrote holds an older version of a mod by hand. Whether that
// version was replaced in the first install or deleted there too, its file is the player's: the
// first apply there lists it (an earlier version of the mod, switched off) and never removes it as
// a replaced version; the newer one is the one in the game.
TEST_F(LastCopies, ASecondInstallKeepsAnOlderVersionByHand) {
  const fs::path second = root() / "Library B/Deadlock";
  const std::string v1 = test::mod_version(72, 1), v2 = test::mod_version(72, 2);
  for (const bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "deleted in the first install" : "replaced in the first install");
    fs::remove_all(paths_.data_dir);
    fs::remove_all(second);
    fs::remove_all(addons());
    write_file(paths_.bridge_dir / "vt_live_bridge.vpk", test::sample_bridge_vpk());
    write_file(second / "game/citadel/gameinfo.gi", test::kGameinfo);
    write_file(second / "game/citadel/addons/pak40_dir.vpk", v1);
    write_file(addons() / "pak40_dir.vpk", v1);
    apply(ConfigMode::Stats);
    write_file(addons() / "pak40_dir.vpk", v2);
    apply(ConfigMode::Competitive);
    if (deleted) {
      ASSERT_TRUE(delete_mod(paths_, entry(v1)->id, input(ConfigMode::Stats), env_));
    }

    ConfigModeInput there = input(ConfigMode::Competitive);
    there.deadlock_dir = second.string();
    ASSERT_TRUE(open_addons_record(paths_, there, env_));
    auto r = apply_config_mode(there, paths_, env_);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(listed(), (std::multiset<std::pair<std::string, bool>>{{v2, true}, {v1, false}}));
    ASSERT_TRUE(entry(v1));
    EXPECT_EQ(entry(v1)->replaced_by, entry(v2)->filename);
    EXPECT_EQ(mounted_in(second).count(v2), 1u);
    EXPECT_EQ(mounted_in(second).count(v1), 0u) << "never two versions in the game";
    EXPECT_TRUE(stash_is_listed());
  }
}

// The program placed v1 in one install; in another v2 took its place and v1 was deleted. Back in
// the first, where the player has copied v3 in beside the v1 the program left there, the apply
// takes v3 as the new version and lists v1 as an earlier one, switched off, whichever of the two
// it reads first: never v1 as a mod of its own in the game beside v3.
TEST_F(LastCopies, AVersionLeftInAnotherInstallStaysEarlierBesideANewOne) {
  const fs::path second = root() / "Library B/Deadlock";
  const std::string v1 = test::mod_version(73, 1), v2 = test::mod_version(73, 2), v3 = test::mod_version(73, 3);
  for (const char* v3_name : {"pak01_dir.vpk", "pak98_dir.vpk"}) {
    SCOPED_TRACE(v3_name);
    fs::remove_all(paths_.data_dir);
    fs::remove_all(second);
    fs::remove_all(addons());
    write_file(paths_.bridge_dir / "vt_live_bridge.vpk", test::sample_bridge_vpk());
    write_file(addons() / "pak40_dir.vpk", v1);
    apply(ConfigMode::Competitive);
    ConfigModeInput there = input(ConfigMode::Competitive);
    there.deadlock_dir = second.string();
    write_file(second / "game/citadel/gameinfo.gi", test::kGameinfo);
    write_file(second / "game/citadel/addons/pak40_dir.vpk", v2);
    ASSERT_TRUE(open_addons_record(paths_, there, env_));
    ASSERT_TRUE(apply_config_mode(there, paths_, env_));
    ASSERT_TRUE(entry(v1) && !entry(v1)->replaced_by.empty());
    ASSERT_TRUE(delete_mod(paths_, entry(v1)->id, there, env_));
    ASSERT_FALSE(entry(v1));

    write_file(addons() / v3_name, v3);
    ASSERT_TRUE(open_addons_record(paths_, input(ConfigMode::Competitive), env_));
    auto r = apply_config_mode(input(ConfigMode::Competitive), paths_, env_);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(listed(), (std::multiset<std::pair<std::string, bool>>{{v3, true}, {v2, false}, {v1, false}}));
    ASSERT_TRUE(entry(v1) && entry(v3));
    EXPECT_EQ(entry(v1)->replaced_by, entry(v3)->filename);
    EXPECT_EQ(mounted_in(deadlock()).count(v3), 1u);
    EXPECT_EQ(mounted_in(deadlock()).count(v1), 0u) << "never two versions in the game";
    EXPECT_TRUE(stash_is_listed());
  }
}

}  // namespace
}  // namespace vv
