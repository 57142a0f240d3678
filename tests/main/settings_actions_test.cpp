#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "src/ui/shell/shell_logic.h"


#include <filesystem>
#include <fstream>
#include <sstream>

#include "src/backend/command_dispatch.h"
#include "src/backend/default_services.h"
#include "src/main/result_pump.h"
#include "src/main/settings_view.h"
#include "src/platform/firewall/fake_firewall.h"
#include "src/server_blocker/sdr_pops.h"
#include "tests/support/files.h"
#include "tests/support/settings_writes.h"
#include "tests/support/shell_fixture.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using K = SettingsActionKind;
using test::SettingsWrites;

using test::RecordingLauncher;

class SettingsActions : public ::testing::Test, public test::ShellFixture {
 protected:
  SettingsActions() {
    state.data_dir = data;
    ports.gui = &gui;
    ports.launcher = &launcher;
    ports.env = &env;
  }

  void run(std::vector<SettingsAction> actions) {
    state.settings_window.actions = std::move(actions);
    run_settings_actions(state, ports);
    // A chosen folder's look that a loaded machine did not answer in the frame lands in a later one.
    ASSERT_TRUE(state.settings_window.deadlock_dir_look.wait_for(std::chrono::minutes(1)));
    ASSERT_TRUE(state.settings_window.folder_opening.wait_for(std::chrono::minutes(1)));
    land_settings_looks(state, ports);
  }
  AppSettings saved() const { return load_settings(data); }
  // A folder that holds a Deadlock install.
  fs::path game_dir() const {
    const fs::path dir = data / "Deadlock";
    fs::create_directories(dir / "game" / "citadel");
    std::ofstream(dir / "game" / "citadel" / "gameinfo.gi") << "\"GameInfo\" {}\n";
    return dir;
  }
  std::vector<uint8_t> kinds() {
    std::vector<uint8_t> out;
    for (const auto& c : commands()) out.push_back(c.kind());
    return out;
  }

  testkit::TempDir tmp{"vv-settings-actions-"};
  fs::path data = tmp.path();
  RecordingLauncher launcher;
  SettingsPorts ports;
};

TEST_F(SettingsActions, RunInQueueOrderSoTheSecondSeesTheFirst) {
  const fs::path game = game_dir();
  run({SettingsAction::with_path(K::SetDeadlockDir, game), SettingsAction::apply_config_mode(ConfigMode::Competitive)});
  EXPECT_TRUE(state.settings_window.actions.empty());
  auto cmds = commands();
  // The hideout's stage is asked for from the new folder, whatever else the change does.
  const auto stage = std::find_if(cmds.begin(), cmds.end(), [](const BackendCommand& c) {
    return c.get_if<commands::ExtractShowcaseMap>() != nullptr;
  });
  ASSERT_NE(stage, cmds.end());
  EXPECT_EQ(stage->get_if<commands::ExtractShowcaseMap>()->deadlock_dir, game);
  cmds.erase(stage);
  ASSERT_EQ(cmds.size(), 2u);
  ASSERT_NE(cmds[0].get_if<commands::ScanConsoleLog>(), nullptr);
  EXPECT_EQ(cmds[0].get_if<commands::ScanConsoleLog>()->console_log_path, game / "game/citadel/console.log");
  const auto* apply = cmds[1].get_if<commands::ApplyConfigMode>();
  ASSERT_NE(apply, nullptr);
  EXPECT_EQ(apply->config.deadlock_dir, game.string());
  EXPECT_EQ(apply->config.mode, ConfigMode::Competitive);
  EXPECT_EQ(saved().deadlock_dir, game.string());
}

// A folder that is not there, a file, or a folder without the game is refused: not saved,
// nothing scanned, and the reason shown beside the field until a real install is given.
TEST_F(SettingsActions, AGameFolderWithoutDeadlockIsRefused) {
  const fs::path file = data / "notes.txt";
  std::ofstream(file) << "x";
  fs::create_directories(data / "Empty");
  const struct Case {
    fs::path dir;
    std::string message;
  } cases[] = {
      {"/nonexistent/路", "Not saved: there is no folder /nonexistent/路."},
      {file, "Not saved: " + file.string() + " is a file, not a folder."},
      {data / "Empty", "Not saved: " + (data / "Empty").string() + " holds no Deadlock install (no game/citadel/gameinfo.gi)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir.string());
    run({SettingsAction::with_path(K::SetDeadlockDir, c.dir)});
    ASSERT_TRUE(state.settings_window.deadlock_dir_refusal);
    EXPECT_TRUE(state.settings_window.deadlock_dir_refusal->starts_with(c.message))
        << *state.settings_window.deadlock_dir_refusal;
    EXPECT_NE(state.settings_window.deadlock_dir_refusal->find("steamapps/common/Deadlock"), std::string::npos);
    EXPECT_FALSE(state.settings.deadlock_dir);
    EXPECT_FALSE(saved().deadlock_dir);
    EXPECT_TRUE(commands().empty());
  }
  run({SettingsAction::with_path(K::SetDeadlockDir, game_dir())});
  EXPECT_FALSE(state.settings_window.deadlock_dir_refusal);
  EXPECT_EQ(saved().deadlock_dir, game_dir().string());
}

// A folder on a drive that stopped answering (its look held, as the kernel holds every stat and
// listing of such a drive) holds only the look: the choice returns, the field says the folder does
// not answer, the folder in use stays, and the look lands in a later frame once it answers. A
// folder chosen meanwhile is taken, and the look left behind is let go.
TEST_F(SettingsActions, AGameFolderThatDoesNotAnswerHoldsOnlyItsLook) {
  const fs::path game = game_dir();
  const fs::path hung = data / "mnt" / "Deadlock";
  fs::create_directories(hung / "game" / "citadel");
  std::ofstream(hung / "game" / "citadel" / "gameinfo.gi") << "\"GameInfo\" {}\n";
  for (const bool another_meanwhile : {false, true}) {
    SCOPED_TRACE(another_meanwhile ? "another folder chosen meanwhile" : "the folder answers");
    auto gate = std::make_shared<std::promise<void>>();
    state.settings_window.deadlock_dir_reader = [opened = gate->get_future().share(), hung](
                                                    const fs::path& dir, const ModManagerPaths& paths) {
      if (dir == hung) opened.wait();
      return read_game_folder_look(dir, paths);
    };
    const auto choose = [&](const fs::path& dir) {
      state.settings_window.actions = {SettingsAction::with_path(K::SetDeadlockDir, dir)};
      auto chosen = std::async(std::launch::async, [&] { run_settings_actions(state, ports); });
      const bool returned = chosen.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
      if (!returned) gate->set_value();  // the test ends, failed
      return returned;
    };
    state.settings.deadlock_dir.reset();
    commands();
    ASSERT_TRUE(choose(hung)) << "the window never waits for the folder";
    ASSERT_TRUE(state.settings_window.deadlock_dir_refusal);
    EXPECT_NE(state.settings_window.deadlock_dir_refusal->find("not answering"), std::string::npos)
        << *state.settings_window.deadlock_dir_refusal;
    EXPECT_NE(state.settings_window.deadlock_dir_refusal->find(hung.string()), std::string::npos);
    land_deadlock_dir_choice(state, ports);  // a frame while it is out
    EXPECT_FALSE(state.settings.deadlock_dir);
    EXPECT_TRUE(commands().empty());
    if (another_meanwhile) {
      ASSERT_TRUE(choose(game));
      EXPECT_EQ(state.settings.deadlock_dir, game.string());
      gate->set_value();
      land_deadlock_dir_choice(state, ports);
      EXPECT_EQ(state.settings.deadlock_dir, game.string()) << "the look left behind was let go";
      continue;
    }
    gate->set_value();
    ASSERT_TRUE(state.settings_window.deadlock_dir_look.wait_for(std::chrono::minutes(1)));
    land_deadlock_dir_choice(state, ports);
    EXPECT_EQ(state.settings.deadlock_dir, hung.string());
    EXPECT_FALSE(state.settings_window.deadlock_dir_refusal);
    EXPECT_EQ(saved().deadlock_dir, hung.string());
    EXPECT_EQ(commands_of<commands::ScanConsoleLog>().size(), 1u);
  }
}

// One click of "Apply": one command carrying the whole config input, and settings.json
// written once, when the applied mode comes back.
TEST_F(SettingsActions, ApplyConfigModeSendsOneCommandAndWritesOnce) {
  state.settings.deadlock_dir = "/games/Deadlock";
  state.settings.trimcore_zip_path = "/dl/pack.zip";
  SettingsWrites writes;
  run({SettingsAction::apply_config_mode(ConfigMode::Competitive)});
  const auto applies = commands_of<commands::ApplyConfigMode>();
  ASSERT_EQ(applies.size(), 1u);
  EXPECT_EQ(applies[0].config.deadlock_dir, "/games/Deadlock");
  EXPECT_EQ(applies[0].config.trimcore_zip_path, "/dl/pack.zip");
  EXPECT_EQ(applies[0].config.mode, ConfigMode::Competitive);
  EXPECT_EQ(writes.count, 0) << "nothing changed yet";

  (void)inputs.event_sender.send(BackendEvent(backend_events::ConfigApplied{ConfigMode::Competitive, {}, "Applied"}));
  apply_backend_results(state, gui, env);
  EXPECT_EQ(writes.count, 1);
  EXPECT_EQ(saved().active_config_mode, ConfigMode::Competitive);
  EXPECT_TRUE(commands().empty());
}

// Each click of the Server Blocker page: one command, the settings written once. The primary
// button asks for rights, an edit does not, "Clear All Rules" sends the settings with the
// blocker off, "Refresh Valve IPs" writes nothing.
TEST_F(SettingsActions, ServerBlockerRequestsSendOneCommandAndWriteOnce) {
  state.settings.server_blocker.enabled = true;
  state.settings.server_blocker.blocked_pops = {"sgp"};
  ServerBlockerSettings edited = state.settings.server_blocker;
  edited.schedule_enabled = false;
  struct Case {
    const char* name;
    BlockerRequest request;
    int writes;
  } cases[] = {
      {"primary button", sync_now_request(state.settings.server_blocker), 1},
      {"an edit", settings_changed_request(edited), 1},
      {"Clear All Rules", clear_rules_request(edited), 1},
      {"Refresh Valve IPs", commands::FetchSdrConfig{}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsWrites writes;
    state.server_blocker.requests = {c.request};
    run({});
    EXPECT_TRUE(state.server_blocker.requests.empty());
    EXPECT_EQ(writes.count, c.writes);
    const auto cmds = commands();
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].kind(), std::visit([](const auto& r) { return std::decay_t<decltype(r)>::kKind; }, c.request));
  }
  const AppSettings on_disk = saved();
  EXPECT_FALSE(on_disk.server_blocker.enabled);
  EXPECT_FALSE(on_disk.server_blocker.schedule_enabled);
  EXPECT_EQ(on_disk.server_blocker.blocked_pops, std::vector<std::string>{"sgp"});
  EXPECT_EQ(state.settings.server_blocker, on_disk.server_blocker);
}

// The primary button's request carried through to a backend on a fake firewall: one command,
// one firewall sync, one status.
TEST_F(SettingsActions, ThePrimaryButtonRunsTheFirewallOnce) {
  state.settings.server_blocker.enabled = true;
  state.settings.server_blocker.schedule_enabled = false;
  state.settings.server_blocker.blocked_pops = {"gum"};
  state.server_blocker.requests = {sync_now_request(state.settings.server_blocker)};
  run({});
  std::vector<BackendCommand> sent = commands();
  ASSERT_EQ(sent.size(), 1u);

  BackendChannels backend = create_backend_channels();
  BackendRuntime runtime;
  const BackendServices services = default_backend_services();
  ManualServiceClock clock;
  ServiceContext ctx{backend.inputs, runtime, services, clock, BackendShared{}, LoopState()};
  ctx.shared.sdr_pops = std::make_shared<Guarded<std::vector<SdrPopInfo>>>(builtin_sdr_pops());
  ctx.shared.sdr_pops_source = std::make_shared<Guarded<std::string>>("Built-in Fallback");
  auto firewall = std::make_shared<platform::FakeFirewall>();
  auto control = std::make_shared<ServerBlockControl>();
  control->firewall = firewall;
  control->local_minute = [] { return uint16_t{600}; };
  ctx.shared.server_block_control = control;
  for (BackendCommand& c : sent) BackendRuntime::block_on(handle_command(ctx, std::move(c)));

  int statuses = 0;
  while (auto e = backend.link.event_receiver.recv_until(std::chrono::steady_clock::now() +
                                                         std::chrono::milliseconds(statuses ? 200 : 5000)))
    if (e->get_if<backend_events::ServerBlockStatus>()) ++statuses;
  runtime.shutdown();
  EXPECT_EQ(statuses, 1);
  // One sync: the rules read, both removed, both added, read again.
  EXPECT_EQ(firewall->operations(), 6u);
  EXPECT_TRUE(firewall->rule(platform::FirewallDirection::Out));
}

TEST_F(SettingsActions, SelectAccount) {
  state.steam_accounts = {{"ann", "Ann", 76561198000000001ull, 0, 39734273, false}};
  state.tools.s2v_cli_location = fs::path("/opt/s2v/cli");
  struct Case {
    uint64_t steam_id;
    const char* name;  // null: outside the individual range, nothing follows
    uint32_t account;
  } cases[] = {
      {76561198000000001ull, "Ann", 39734273},
      {76561197960265728ull + 77, "Player 77", 77},
      {76561197960265728ull, nullptr, 0},
      {76561202255233024ull, nullptr, 0},
      {5, nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.steam_id);
    state.account_id = 1;
    state.history.profile_loading = false;
    state.hideout.hideout_hero = 3;
    state.hideout.match_items[9] = {1};
    state.hideout.requested_history_rows = {9};
    state.hideout.history_revision = 41;
    run({SettingsAction::select_account(c.steam_id)});
    EXPECT_EQ(state.settings.selected_steam_id_64, c.steam_id);
    EXPECT_EQ(saved().selected_steam_id_64, c.steam_id);
    auto cmds = commands();
    if (!c.name) {
      EXPECT_TRUE(cmds.empty());
      EXPECT_EQ(state.account_id, 1u);
      EXPECT_EQ(state.hideout.history_revision, 41u);
      continue;
    }
    EXPECT_EQ(state.account_id, c.account);
    EXPECT_EQ(state.history.profile.persona_name, c.name);
    EXPECT_TRUE(state.history.profile_loading);
    EXPECT_FALSE(state.hideout.hideout_hero);
    EXPECT_TRUE(state.hideout.match_items.empty());
    EXPECT_TRUE(state.hideout.requested_history_rows.empty());
    EXPECT_EQ(state.hideout.history_revision, 42u);
    ASSERT_EQ(cmds.size(), 2u);
    const auto* fetch = cmds[0].get_if<commands::FetchProfile>();
    ASSERT_NE(fetch, nullptr);
    EXPECT_EQ(fetch->player_name, c.name);
    EXPECT_EQ(fetch->account_id, c.account);
    const auto* builds = cmds[1].get_if<commands::LoadBuilds>();
    ASSERT_NE(builds, nullptr);
    EXPECT_EQ(builds->account_id, c.account);
    EXPECT_EQ(builds->s2v_cli_path, fs::path("/opt/s2v/cli"));
  }
}

// Several Steam profiles: the first-run band asks for one until the player has chosen; the end of
// the band is kept with the settings, so it stays gone at the next start. Without the game folder
// the band still asks for that, and goes once it is set.
TEST_F(SettingsActions, ChoosingAProfileEndsTheProfilesBand) {
  state.steam_accounts = {{"ann", "Ann", 76561198000000001ull, 0, 39734273, false},
                          {"bob", "Bob", 76561198000000002ull, 0, 39734274, false}};
  state.settings.selected_steam_id_64 = 76561198000000001ull;  // the first one, picked at start
  auto band = [&](const AppSettings& s) {
    return ui::profile_prompt(s.onboarding_dismissed, false, s.deadlock_dir.has_value(), state.steam_accounts.size(),
                              s.selected_steam_id_64.has_value());
  };
  EXPECT_EQ(band(state.settings), ui::ProfilePrompt::Shown);
  run({SettingsAction::select_account(76561198000000002ull)});
  EXPECT_EQ(band(state.settings), ui::ProfilePrompt::Shown) << "the game folder is still to be found";
  run({SettingsAction::with_path(K::SetDeadlockDir, game_dir())});
  EXPECT_EQ(band(state.settings), ui::ProfilePrompt::Hidden);
  EXPECT_EQ(band(saved()), ui::ProfilePrompt::Hidden) << "the next start";

  // With the folder known from the start, the choice alone ends it.
  state.shell.profile_chosen = false;
  state.settings.onboarding_dismissed = false;
  EXPECT_EQ(band(state.settings), ui::ProfilePrompt::Shown);
  run({SettingsAction::select_account(76561198000000001ull)});
  EXPECT_EQ(band(state.settings), ui::ProfilePrompt::Hidden);
  EXPECT_EQ(band(saved()), ui::ProfilePrompt::Hidden) << "the next start";
}

TEST_F(SettingsActions, NewDeadlockFolderAsksForFailedImagesAgain) {
  const std::string url = "https://api.deadlock-api.com/avatars/7.png";
  state.history.profile.account_id = 7;
  state.history.profile.avatar_url = url;
  state.images.failed_images = {"avatar_7"};
  run({SettingsAction::plain(K::SaveSettings)});
  EXPECT_TRUE(commands_of<commands::DownloadImage>().empty());

  run({SettingsAction::with_path(K::SetDeadlockDir, game_dir())});
  const auto downloads = commands_of<commands::DownloadImage>();
  ASSERT_EQ(downloads.size(), 1u);
  EXPECT_EQ(downloads[0].texture_key, "avatar_7");
  EXPECT_EQ(downloads[0].url, url);
  EXPECT_TRUE(state.images.pending_images.contains("avatar_7"));
}

TEST_F(SettingsActions, CopyDiagnosticsCarriesOnlyFlagsAndCounts) {
  state.mods.folder_mode = ConfigMode::Competitive;  // the folder's own mode is what it reports
  state.settings.deadlock_dir = "/home/someone/Deadlock";
  state.steam_accounts = {{"ann", "Ann", 76561198000000001ull, 0, 39734273, false}};
  state.mods.bridge_ready = true;
  state.replays.view.library_entries.resize(3);
  run({SettingsAction::plain(K::CopyDiagnostics)});
  EXPECT_EQ(gui.clipboard,
            "Veltrane Vada v0.1.0\nOS: linux\nDeadlock Configured: true\nSteam Accounts Detected: 1\nBridge Ready: "
            "true\nSource2Viewer-CLI Ready: false\nConfig Mode: COMPETITIVE\nLoaded Replay Count: 3");
  EXPECT_EQ(state.settings_window.message, (AppState::StatusLine{1, "Copied sanitized diagnostics to clipboard."}));
}

// A folder that does not open is said so under its button with the folder's path to copy, until
// one opens.
TEST_F(SettingsActions, AFolderThatDoesNotOpenIsSaidSoWithItsPath) {
  launcher.fail_next = true;
  testing::internal::CaptureStderr();
  run({SettingsAction::plain(K::OpenDataFolder), SettingsAction::plain(K::SaveSettings)});
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no handler"), std::string::npos);
  EXPECT_EQ(launcher.opened, std::vector<std::string>{data.string()});
  EXPECT_EQ(state.settings_window.folder_open_failure,
            (FolderOpenFailure{K::OpenDataFolder, data.string(), "no handler"}));

  state.settings.deadlock_dir = game_dir().string();
  const fs::path replays = game_dir() / "game" / "citadel" / "replays";
  fs::create_directories(replays);
  testing::internal::CaptureStderr();
  run({SettingsAction::plain(K::OpenReplaysFolder)});
  (void)testing::internal::GetCapturedStderr();
  EXPECT_EQ(state.settings_window.folder_open_failure,
            (FolderOpenFailure{K::OpenReplaysFolder, replays.string(), "no handler"}));
  launcher.fail_next = false;
  run({SettingsAction::plain(K::OpenReplaysFolder)});
  EXPECT_FALSE(state.settings_window.folder_open_failure);
}

// Open Replays Folder on a drive that stopped answering (the press's look and launch held there)
// holds only the press: it returns, another press starts nothing more, the wait is said under the
// button after some seconds, and the answer lands once it comes.
TEST_F(SettingsActions, OpenReplaysFolderOnAFolderThatDoesNotAnswerHoldsOnlyThePress) {
  platform::FakeClock clock;
  state.clock = &clock;
  struct HeldLauncher : platform::UrlLauncher {
    explicit HeldLauncher(std::shared_future<void> f) : opened(std::move(f)) {}
    Status open(std::string_view) const override {
      ++calls;
      opened.wait();
      return {};
    }
    std::shared_future<void> opened;
    mutable std::atomic<int> calls{0};
  };
  auto gate = std::make_shared<std::promise<void>>();
  HeldLauncher held(gate->get_future().share());
  ports.launcher = &held;
  state.settings.deadlock_dir = game_dir().string();
  for (int press = 0; press < 2; ++press) {
    state.settings_window.actions = {SettingsAction::plain(K::OpenReplaysFolder)};
    auto pressed = std::async(std::launch::async, [&] { run_settings_actions(state, ports); });
    const bool returned = pressed.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!returned) gate->set_value();
    ASSERT_TRUE(returned) << "the window never waits for the folder";
  }
  EXPECT_EQ(held.calls.load(), 1) << "one press out at a time";
  EXPECT_FALSE(state.settings_window.folder_open_failure);
  clock.advance(std::chrono::seconds(6));
  land_settings_looks(state, ports);
  ASSERT_TRUE(state.settings_window.folder_open_failure);
  EXPECT_NE(state.settings_window.folder_open_failure->reason.find("not answering"), std::string::npos);
  gate->set_value();
  ASSERT_TRUE(state.settings_window.folder_opening.wait_for(std::chrono::minutes(1)));
  land_settings_looks(state, ports);
  EXPECT_FALSE(state.settings_window.folder_open_failure) << "it opened once the folder answered";
}

}  // namespace
}  // namespace vv
