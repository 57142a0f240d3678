// A game folder that lost its gameinfo.gi is refused with the way to get it back.
#include <gtest/gtest.h>

#include <filesystem>

#include "src/config_manager/config_modes.h"
#include "tests/support/records_test_util.h"

namespace vv {
namespace {

// Sets up a game folder without gameinfo.gi and checks that the refusal text and a real mode
// change agree word for word.
TEST(MissingGameinfo, TheRefusalSaysThatVerifyingTheGameFilesRestoresIt) {
  testkit::TempDir dir;
  const std::filesystem::path deadlock = dir.path() / "Deadlock";
  // With this archive game/citadel exists, so only gameinfo.gi is missing from it, not the whole
  // folder.
  testkit::write_file(deadlock / "game/citadel/pak01_dir.vpk", "the game's own archive");
  const std::string refusal =
      "The Deadlock folder " + deadlock.string() +
      " is missing game/citadel/gameinfo.gi, the file the game reads its search paths from: verify the game files in "
      "Steam (Library, right-click Deadlock, Properties, Installed Files, Verify integrity of game files) to restore "
      "it, then try again. Nothing was changed.";
  EXPECT_EQ(missing_game_refusal(deadlock), refusal);
  const ModManagerPaths paths = mod_manager_paths(dir.path() / "data");
  auto applied = apply_config_mode(ConfigModeInput{deadlock.string(), {}, {}, ConfigMode::Stats}, paths);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error(), refusal);
  // The test never creates the data folder, so finding it here would mean the apply wrote
  // something before refusing, against its own "Nothing was changed."
  EXPECT_FALSE(std::filesystem::exists(paths.data_dir));
}

}  // namespace
}  // namespace vv
