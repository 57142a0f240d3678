// The top bar's outside actions: starting the game and opening the update's release page.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "src/backend/tools.h"
#include "src/platform/environment.h"
#include "src/ui/shell/game_launch.h"
#include "src/ui/shell/shell_logic.h"
#include "tests/support/files.h"
#include "tests/support/loopback_http/loopback_server.h"
#include "tests/support/recording_launcher.h"

namespace vv {
namespace {

// The settings and the status line the actions read and report on.
struct ShellFixture {
  AppSettings settings;
  StatusLine status;
  std::optional<UpdateFeedInfo> available_update;
  // Stands in for the process environment, so the addresses the update actions use come from the
  // test alone.
  platform::FakeEnvironment env;
};

// Supplies the launch ports with recorded or fixed answers, so no client is really started. A test
// sets root, spawn_result or uri, launches, and then reads spawned and uri.opened.
struct LaunchRig {
  std::optional<std::filesystem::path> root;
  std::vector<std::pair<std::filesystem::path, std::vector<std::string>>> spawned;
  Status spawn_result;
  test::RecordingLauncher uri;
  // The functions keep a pointer to this rig and its link recorder, so the rig must outlive the
  // ports and stay where it is. They read its fields when called, so later changes take effect.
  GameLaunchPorts ports() {
    GameLaunchPorts p;
    p.steam_client = [this] { return root ? std::optional(SteamClient{*root, SteamClientKind::Native}) : std::nullopt; };
    // The lookup finds no program by name, so the command has to come from the client's own
    // folder.
    p.launch_command = [](const SteamClient& c) {
      return steam_launch_command(c, [](const std::string&) { return std::optional<std::filesystem::path>(); });
    };
    p.spawn = [this](const std::filesystem::path& prog, const std::vector<std::string>& args) {
      spawned.emplace_back(prog, args);
      return spawn_result;
    };
    p.uri_launcher = &uri;
    return p;
  }
};

TEST(LaunchGame, StartsTheSteamClientWithOneArgumentVector) {
  const testkit::TempDir temp("vv_shell_steam_");
  const std::filesystem::path& dir = temp.path();
  // The script only has to exist to be chosen; the recorded spawn does not run it.
  testkit::write_file(dir / "steam.sh", "#!/bin/sh\n");
  ShellFixture f;
  f.settings.active_config_mode = ConfigMode::Competitive;
  LaunchRig rig;
  rig.root = dir;
  launch_game(f.settings, f.settings.active_config_mode, f.status, rig.ports());
  ASSERT_EQ(rig.spawned.size(), 1u);
  EXPECT_EQ(rig.spawned[0].first, dir / "steam.sh");
  EXPECT_EQ(rig.spawned[0].second,
            (std::vector<std::string>{"-applaunch", "1422450", "-condebug", "-noreflex", "+fps_max", "0"}));
  EXPECT_EQ(f.status,
            (StatusLine{1, "Launching Deadlock (COMPETITIVE) with args: -condebug -noreflex +fps_max 0"}));
  // The recorded spawn still notes the call but now answers with a failure.
  rig.spawn_result = fail("denied");
  launch_game(f.settings, f.settings.active_config_mode, f.status, rig.ports());
  EXPECT_EQ(f.status.ok, 0);
  // The player reads what happened and what to do; the program's text stays in the tooltip.
  EXPECT_EQ(f.status.text,
            "Deadlock could not be launched: Steam would not start. Start Steam yourself, then press Launch Deadlock "
            "again.");
  // Only the start is compared, because the rest of the detail contains the temporary folder's
  // path.
  EXPECT_NE(f.status.detail.find("Failed launching Steam '"), std::string::npos);
}

TEST(LaunchGame, FallsBackToTheSteamUri) {
  ShellFixture f;
  f.settings.active_config_mode = ConfigMode::Competitive;
  LaunchRig rig;
  // The rig has no root here, so no client is found and the link is opened with the same arguments
  // the client would have received.
  launch_game(f.settings, f.settings.active_config_mode, f.status, rig.ports());
  EXPECT_EQ(rig.uri.opened, (std::vector<std::string>{"steam://run/1422450//-condebug%20-noreflex%20+fps_max%200"}));
  EXPECT_EQ(f.status.ok, 1);
  rig.uri.fail_next = true;
  f.settings.active_config_mode = ConfigMode::Stats;
  // The extra text holds characters that need escaping: a#b%c has to appear in the link as
  // a%23b%25c. Stats mode also leaves out the arguments that Competitive adds.
  f.settings.launch_extra_args = "+name a#b%c";
  launch_game(f.settings, f.settings.active_config_mode, f.status, rig.ports());
  EXPECT_EQ(f.status,
            (StatusLine{0,
                                  "Deadlock could not be launched: nothing on this computer opens Steam links. Start "
                                  "Steam (or install it), or start Deadlock from Steam with -condebug in its launch "
                                  "options.",
                                  "Failed to invoke Steam URI 'steam://run/1422450//-condebug%20+name%20a%23b%25c': "
                                  "no handler"}));
}

TEST(TopBar, UpdateButton) {
  // The offer disappears only when the second version equals the offered one; none, or a different
  // one such as 1.3.9, leaves it on show.
  EXPECT_TRUE(ui::update_offered("1.4.0", std::nullopt));
  EXPECT_TRUE(ui::update_offered("1.4.0", std::string("1.3.9")));
  EXPECT_FALSE(ui::update_offered("1.4.0", std::string("1.4.0")));
  EXPECT_EQ(ui::update_hover_text("Faster sync"), "Faster sync \u2014 click to download");
  // Without notes there is nothing to put before the dash, so a complete sentence is used instead.
  EXPECT_EQ(ui::update_hover_text(""), "Click to open Veltrane Vada download page");

  ShellFixture f;
  f.env.set("VELTRANE_QA_DOWNLOAD_PAGE", "https://veltrane.example/download");
  test::RecordingLauncher launcher;
  click_update(f.available_update, f.status, launcher, f.env);  // nothing offered
  EXPECT_TRUE(launcher.opened.empty());

  // The spaces and the line break around the address must be gone when it reaches the launcher.
  f.available_update = UpdateFeedInfo{"1.4.0", "  https://veltrane.example/r/1.4.0 \n", ""};
  click_update(f.available_update, f.status, launcher, f.env);
  // A blank address falls back to the download page from the environment, with #download added.
  f.available_update->url = " ";
  click_update(f.available_update, f.status, launcher, f.env);
  ASSERT_EQ(launcher.opened.size(), 2u);
  EXPECT_EQ(launcher.opened[0], "https://veltrane.example/r/1.4.0");
  EXPECT_EQ(launcher.opened[1], "https://veltrane.example/download#download");
  // Opening a page reports nothing, so the status line is still in its default state.
  EXPECT_EQ(f.status, StatusLine{});

  // Another scheme is refused before the launcher is asked, which is why the count below is still
  // 2.
  f.available_update->url = "ftp://dl.example/r";
  click_update(f.available_update, f.status, launcher, f.env);
  EXPECT_EQ(f.status,
            (StatusLine{0, "Refused to open URL without http:// or https:// scheme."}));
  EXPECT_EQ(launcher.opened.size(), 2u);

  f.available_update->url = "https://veltrane.example/r";
  launcher.fail_next = true;
  click_update(f.available_update, f.status, launcher, f.env);
  EXPECT_EQ(f.status, (StatusLine{0, "Failed opening URL: no handler"}));
}

// Each case runs the real update check against a local server and then presses the button with the
// result, so the address travels the whole way from the feed's JSON to the launcher.
TEST(TopBar, UpdateButtonOpensOnlyReleasePagesOnOurOwnHosts) {
  testkit::LoopbackServer feed;
  platform::FakeEnvironment env;
  env.set("VELTRANE_QA_UPDATE_BASE", feed.base());
  // The one address that opens shares its host with this page.
  env.set("VELTRANE_QA_DOWNLOAD_PAGE", "https://veltrane.example/download");
  // In the third address the part before the @ is only user information; the host is what follows
  // it, so a comparison of the beginning would give the wrong answer.
  const struct Case {
    const char* url;
    bool opened;
  } cases[] = {
      {"https://evil.example/x", false},
      {"http://127.0.0.1:1/", false},
      {"https://veltrane.example@evil.example/x", false},
      {"https://veltrane.example/releases/0.2.0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Doubled braces are how fmt writes a single one, so the reply is a plain JSON object with the
    // case's address filled in.
    feed.script("/releases/latest.json", {{200, fmt::format(R"({{"version":"0.2.0","url":"{}"}})", c.url)}});
    auto outcome = run_update_check(default_update_check_config(env));
    // The check still reports an update for the addresses that will not open, so the refusal shows
    // only after the click. Stopping here also keeps std::get below from throwing.
    ASSERT_TRUE(std::holds_alternative<UpdateFeedInfo>(outcome));
    ShellFixture f;
    f.available_update = std::get<UpdateFeedInfo>(outcome);
    test::RecordingLauncher launcher;
    click_update(f.available_update, f.status, launcher, env);
    // The address must arrive exactly as the feed gave it, or the launcher must not be called at
    // all.
    EXPECT_EQ(launcher.opened, c.opened ? std::vector<std::string>{c.url} : std::vector<std::string>{});
    if (!c.opened) {
      EXPECT_EQ(f.status,
                (StatusLine{0, "Refused to open URL without http:// or https:// scheme."}));
    }
  }
}

}  // namespace
}  // namespace vv
