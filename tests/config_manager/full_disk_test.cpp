// The game folder on a disk that is full: Competitive and Default say which disk and how much
// room the change needs and has, never a temporary file or a zip entry read, and change nothing;
// with room made they go through.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "src/config_manager/config_modes.h"
#include "src/core/text.h"
#include "src/platform/dirs.h"
#include "tests/support/records_test_util.h"
#include "tests/support/small_disk.h"
#include "tests/support/zip_test_kit.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using testkit::read_file;
using testkit::tree_of;
using testkit::write_file;

constexpr const char* kGameinfo =
    "\"GameInfo\"\n{\n\tFileSystem\n\t{\n\t\tSearchPaths\n\t\t{\n\t\t\tGame\t\t\t\tcitadel\n\t\t}\n\t}\n}\n";

// Bytes that do not pack smaller.
std::string noise(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

class FullGameDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!disk_.mounted()) return;
    env_.set("HOME", (dir_.path() / "home").string());
    write_file(deadlock() / "game/citadel/gameinfo.gi", kGameinfo);
    write_file(deadlock() / "game/citadel/cfg/video.txt", "video");
    fs::create_directories(deadlock() / "game/citadel/addons");
    zip_test::write_zip(pack(), {{"game/citadel/addons/pak02_dir.vpk", noise(300 << 10, 2)},
                                 {"game/citadel/addons/pak03_dir.vpk", noise(300 << 10, 3)},
                                 {"game/citadel/cfg/video.txt", "pack video"}});
  }
  fs::path deadlock() const { return disk_ / "Deadlock"; }
  fs::path pack() const { return dir_.path() / "packs/pack.zip"; }
  ConfigModeInput input(ConfigMode mode) const {
    return ConfigModeInput{deadlock().string(), pack().string(), std::nullopt, mode};
  }
  // Fills the disk to at most `leave` bytes free.
  void fill(uint64_t leave) {
    const auto free = platform::free_disk_bytes(disk_.path());
    ASSERT_TRUE(free);
    if (*free > leave) write_file(disk_ / "filler.bin", std::string(*free - leave, 'f'));
  }
  // A failure that names the disk of the Deadlock folder with the room, and no file of the
  // program's own making.
  void expect_full_disk_words(const std::string& error) const {
    EXPECT_NE(ascii_lower(error).find("the disk that holds " + ascii_lower(deadlock().string()) + " is full ("),
              std::string::npos)
        << error;
    EXPECT_NE(error.find(" needed there, "), std::string::npos) << error;
    EXPECT_NE(error.find(" free."), std::string::npos) << error;
    for (const char* own : {".tmp.", ".staged", "zip entry"}) EXPECT_EQ(error.find(own), std::string::npos) << error;
  }

  testkit::SmallDisk disk_{2 << 20};
  testkit::TempDir dir_;
  ModManagerPaths paths_ = mod_manager_paths(dir_.path() / "data");
  platform::FakeEnvironment env_;
};

TEST_F(FullGameDisk, CompetitiveNamesTheDiskAndTheRoom) {
  NEED_SMALL_DISK(disk_);
  fill(100 << 10);
  const auto before = tree_of(deadlock());
  auto r = apply_config_mode(input(ConfigMode::Competitive), paths_, env_);
  ASSERT_FALSE(r);
  expect_full_disk_words(r.error());
  EXPECT_EQ(tree_of(deadlock()), before);

  ASSERT_TRUE(disk_.grow(8 << 20));
  auto again = apply_config_mode(input(ConfigMode::Competitive), paths_, env_);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(read_file(deadlock() / "game/citadel/cfg/video.txt"), "pack video");
}

TEST_F(FullGameDisk, DefaultNamesTheDiskAndTheRoom) {
  NEED_SMALL_DISK(disk_);
  auto competitive = apply_config_mode(input(ConfigMode::Competitive), paths_, env_);
  ASSERT_TRUE(competitive) << competitive.error();
  fill(0);
  const auto before = tree_of(deadlock());
  auto r = apply_config_mode(input(ConfigMode::Default), paths_, env_);
  ASSERT_FALSE(r);
  expect_full_disk_words(r.error());
  EXPECT_EQ(tree_of(deadlock()), before);

  fs::remove(disk_ / "filler.bin");
  auto again = apply_config_mode(input(ConfigMode::Default), paths_, env_);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(read_file(deadlock() / "game/citadel/gameinfo.gi"), kGameinfo);
  EXPECT_EQ(read_file(deadlock() / "game/citadel/cfg/video.txt"), "video");
}

// A library drive mounted read-only (as one with errors is): every mode says the drive that holds
// the Deadlock folder is read-only, naming the folder, and changes nothing; once it is writable
// again the mode goes through.
TEST_F(FullGameDisk, AReadOnlyDriveIsSaidAsSuch) {
  NEED_SMALL_DISK(disk_);
  ASSERT_TRUE(apply_config_mode(input(ConfigMode::Competitive), paths_, env_));
  const auto before = testkit::tree_of(deadlock());
  ASSERT_TRUE(disk_.read_only(true, 8 << 20));
  for (ConfigMode mode : {ConfigMode::Default, ConfigMode::Stats, ConfigMode::Competitive}) {
    SCOPED_TRACE(static_cast<int>(mode));
    auto r = apply_config_mode(input(mode), paths_, env_);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("The drive that holds the Deadlock folder " + deadlock().string() +
                                      " is mounted read-only"))
        << r.error();
    EXPECT_NE(r.error().find("Nothing was changed."), std::string::npos) << r.error();
    EXPECT_EQ(testkit::tree_of(deadlock()), before);
  }
  ASSERT_TRUE(disk_.read_only(false, 8 << 20));
  EXPECT_TRUE(apply_config_mode(input(ConfigMode::Default), paths_, env_));
}

}  // namespace
}  // namespace vv
