// Links and case as players make them: a mod file that is a link to the player's library, an
// import of a link, an addons folder that is a link, cfg files kept as links or read-only, and an
// Addons folder copied from Windows.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include <fmt/format.h>

#include "src/config_manager/config_modes.h"
#include "src/config_manager/mode_in_place.h"
#include "src/config_manager/mods_manifest.h"
#include "src/config_manager/staged_files.h"
#include "tests/config_manager/mods_folder.h"
#include "tests/support/records_test_util.h"
#include "tests/support/vpk_fixture/vpk_fixture.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using test::mod_bytes;
using test::ModsFolder;
using testkit::read_file;
using testkit::write_file;

// The size, the time and the inode of a file: what any change to it shows.
std::tuple<uint64_t, int64_t, uint64_t> identity(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return {static_cast<uint64_t>(st.st_size), int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec,
          static_cast<uint64_t>(st.st_ino)};
}

// The links in a folder, each with where it points.
std::set<std::string> links_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_symlink()) out.insert(e.path().filename().string() + " -> " + fs::read_symlink(e.path()).string());
  return out;
}

// A mod file in the addons folder that is a link to the player's library: listed, kept as a link
// in the stash, mounted by Competitive as a link to the same file, taken out by STATS and
// Default as a link; the library's file is never moved or changed.
TEST_F(ModsFolder, ALinkedModIsMountedThroughItsLink) {
  const fs::path library = root() / "library/skin_dir.vpk";
  write_file(library, mod_bytes(7));
  const auto before = identity(library);
  fs::create_symlink(library, addons() / "pak40_dir.vpk");
  for (ConfigMode mode : {ConfigMode::Competitive, ConfigMode::Stats, ConfigMode::Competitive, ConfigMode::Default,
                          ConfigMode::Competitive}) {
    SCOPED_TRACE(static_cast<int>(mode));
    expect_state(mode, {mod_bytes(7)}, {}, apply(mode));
    const std::set<std::string> links = links_in(addons());
    if (mode == ConfigMode::Competitive) {
      ASSERT_EQ(links.size(), 1u);
      EXPECT_TRUE(links.begin()->ends_with(" -> " + library.string())) << *links.begin();
    } else {
      EXPECT_TRUE(links.empty());
    }
    EXPECT_EQ(links_in(paths_.stashed_vpks_dir), std::set<std::string>{"custom_pak40_dir.vpk -> " + library.string()});
    const auto record = read_addons_record(paths_).value().value();
    EXPECT_TRUE(check_mode_in_place(record.folder(deadlock()), deadlock()).in_place);
    EXPECT_EQ(identity(library), before);
    EXPECT_EQ(read_file(library), mod_bytes(7));
  }
  // Switched off and on: the same.
  toggle(id_of(mod_bytes(7)), false);
  EXPECT_TRUE(links_in(addons()).empty());
  toggle(id_of(mod_bytes(7)), true);
  EXPECT_EQ(links_in(addons()).size(), 1u);
  EXPECT_EQ(identity(library), before);
}

// A link written relative to the addons folder points at the same file from the stash and the
// slot: the mod stays on through every mode.
TEST_F(ModsFolder, ARelativeLinkKeepsItsModThroughEveryMode) {
  const fs::path library = root() / "library/skin_dir.vpk";
  write_file(library, mod_bytes(7));
  fs::create_symlink(fs::relative(library, addons()), addons() / "pak40_dir.vpk");
  for (ConfigMode mode : {ConfigMode::Stats, ConfigMode::Default, ConfigMode::Competitive, ConfigMode::Stats,
                          ConfigMode::Competitive}) {
    SCOPED_TRACE(static_cast<int>(mode));
    expect_state(mode, {mod_bytes(7)}, {}, apply(mode));
    EXPECT_EQ(links_in(paths_.stashed_vpks_dir), std::set<std::string>{"custom_pak40_dir.vpk -> " + library.string()});
    EXPECT_EQ(read_file(library), mod_bytes(7));
  }
}

// A link to nothing at a name the mode mounts stops the apply with what to do; the link stays.
TEST_F(ModsFolder, ALinkToNothingInTheWayIsNamed) {
  fs::create_symlink(root() / "unplugged/skin_dir.vpk", addons() / "pak02_dir.vpk");
  auto r = apply_config_mode(input(ConfigMode::Competitive), paths_, env_);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("pak02_dir.vpk in the addons folder is a link to " +
                                    (root() / "unplugged/skin_dir.vpk").string() + ", which cannot be read ("))
      << r.error();
  EXPECT_TRUE(r.error().ends_with("connect the drive it is on, or delete the link, then apply again. Nothing was "
                                  "changed."))
      << r.error();
  EXPECT_TRUE(fs::is_symlink(addons() / "pak02_dir.vpk"));
}

// An import of a link copies the file it points to; the link and its file stay as they were.
TEST_F(ModsFolder, ALinkedImportCopiesTheFileItPointsTo) {
  const fs::path library = root() / "library/hud.vpk";
  write_file(library, mod_bytes(8));
  fs::create_directories(root() / "picked");
  fs::create_symlink(library, root() / "picked/hud.vpk");
  const auto rows = import(root() / "picked/hud.vpk", ConfigMode::Stats);
  const auto mods = load_mods_manifest(paths_.mods_manifest_path).mods;
  ASSERT_EQ(mods.size(), 1u);
  const fs::path copy = paths_.stashed_vpks_dir / mods[0].filename;
  EXPECT_FALSE(fs::is_symlink(copy));
  EXPECT_EQ(read_file(copy), mod_bytes(8));
  EXPECT_TRUE(fs::is_symlink(root() / "picked/hud.vpk"));
  EXPECT_EQ(read_file(library), mod_bytes(8));
}

// An addons folder that is a link to a folder on the same disk is used as it is: the mods go in
// and out of the folder it points to, and the link stays. One to another disk, or to nothing, is
// refused with what to do, nothing changed.
TEST_F(ModsFolder, ALinkedAddonsFolderIsUsedAsItIs) {
  const fs::path real = root() / "elsewhere/addons";
  fs::remove_all(addons());
  fs::create_directories(real);
  write_file(real / "pak40_dir.vpk", mod_bytes(9));
  fs::create_directory_symlink(real, addons());
  for (ConfigMode mode : {ConfigMode::Competitive, ConfigMode::Default, ConfigMode::Stats, ConfigMode::Competitive}) {
    SCOPED_TRACE(static_cast<int>(mode));
    expect_state(mode, {mod_bytes(9)}, {}, apply(mode));
    EXPECT_TRUE(fs::is_symlink(addons()));
  }
  EXPECT_EQ(read_file(real / "pak02_dir.vpk"), "pack two");

  fs::remove(addons());
  fs::create_directory_symlink(root() / "unplugged", addons());
  auto gone = apply_config_mode(input(ConfigMode::Stats), paths_, env_);
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().starts_with("The addons folder " + addons().string() + " is a link to " +
                                       (root() / "unplugged").string() + ", which is no folder that can be opened"))
      << gone.error();

  const fs::path other = dir_.path() / "other-disk";
  fs::create_directories(other);
  if (::mount("tmpfs", other.c_str(), "tmpfs", 0, "size=1m") != 0) {
    std::printf("another disk cannot be made here (mounting a tmpfs needs root): that case is left out\n");
    return;
  }
  fs::remove(addons());
  fs::create_directory_symlink(other, addons());
  auto far = apply_config_mode(input(ConfigMode::Stats), paths_, env_);
  ::umount2(other.c_str(), MNT_DETACH);
  ASSERT_FALSE(far);
  EXPECT_NE(far.error().find("on another disk than the Deadlock folder"), std::string::npos) << far.error();
  EXPECT_TRUE(far.error().ends_with("Nothing was changed.")) << far.error();
}

// The permission bits of a file, links followed.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// cfg files as players keep them: autoexec.cfg a relative link to their dotfiles (through a second
// link), video.txt read-only so the game stops resetting it. Competitive writes the pack's bytes
// through the link (which stays, pointing where it did) and keeps the read-only mark; Default gives
// the player's bytes back the same way. Nothing is left beside the dotfile.
TEST_F(ModsFolder, CfgFilesKeptAsLinksOrReadOnlyStaySo) {
  const fs::path dotfile = root() / "home/dotfiles/deadlock/autoexec.cfg";
  write_file(dotfile, "bind F5 mine");
  fs::create_symlink("deadlock/autoexec.cfg", root() / "home/dotfiles/current.cfg");
  const fs::path link = game() / "cfg/autoexec.cfg";
  const fs::path to = fs::relative(root() / "home/dotfiles/current.cfg", link.parent_path());
  fs::create_symlink(to, link);
  ::chmod((game() / "cfg/video.txt").c_str(), 0444);
  for (ConfigMode mode : {ConfigMode::Competitive, ConfigMode::Stats, ConfigMode::Competitive, ConfigMode::Default}) {
    SCOPED_TRACE(static_cast<int>(mode));
    apply(mode);
    const bool pack = mode != ConfigMode::Default;  // STATS leaves the pack's cfg files
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), to);
    EXPECT_EQ(read_file(dotfile), pack ? "pack autoexec" : "bind F5 mine");
    EXPECT_EQ(read_file(game() / "cfg/video.txt"), pack ? "pack video" : "video");
    EXPECT_EQ(mode_of(game() / "cfg/video.txt"), 0444u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dotfile.parent_path()), fs::directory_iterator()), 1);
  }
}

// autoexec.cfg a link "d/../mine.cfg" through a folder link d: the game reads mine.cfg beside the
// folder d leads to, so Competitive writes the pack's bytes there and Default gives the player's
// back there; the player's other cfg/mine.cfg is never touched.
TEST_F(ModsFolder, ACfgLinkThroughAFolderLinkReachesTheFileTheGameReads) {
  const fs::path dotfiles = root() / "home/dotfiles";
  write_file(dotfiles / "mine.cfg", "bind F5 mine");
  fs::create_directories(dotfiles / "deadlock");
  fs::create_symlink(dotfiles / "deadlock", game() / "cfg/d");
  write_file(game() / "cfg/mine.cfg", "the player's other cfg");
  const fs::path link = game() / "cfg/autoexec.cfg";
  fs::create_symlink("d/../mine.cfg", link);
  ASSERT_EQ(read_file(link), "bind F5 mine") << "as the system reads it";
  for (ConfigMode mode : {ConfigMode::Competitive, ConfigMode::Default}) {
    SCOPED_TRACE(static_cast<int>(mode));
    apply(mode);
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "d/../mine.cfg");
    EXPECT_EQ(read_file(dotfiles / "mine.cfg"), mode == ConfigMode::Competitive ? "pack autoexec" : "bind F5 mine");
    EXPECT_EQ(read_file(game() / "cfg/mine.cfg"), "the player's other cfg");
  }
}

// A cfg link that leads nowhere (the dotfiles' drive not there) stops Competitive with the link
// named; nothing is changed, the link stays.
TEST_F(ModsFolder, ACfgLinkToNothingIsNamed) {
  fs::create_symlink(root() / "unplugged/autoexec.cfg", game() / "cfg/autoexec.cfg");
  const auto before = testkit::tree_of(deadlock());
  auto r = apply_config_mode(input(ConfigMode::Competitive), paths_, env_);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find((game() / "cfg/autoexec.cfg").string()), std::string::npos) << r.error();
  EXPECT_EQ(testkit::tree_of(deadlock()), before);
  EXPECT_TRUE(fs::is_symlink(game() / "cfg/autoexec.cfg"));
}

// A place through a link that fails at a later target, or a run killed after it, gives the file
// the link leads to its old bytes and mark back.
TEST(StagedFiles, AWriteThroughALinkIsPutBack) {
  testkit::TempDir dir;
  const fs::path root = dir.path() / "root", dotfile = dir.path() / "dotfiles/autoexec.cfg";
  write_file(dotfile, "mine");
  ::chmod(dotfile.c_str(), 0440);
  write_file(root / "cfg/later.txt", "old later");
  fs::create_symlink(dotfile, root / "cfg/autoexec.cfg");
  for (bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "failed");
    StagedFiles staged(root);
    staged.write_through_links("addons");
    ASSERT_TRUE(staged.add_bytes("cfg/autoexec.cfg", "the pack's"));
    ASSERT_TRUE(staged.add_bytes("cfg/later.txt", "new later"));
    const std::vector<StagedMove> moves = staged.planned_moves();
    if (!killed) {
      // A folder in the later file's place: its move fails after the link's.
      fs::remove(root / "cfg/later.txt");
      write_file(root / "cfg/later.txt/inside", "x");
      EXPECT_FALSE(staged.place());
      fs::remove_all(root / "cfg/later.txt");
      write_file(root / "cfg/later.txt", "old later");
    } else {
      ASSERT_TRUE(staged.place());
      ASSERT_EQ(read_file(dotfile), "the pack's");
      EXPECT_EQ(StagedFiles::roll_back(root, staged.staging(), {}, moves), std::vector<std::string>{});
    }
    EXPECT_TRUE(fs::is_symlink(root / "cfg/autoexec.cfg"));
    EXPECT_EQ(read_file(dotfile), "mine");
    EXPECT_EQ(mode_of(dotfile), 0440u);
  }
}

// A run killed after it placed a mod kept in the player's library (a link) over another mod's file
// at a slot: putting it back gives the slot its old file and never writes the library file the
// link leads to (a journal of an earlier version, which does not say, goes by the folder).
TEST(StagedFiles, ALinkPlacedOverAFileIsPutBackWithoutWritingThroughIt) {
  testkit::TempDir dir;
  const fs::path root = dir.path() / "root", library = dir.path() / "library/skin_dir.vpk";
  write_file(library, "the player's skin");
  write_file(root / "addons/pak08_dir.vpk", "another mod");
  for (bool earlier_journal : {false, true}) {
    SCOPED_TRACE(earlier_journal ? "a journal that does not say" : "the journal");
    StagedFiles staged(root);
    staged.write_through_links("addons");
    ASSERT_TRUE(staged.add_symlink("addons/pak08_dir.vpk", library.string()));
    std::vector<StagedMove> moves = staged.planned_moves();
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].through, false);
    if (earlier_journal) moves[0].through.reset();
    ASSERT_TRUE(staged.place());
    ASSERT_TRUE(fs::is_symlink(root / "addons/pak08_dir.vpk"));
    EXPECT_EQ(StagedFiles::roll_back(root, staged.staging(), {}, moves), std::vector<std::string>{});
    EXPECT_FALSE(fs::is_symlink(root / "addons/pak08_dir.vpk"));
    EXPECT_EQ(read_file(root / "addons/pak08_dir.vpk"), "another mod");
    EXPECT_EQ(read_file(library), "the player's skin");
  }
}

// An Addons folder copied from Windows is the addons folder: its mods are listed and mounted there,
// and no second addons folder is made beside it.
TEST_F(ModsFolder, AnAddonsFolderInAnotherCaseIsFound) {
  fs::remove_all(addons());
  const fs::path cased = game() / "Addons";
  write_file(cased / "pak40_dir.vpk", mod_bytes(10));
  auto rows = scan_addon_vpks(deadlock(), nullptr, {});
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].filename, "pak40_dir.vpk");
  for (ConfigMode mode : {ConfigMode::Competitive, ConfigMode::Stats, ConfigMode::Competitive}) {
    SCOPED_TRACE(static_cast<int>(mode));
    apply(mode);
    EXPECT_FALSE(fs::exists(game() / "addons"));
    std::multiset<std::string> in;
    for (const auto& e : fs::directory_iterator(cased)) in.insert(read_file(e.path()));
    EXPECT_EQ(in.count(mod_bytes(10)), mode == ConfigMode::Competitive ? 1u : 0u);
    EXPECT_EQ(in.count("pack two"), mode == ConfigMode::Competitive ? 1u : 0u);
  }
}

}  // namespace
}  // namespace vv
