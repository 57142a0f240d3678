/*
 * Runs write_game_file against folders in a temporary directory and reads the results back from
 * disk. A write first copies the file it replaces into the folder install_backups_dir gives for
 * that install, then changes the target. The tests pin that order from both ends: the kept copy
 * survives later writes, and a copy that cannot be made stops the write.
 */
#include "src/config_manager/game_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "src/config_manager/install_backups.h"
#include "tests/support/records_test_util.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using testkit::write_file;
using testkit::read_file;
using testkit::TempDir;

// Once per install: a second library's file is kept in its own folder, not over the first's.
TEST(GameFiles, KeepsTheFirstReplacedVersionOncePerInstall) {
  TempDir dir;
  const ModManagerPaths paths = mod_manager_paths(dir.path() / "data");
  for (const char* install : {"Deadlock", "other library/Deadlock"}) {
    SCOPED_TRACE(install);
    const fs::path deadlock = dir.path() / install;
    const fs::path target = deadlock / "game" / "citadel" / "addons" / "pak09_dir.vpk";
    // The backup path leaves out citadel: game/citadel/addons/pak09_dir.vpk is kept as
    // game/addons/pak09_dir.vpk.
    const fs::path backup = install_backups_dir(paths, deadlock) / "game" / "addons" / "pak09_dir.vpk";
    write_file(target, std::string("first of ") + install);
    ASSERT_TRUE(write_game_file(paths, deadlock, target, "second"));
    // A backup taken on every write would now hold "second" instead of the first content.
    ASSERT_TRUE(write_game_file(paths, deadlock, target, "third"));
    EXPECT_EQ(read_file(target), "third");
    EXPECT_EQ(read_file(backup), std::string("first of ") + install);

    // Nothing stood at this path before the write, so there is no earlier version to keep.
    const fs::path fresh = deadlock / "game" / "citadel" / "cfg" / "new.cfg";
    ASSERT_TRUE(write_game_file(paths, deadlock, fresh, "x"));
    EXPECT_FALSE(fs::exists(install_backups_dir(paths, deadlock) / "game" / "cfg" / "new.cfg"));
  }
  EXPECT_EQ(install_backups_dir(paths, dir.path() / "Deadlock"), install_backups_dir(paths, dir.path() / "Deadlock/"))
      << "one folder, however it is written, is one install";
}

TEST(GameFiles, AFailedBackupLeavesTheTargetUntouched) {
  TempDir dir;
  const ModManagerPaths paths = mod_manager_paths(dir.path() / "data");
  const fs::path deadlock = dir.path() / "Deadlock";
  const fs::path target = deadlock / "game" / "citadel" / "gameinfo.gi";
  write_file(target, "stock");
  // A plain file named game blocks creating the folder of that name, so the backup fails without
  // relying on permissions.
  write_file(install_backups_dir(paths, deadlock) / "game", "a file where the folder should be");
  auto r = write_game_file(paths, deadlock, target, "changed");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Failed backing up ")) << r.error();
  EXPECT_EQ(read_file(target), "stock");
}

TEST(GameFiles, RefusesTargetsOutsideTheGameFolder) {
  TempDir dir;
  const ModManagerPaths paths = mod_manager_paths(dir.path() / "data");
  const fs::path deadlock = dir.path() / "Deadlock";
  // The first target begins with game/citadel as text but resolves to game/x.txt, so comparing
  // prefixes alone would let it through; the last is the folder itself.
  for (const fs::path& target : {deadlock / "game" / "citadel" / ".." / "x.txt", dir.path() / "elsewhere.txt",
                                 deadlock / "game" / "citadel"}) {
    auto r = write_game_file(paths, deadlock, target, "x");
    ASSERT_FALSE(r) << target;
    EXPECT_TRUE(r.error().starts_with("Refusing to write outside game/citadel: ")) << r.error();
  }
  EXPECT_FALSE(fs::exists(dir.path() / "elsewhere.txt"));
}

}  // namespace
}  // namespace vv
