// The window's part of the hideout tab's actions: what reaches the replays, the live match and
// the Settings window.
#include <gtest/gtest.h>

#include <chrono>

#include "src/main/hideout_tab.h"
#include "tests/support/shell_fixture.h"

namespace vv {
namespace {

using namespace std::chrono_literals;
namespace act = history_tab_actions;

// The actions run one after another on the same state, so each check also sees what the earlier
// ones left behind.
TEST(HideoutTabWindow, SyncAllLobbyBoardSettingsAndDownload) {
  test::ClockedShellFixture f;
  test::RecordingLauncher launcher;
  const auto now = std::chrono::steady_clock::time_point{} + 5000s;
  // An old error for match 3, so that the empty map below shows that SyncAll cleared it.
  f.state.replays.view.download_errors[3] = "gone";
  run_history_tab_action(f.state, act::SyncAll{}, now, launcher);
  EXPECT_TRUE(f.state.replays.view.download_errors.empty());
  EXPECT_TRUE(f.state.replays.view.library_scanned);

  run_history_tab_action(f.state, act::OpenLobbyBoardEarly{}, now, launcher);
  EXPECT_TRUE(f.state.live_match.follow_live_match);
  EXPECT_TRUE(f.state.hideout.showcase.showcase_suspended);
  run_history_tab_action(f.state, act::OpenSettings{}, now, launcher);
  EXPECT_TRUE(f.state.settings_window.open);
  run_history_tab_action(f.state, act::DownloadReplay{77}, now, launcher);
  // Picks out the commands of one type, so anything else the earlier actions queued does not
  // disturb the count. The match ID must arrive unchanged.
  auto sent = f.commands_of<commands::DownloadReplay>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].match_id, 77u);
}

}  // namespace
}  // namespace vv
