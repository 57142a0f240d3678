#include "src/ui/mods/quit_wait.h"

#include <gtest/gtest.h>

#include <chrono>

#include "src/ui/mods/mod_results.h"
#include "src/ui/settings/settings_action_run.h"
#include "tests/support/ports_kit.h"

namespace vv {
namespace {

using ui::QuitStep;
using namespace std::chrono_literals;

// A quit asked while a mod switch is outstanding keeps the window open until its answer, or
// until the wait's limit; a quit with nothing outstanding goes ahead.
TEST(QuitWait, WaitsForTheOutstandingAnswerAtMostTheLimit) {
  const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
  test::PortsKit kit;
  AppSettings settings;
  StatusLine line;

  ModsState idle;
  EXPECT_EQ(ui::quit_step(idle, false, t0), QuitStep::Nothing);
  EXPECT_EQ(ui::quit_step(idle, true, t0), QuitStep::Nothing);

  ModsState mods;
  mods.commands_outstanding = 1;
  EXPECT_EQ(ui::quit_step(mods, false, t0), QuitStep::Nothing);
  EXPECT_EQ(ui::quit_step(mods, true, t0), QuitStep::KeepOpen);
  EXPECT_EQ(ui::quit_step(mods, false, t0 + 1s), QuitStep::KeepOpen);  // the next frames ask no more
  EXPECT_EQ(ui::quit_step(mods, true, t0 + 2s), QuitStep::KeepOpen);
  FeaturePorts ports = kit.ports();
  backend_events::ModsChanged answer;
  (void)handle(mods, ports, settings, line, answer);
  EXPECT_EQ(mods.commands_outstanding, 0);
  EXPECT_EQ(ui::quit_step(mods, false, t0 + 3s), QuitStep::Close);

  ModsState stuck;
  stuck.commands_outstanding = 2;
  EXPECT_EQ(ui::quit_step(stuck, true, t0), QuitStep::KeepOpen);
  EXPECT_EQ(ui::quit_step(stuck, false, t0 + ui::kQuitWaitLimit - 1ms), QuitStep::KeepOpen);
  EXPECT_EQ(ui::quit_step(stuck, false, t0 + ui::kQuitWaitLimit), QuitStep::Close);
}

// Only a game-config command the backend took counts as outstanding: one sent to a backend that
// is gone is not waited for at the quit, and the window says it did not start.
TEST(QuitWait, CountsOnlyTheCommandsThatWereSent) {
  AppSettings settings;
  settings.deadlock_dir = "/games/Deadlock";
  SettingsState window;
  ModsState mods;
  auto [sender, receiver] = make_channel<BackendCommand>();
  const SettingsActionTargets targets{settings, window, mods, sender, [] {}};
  const SettingsAction actions[] = {SettingsAction::apply_config_mode(ConfigMode::Stats),
                                    SettingsAction::set_mod_enabled("user_a.vpk", false),
                                    SettingsAction::with_path(SettingsActionKind::ImportVpk, "/picked/b.vpk")};
  for (const SettingsAction& a : actions) EXPECT_TRUE(run_own_settings_action(targets, a));
  EXPECT_EQ(mods.commands_outstanding, 3);
  size_t queued = 0;
  while (receiver.try_recv()) ++queued;
  EXPECT_EQ(queued, 3u);

  { auto gone = std::move(receiver); }  // the backend has stopped
  ModsState after;
  const SettingsActionTargets stopped{settings, window, after, sender, [] {}};
  for (const SettingsAction& a : actions) EXPECT_TRUE(run_own_settings_action(stopped, a));
  EXPECT_EQ(after.commands_outstanding, 0);
  EXPECT_EQ(window.message.ok, 0);
  EXPECT_FALSE(window.message.text.empty());
  EXPECT_EQ(ui::quit_step(after, true, std::chrono::steady_clock::time_point{}), QuitStep::Nothing);
}

}  // namespace
}  // namespace vv
