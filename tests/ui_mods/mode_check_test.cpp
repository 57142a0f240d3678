#include "src/ui/mods/mode_check.h"

#include <gtest/gtest.h>

#include "src/config_manager/config_modes.h"
#include "src/config_manager/gameinfo_paths.h"
#include "tests/support/records_test_util.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using testkit::write_file;

constexpr const char* kGameinfo =
    "\"GameInfo\"\n{\n\tFileSystem\n\t{\n\t\tSearchPaths\n\t\t{\n\t\t\tGame\t\t\t\tcitadel\n\t\t}\n\t}\n}\n";

// The window looks again every two seconds, and at once when the folder, its mode or the list
// changed; not while a command is under way.
TEST(ModeCheck, LooksAgainWhenDueOrWhenWhatItKnowsChanged) {
  testkit::TempDir dir;
  const fs::path deadlock = dir.path() / "Deadlock";
  write_file(deadlock / "game/citadel/gameinfo.gi", kGameinfo);
  ModsState mods;
  mods.paths = mod_manager_paths(dir.path() / "data");
  ASSERT_TRUE(apply_config_mode(ConfigModeInput{deadlock.string(), {}, {}, ConfigMode::Stats}, mods.paths));
  mods.folder_mode = ConfigMode::Stats;
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);

  refresh_mode_check(mods, deadlock, t0);
  EXPECT_TRUE(mods.mode_check.in_place);
  write_file(deadlock / "game/citadel/gameinfo.gi", kGameinfo);  // Steam checks the files
  refresh_mode_check(mods, deadlock, t0 + std::chrono::seconds(1));
  EXPECT_TRUE(mods.mode_check.in_place) << "not due yet";
  mods.commands_outstanding = 1;
  refresh_mode_check(mods, deadlock, t0 + std::chrono::seconds(3));
  EXPECT_TRUE(mods.mode_check.in_place) << "a command under way";
  mods.commands_outstanding = 0;
  refresh_mode_check(mods, deadlock, t0 + std::chrono::seconds(3));
  EXPECT_FALSE(mods.mode_check.in_place);
  EXPECT_FALSE(mods.mode_check.addons_loaded);

  write_file(deadlock / "game/citadel/gameinfo.gi", add_addons_search_path(kGameinfo).value());
  mods.managed_mods.push_back(ManagedMod{"user_a.vpk", "user_a.vpk", "a.vpk", true, false, false, 1});
  refresh_mode_check(mods, deadlock, t0 + std::chrono::seconds(4));
  EXPECT_TRUE(mods.mode_check.in_place) << "the list changed: looked at once";
  refresh_mode_check(mods, std::nullopt, t0 + std::chrono::seconds(4));
  EXPECT_EQ(mods.mode_check, ModeInPlace{}) << "no folder, nothing to say";
}

}  // namespace
}  // namespace vv
