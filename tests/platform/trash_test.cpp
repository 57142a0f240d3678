// Files go to the trash the desktop keeps: the home trash on its own file system, a top folder's
// trash on another, with an info file a file manager reads to put the file back.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>

#include "src/platform/trash.h"
#include "tests/support/files.h"
#include "tests/support/small_disk.h"

namespace vv::platform {
namespace {

namespace fs = std::filesystem;
using testkit::read_file;
using testkit::TempDir;
using testkit::write_file;

// The keys of an info file, as a file manager reads them.
void expect_info(const fs::path& info, const std::string& path) {
  const std::string text = read_file(info);
  EXPECT_TRUE(text.starts_with("[Trash Info]\n")) << text;
  EXPECT_NE(text.find("\nPath=" + path + "\n"), std::string::npos) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n"))) << text;
}

TEST(Trash, AFileOnTheHomeTrashsDiskGoesThereUnderANameOfItsOwn) {
  TempDir dir;
  FakeEnvironment env;
  env.set("XDG_DATA_HOME", (dir / "share").string());
  const fs::path trash = dir / "share/Trash";
  for (int n = 1; n <= 2; ++n) {
    write_file(dir / "data/stash/custom_Cool Hud%_dir.vpk", "copy " + std::to_string(n));
    auto moved = move_to_trash(dir / "data/stash/custom_Cool Hud%_dir.vpk", env);
    ASSERT_TRUE(moved) << moved.error().text;
    const std::string name = n == 1 ? "custom_Cool Hud%_dir.vpk" : "custom_Cool Hud%_dir.2.vpk";
    EXPECT_EQ(*moved, trash / "files" / name);
    EXPECT_EQ(read_file(*moved), "copy " + std::to_string(n));
    expect_info(trash / "info" / (name + ".trashinfo"),
                trash_info_path((dir / "data/stash").string()) + "/custom_Cool%20Hud%25_dir.vpk");
    EXPECT_FALSE(fs::exists(dir / "data/stash/custom_Cool Hud%_dir.vpk"));
  }
  // A link goes as a link; the file it points to stays.
  write_file(dir / "library/skin.vpk", "the player's file");
  fs::create_symlink(dir / "library/skin.vpk", dir / "data/stash/custom_skin.vpk");
  auto moved = move_to_trash(dir / "data/stash/custom_skin.vpk", env);
  ASSERT_TRUE(moved) << moved.error().text;
  EXPECT_TRUE(fs::is_symlink(*moved));
  EXPECT_EQ(read_file(dir / "library/skin.vpk"), "the player's file");
}

TEST(Trash, AFileOnAnotherDiskGoesToThatDisksTrashOrIsSaidToHaveNone) {
  TempDir dir;
  FakeEnvironment env;
  env.set("XDG_DATA_HOME", (dir / "share").string());
  testkit::SmallDisk disk(1 << 20);
  NEED_SMALL_DISK(disk);
  const std::string uid = std::to_string(::geteuid());

  write_file(disk / "stash/a_dir.vpk", "a");
  auto own = move_to_trash(disk / "stash/a_dir.vpk", env);
  ASSERT_TRUE(own) << own.error().text;
  EXPECT_EQ(*own, disk / (".Trash-" + uid) / "files/a_dir.vpk");
  expect_info(disk / (".Trash-" + uid) / "info/a_dir.vpk.trashinfo", "stash/a_dir.vpk");
  EXPECT_FALSE(fs::exists(dir / "share/Trash")) << "nothing crosses a disk";

  // The administrator's shared trash, sticky, is taken first; one without the sticky bit is not.
  fs::create_directory(disk / ".Trash");
  ::chmod((disk / ".Trash").c_str(), 01777);
  write_file(disk / "stash/b_dir.vpk", "b");
  auto shared = move_to_trash(disk / "stash/b_dir.vpk", env);
  ASSERT_TRUE(shared) << shared.error().text;
  EXPECT_EQ(*shared, disk / ".Trash" / uid / "files/b_dir.vpk");

  // No trash there: said, the file left where it is.
  ::chmod((disk / ".Trash").c_str(), 0777);
  fs::remove_all(disk / (".Trash-" + uid));
  write_file(disk / (".Trash-" + uid), "in the way");
  write_file(disk / "stash/c_dir.vpk", "c");
  auto none = move_to_trash(disk / "stash/c_dir.vpk", env);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, TrashError::Kind::NoTrash);
  EXPECT_EQ(none.error().folder, disk / "stash");
  EXPECT_EQ(read_file(disk / "stash/c_dir.vpk"), "c");
  EXPECT_FALSE(trash_for(disk / "stash/c_dir.vpk", env));
}

}  // namespace
}  // namespace vv::platform
