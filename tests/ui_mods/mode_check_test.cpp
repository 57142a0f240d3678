#include "src/ui/mods/mode_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "src/config_manager/config_modes.h"
#include "src/config_manager/gameinfo_paths.h"
#include "tests/support/records_test_util.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using testkit::write_file;

// A look, as the frames make it: started (when due), its answer waited for and taken.
void look(ModsState& mods, const std::optional<fs::path>& deadlock, std::chrono::steady_clock::time_point now) {
  refresh_mode_check(mods, deadlock, now);
  ASSERT_TRUE(mods.mode_read.wait_for(std::chrono::minutes(1)));
  refresh_mode_check(mods, deadlock, now);
}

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

  look(mods, deadlock, t0);
  EXPECT_TRUE(mods.mode_check.in_place);
  write_file(deadlock / "game/citadel/gameinfo.gi", kGameinfo);  // Steam checks the files
  look(mods, deadlock, t0 + std::chrono::seconds(1));
  EXPECT_TRUE(mods.mode_check.in_place) << "not due yet";
  mods.commands_outstanding = 1;
  look(mods, deadlock, t0 + std::chrono::seconds(3));
  EXPECT_TRUE(mods.mode_check.in_place) << "a command under way";
  mods.commands_outstanding = 0;
  look(mods, deadlock, t0 + std::chrono::seconds(3));
  EXPECT_FALSE(mods.mode_check.in_place);
  EXPECT_FALSE(mods.mode_check.addons_loaded);

  write_file(deadlock / "game/citadel/gameinfo.gi", add_addons_search_path(kGameinfo).value());
  mods.managed_mods.push_back(ManagedMod{"user_a.vpk", "user_a.vpk", "a.vpk", true, false, false, 1});
  look(mods, deadlock, t0 + std::chrono::seconds(4));
  EXPECT_TRUE(mods.mode_check.in_place) << "the list changed: looked at once";
  look(mods, std::nullopt, t0 + std::chrono::seconds(4));
  EXPECT_EQ(mods.mode_check, ModeInPlace{}) << "no folder, nothing to say";
}

// A folder that stops answering holds the look, never the window: the call returns while the read
// is stuck, the last answer stays shown, no second look starts, and the answer lands once it comes.
// One read before a game-config command is dropped; a holder that goes with a look stuck returns.
TEST(ModeCheck, AFolderThatDoesNotAnswerHoldsOnlyTheLook) {
  auto gate = std::make_shared<std::promise<void>>();
  std::shared_future<void> opened = gate->get_future().share();
  auto reads = std::make_shared<std::atomic<int>>(0);
  ModsState mods;
  mods.mode_check.in_place = true;
  mods.mode_reader = [opened, reads](const ModManagerPaths&, const fs::path&) {
    ++*reads;
    opened.wait();
    return ModeInPlace{std::nullopt, false, true, "undone"};
  };
  const fs::path deadlock = "/games/Deadlock";
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);

  EXPECT_TRUE(refresh_mode_check(mods, deadlock, t0)) << "a look is out";
  EXPECT_TRUE(refresh_mode_check(mods, deadlock, t0 + std::chrono::seconds(3)));
  EXPECT_TRUE(refresh_mode_check(mods, fs::path("/games/Other"), t0 + std::chrono::seconds(3)));
  EXPECT_TRUE(mods.mode_check.in_place) << "the last answer is shown meanwhile";
  EXPECT_FALSE(mods.mode_read.overdue_once(t0 + std::chrono::seconds(4), kModeCheckSilence));
  EXPECT_TRUE(mods.mode_read.overdue_once(t0 + std::chrono::seconds(5), kModeCheckSilence));

  gate->set_value();
  ASSERT_TRUE(mods.mode_read.wait_for(std::chrono::minutes(1)));
  EXPECT_FALSE(refresh_mode_check(mods, deadlock, t0 + std::chrono::seconds(1))) << "taken; the next not due yet";
  EXPECT_FALSE(mods.mode_check.in_place) << "the answer landed";
  EXPECT_EQ(reads->load(), 1) << "one look while it was out";

  // Read before a command went out: dropped, and looked at again once the command answered.
  mods.mode_check.in_place = true;
  EXPECT_TRUE(refresh_mode_check(mods, deadlock, t0 + std::chrono::seconds(7)));
  ASSERT_TRUE(mods.mode_read.wait_for(std::chrono::minutes(1)));
  mods.commands_outstanding = 1;
  EXPECT_FALSE(refresh_mode_check(mods, deadlock, t0 + std::chrono::seconds(7)));
  EXPECT_TRUE(mods.mode_check.in_place);
  mods.commands_outstanding = 0;
  EXPECT_TRUE(refresh_mode_check(mods, deadlock, t0 + std::chrono::seconds(7))) << "at once, not a period later";

  auto held = std::make_shared<std::promise<void>>();
  {
    ModsState going;
    going.mode_reader = [h = held->get_future().share()](const ModManagerPaths&, const fs::path&) {
      h.wait();
      return ModeInPlace{};
    };
    EXPECT_TRUE(refresh_mode_check(going, deadlock, t0));
  }  // returns with its look stuck
  held->set_value();
}

}  // namespace
}  // namespace vv
