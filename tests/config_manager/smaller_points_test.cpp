// The smaller faults of the game folder as it is found: the player's graphics through a mod
// switch, a read-only gameinfo.gi, mods named as the player knows them, hostile and bomb pack
// archives and names no game file has, a mod whose bytes are not its checksums', an addons record
// the system cannot read.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "src/config_manager/config_modes.h"
#include "src/config_manager/mode_in_place.h"
#include "src/config_manager/mods_heal.h"
#include "src/config_manager/mods_manifest.h"
#include "tests/config_manager/mods_folder.h"
#include "tests/support/records_test_util.h"
#include "tests/support/vpk_fixture/vpk_fixture.h"
#include "tests/support/zip_test_kit.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using test::mod_bytes;
using test::ModsFolder;
using testkit::read_file;
using testkit::tree_of;
using testkit::write_file;

// The player set their graphics in the game (it wrote video.txt) under Competitive: a mod switch
// and an import leave them; an apply of Competitive puts the pack's back, the player's kept.
TEST_F(ModsFolder, ThePlayersGraphicsStayThroughAModSwitch) {
  write_file(addons() / "pak40_dir.vpk", mod_bytes(1));
  apply(ConfigMode::Competitive);
  ASSERT_EQ(read_file(game() / "cfg/video.txt"), "pack video");
  write_file(game() / "cfg/video.txt", "set in the game");
  toggle(id_of(mod_bytes(1)), false);
  EXPECT_EQ(read_file(game() / "cfg/video.txt"), "set in the game");
  write_file(root() / "picked/two.vpk", mod_bytes(2));
  import(root() / "picked/two.vpk");
  EXPECT_EQ(read_file(game() / "cfg/video.txt"), "set in the game");
  apply(ConfigMode::Competitive);
  EXPECT_EQ(read_file(game() / "cfg/video.txt"), "pack video");
  apply(ConfigMode::Default);
  EXPECT_EQ(read_file(game() / "cfg/video.txt"), "set in the game");
}

// A read-only gameinfo.gi is changed as the mode asks, stays read-only, and the text says so.
TEST_F(ModsFolder, AReadOnlyGameinfoIsSaid) {
  ::chmod((game() / "gameinfo.gi").c_str(), 0444);
  auto r = apply_config_mode(input(ConfigMode::Stats), paths_, env_);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->message.ends_with(" gameinfo.gi was read-only: it was changed all the same and is kept read-only."))
      << r->message;
  EXPECT_NE(read_file(game() / "gameinfo.gi").find("citadel/addons"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat((game() / "gameinfo.gi").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  auto again = apply_config_mode(input(ConfigMode::Stats), paths_, env_);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->message.find("read-only"), std::string::npos) << "nothing written, nothing said";
}

// What the window says of a mod of the preset gone from the addons folder, or replaced or
// deleted there by hand, names it as the player knows it.
TEST_F(ModsFolder, ModsAreNamedAsThePlayerKnowsThem) {
  write_file(addons() / "pak40_dir.vpk", mod_bytes(1));
  write_file(addons() / "pak41_dir.vpk", mod_bytes(2));
  apply(ConfigMode::Competitive);
  std::string slot_of_one, slot_of_two;
  for (const auto& e : fs::directory_iterator(addons())) {
    if (read_file(e.path()) == mod_bytes(1)) slot_of_one = e.path().filename().string();
    if (read_file(e.path()) == mod_bytes(2)) slot_of_two = e.path().filename().string();
  }
  fs::remove(addons() / slot_of_one);
  const AddonsRecord record = read_addons_record(paths_).value().value();
  const ModeInPlace check = check_mode_in_place(record.folder(deadlock()), deadlock(), &*record.mods);
  EXPECT_TRUE(check.why.starts_with(fmt::format("pak40_dir.vpk ({}) of the Competitive preset is no longer", slot_of_one)))
      << check.why;
  write_file(addons() / slot_of_two, mod_bytes(3));
  const std::string notice = game_folder_notice(paths_, input(ConfigMode::Competitive), env_);
  EXPECT_NE(notice.find(fmt::format("pak40_dir.vpk ({}) was deleted from the addons folder, so it is switched off.",
                                    slot_of_one)),
            std::string::npos)
      << notice;
  EXPECT_NE(notice.find(fmt::format("pak41_dir.vpk ({}) was replaced in the addons folder", slot_of_two)),
            std::string::npos)
      << notice;
}

// A hostile pack (names that differ between its two directories, a path outside game/citadel, a
// name shaped like the program's temporaries) and then Default: nothing of the pack is left in
// the game folder, and no staging folder anywhere.
TEST_F(ModsFolder, AHostilePackLeavesNothingBehind) {
  const auto before = tree_of(deadlock());
  ConfigModeInput in = input(ConfigMode::Competitive);
  in.trimcore_zip_path = (fs::path(VV_SOURCE_DIR) / "tests/fuzz/corpus/zip_extract" /
                          "8464b018067d1beca94fcbc1f547ab1189f31b90").string();
  ASSERT_TRUE(fs::exists(*in.trimcore_zip_path));
  (void)apply_config_mode(in, paths_, env_);
  in.mode = ConfigMode::Default;
  auto r = apply_config_mode(in, paths_, env_);
  ASSERT_TRUE(r) << r.error();
  auto after = tree_of(deadlock());
  EXPECT_EQ(after, before);
  for (const auto& e : fs::recursive_directory_iterator(root()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".staged")) << e.path();
}

// A pack entry whose name holds a control character (C0, DEL or C1) is never unpacked: the pack is
// refused, nothing changed. A file of the addons folder that is no addon the game loads
// ("readme.vpk") is the pack's other file: Default takes it out with the rest.
TEST_F(ModsFolder, PackEntriesOnlyOfNamesTheGameHas) {
  for (const std::string name : {"pak05\xC2\x85_dir.vpk", "pak05_dir\x7F.vpk", "notes\xC2\x9B.txt"}) {
    SCOPED_TRACE(testing::PrintToString(name));
    zip_test::write_zip(pack(), {{"game/citadel/addons/pak02_dir.vpk", "pack two"}, {"game/citadel/addons/" + name, "odd"}});
    const auto before = tree_of(deadlock());
    auto refused = apply_config_mode(input(ConfigMode::Competitive), paths_, env_);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with(pack().string() + " is no pack the program unpacks: ")) << refused.error();
    EXPECT_EQ(tree_of(deadlock()), before);
  }
  zip_test::write_zip(pack(), {{"game/citadel/addons/pak02_dir.vpk", "pack two"},
                               {"game/citadel/addons/readme.vpk", "read me"},
                               {"game/citadel/addons/pak09_000.vpk", "a part of no addon"}});
  const auto before = tree_of(deadlock());
  auto r = apply_config_mode(input(ConfigMode::Competitive), paths_, env_);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->message.starts_with("Applied Competitive (Trimcore-pack + 1 VPKs")) << r->message;
  EXPECT_EQ(read_file(addons() / "readme.vpk"), "read me");
  apply(ConfigMode::Default);
  EXPECT_EQ(tree_of(deadlock()), before);
}

// An entry of a pack or of the hit sounds that unpacks to more than a hundred times its packed
// bytes (a zip made to fill the disk) is never unpacked: the pack is refused, nothing changed;
// the hit sounds are left out, and the text says why.
TEST_F(ModsFolder, AZipBombIsNeverUnpacked) {
  const std::string zeros(size_t{64} << 20, '\0');
  const fs::path bomb = root() / "packs/bomb.zip";
  zip_test::write_zip(bomb, {{"game/citadel/addons/pak02_dir.vpk", zeros, true}});
  const auto before = tree_of(deadlock());
  ConfigModeInput in = input(ConfigMode::Competitive);
  in.trimcore_zip_path = bomb.string();
  auto refused = apply_config_mode(in, paths_, env_);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with(bomb.string() + " is no pack the program unpacks: "
                                          "game/citadel/addons/pak02_dir.vpk unpacks to 64 MB from "))
      << refused.error();
  EXPECT_TRUE(refused.error().ends_with("far more than any file packs into, so it is left out. Nothing was changed."))
      << refused.error();
  EXPECT_EQ(tree_of(deadlock()), before);

  fs::remove_all(root() / "home/Downloads/Trimcore");
  zip_test::write_zip(root() / "home/Downloads/Trimcore.zip", {{"game/citadel/optional-addons/pak10_dir.vpk", zeros, true}});
  auto r = apply_config_mode(input(ConfigMode::Competitive), paths_, env_);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->message.starts_with("Applied Competitive (Trimcore-pack + 3 VPKs; Trimcore.zip's hit sounds were not "
                                     "mounted: game/citadel/optional-addons/pak10_dir.vpk unpacks to 64 MB from "))
      << r->message;
  for (const auto& e : fs::directory_iterator(addons())) EXPECT_LT(fs::file_size(e.path()), size_t{1} << 20);
}

// A mod of the right size whose entries' bytes are zeros (a copy a crash cut) is listed but never
// mounted, the reason given; its good copy dropped in over it (a new version of the file) is.
TEST_F(ModsFolder, AModWhoseBytesAreNotItsChecksumsIsNotMounted) {
  test::VpkFixture f;
  f.entries.push_back(test::vpk_file("sounds/hit.vsnd_c", ""));
  f.entries.back().remainder = std::string(4096, 'h');
  const std::string good = test::write_vpk_fixture(f);
  std::string zeros = good;
  std::fill(zeros.end() - 4096, zeros.end(), '\0');
  write_file(addons() / "pak40_dir.vpk", zeros);
  auto r = apply_config_mode(input(ConfigMode::Competitive), paths_, env_);
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(test::in_addons(addons(), zeros));
  ASSERT_EQ(r->not_mounted.size(), 1u);
  EXPECT_EQ(r->not_mounted.begin()->second.kind, NotInGameKind::NotReadable) << r->not_mounted.begin()->second.why;
  EXPECT_NE(r->message.find("pak40_dir.vpk ("), std::string::npos) << r->message;

  write_file(addons() / "pak40_dir.vpk", good);
  apply(ConfigMode::Competitive);
  EXPECT_TRUE(test::in_addons(addons(), good));
}

// An addons record the system cannot read stops the config commands with its path, why and what
// to do; nothing is changed.
TEST_F(ModsFolder, AnUnreadableRecordIsNamedWithWhatToDo) {
  apply(ConfigMode::Stats);
  if (::geteuid() == 0) {
    // Root reads a file whatever its mode: a folder in its place reads as no file either.
    fs::remove(paths_.addons_record_path);
    fs::create_directories(paths_.addons_record_path);
  } else {
    ::chmod(paths_.addons_record_path.c_str(), 0);
  }
  const auto before = tree_of(deadlock());
  auto r = apply_config_mode(input(ConfigMode::Competitive), paths_, env_);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("The addons record " + paths_.addons_record_path.string() + " cannot be read ("))
      << r.error();
  EXPECT_NE(r.error().find("give your user access to it again"), std::string::npos) << r.error();
  EXPECT_TRUE(r.error().ends_with("Nothing was changed.")) << r.error();
  EXPECT_EQ(tree_of(deadlock()), before);
}

}  // namespace
}  // namespace vv
