// Launch Deadlock through the Steam client in use, whatever its kind, and a failure said as one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "src/ui/shell/game_launch.h"
#include "tests/support/files.h"
#include "tests/support/recording_launcher.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

TEST(GameLaunch, TheFlatpakClientIsStartedThroughFlatpak) {
  AppSettings settings;
  StatusLine status;
  test::RecordingLauncher uri;
  std::vector<std::pair<fs::path, std::vector<std::string>>> spawned;
  GameLaunchPorts ports;
  ports.steam_client = [] { return SteamClient{"/home/p/.var/app/com.valvesoftware.Steam/.local/share/Steam", SteamClientKind::Flatpak}; };
  // The lookup passed in knows only flatpak, so the command does not depend on what the test
  // machine has installed.
  ports.launch_command = [](const SteamClient& c) {
    return steam_launch_command(c, [](const std::string& name) -> std::optional<fs::path> {
      if (name == "flatpak") return fs::path("/usr/bin/flatpak");
      return std::nullopt;
    });
  };
  // A default Status means success. The spawn function captures it by reference, so assigning to
  // it later changes the next launch without new ports.
  Status answer;
  ports.spawn = [&](const fs::path& program, const std::vector<std::string>& args) {
    spawned.emplace_back(program, args);
    return answer;
  };
  ports.uri_launcher = &uri;
  launch_game(settings, ConfigMode::Stats, status, ports);
  ASSERT_EQ(spawned.size(), 1u);
  EXPECT_EQ(spawned[0].first, "/usr/bin/flatpak");
  EXPECT_EQ(spawned[0].second,
            (std::vector<std::string>{"run", "com.valvesoftware.Steam", "-applaunch", "1422450", "-condebug"}));
  EXPECT_EQ(status, (StatusLine{1, "Launching Deadlock (STATS) with args: -condebug"}));

  // The detail names the program and its leading "run" arguments, but not the game's launch
  // arguments.
  answer = fail("it ended at once (exit code 1)");
  launch_game(settings, ConfigMode::Stats, status, ports);
  EXPECT_EQ(status.ok, 0);
  EXPECT_EQ(status.detail, "Failed launching Steam '/usr/bin/flatpak run com.valvesoftware.Steam': it ended at once (exit code 1)");

  // Without a flatpak program the steam:// link is handed on instead.
  ports.launch_command = [](const SteamClient&) { return std::optional<SteamLaunchCommand>(); };
  launch_game(settings, ConfigMode::Stats, status, ports);
  // Exactly one link was opened in the whole test, so the failed spawn before it did not fall back
  // to the link. The two spawns counted below are the earlier launches.
  EXPECT_EQ(uri.opened, std::vector<std::string>{"steam://run/1422450//-condebug"});
  EXPECT_EQ(spawned.size(), 2u);
}

// The system's start reports a client that gives up at once, and one that cannot start.
TEST(GameLaunch, TheSystemStartReportsAClientThatFails) {
  const testkit::TempDir t("vv_launch_");
  const fs::path quits = t.path() / "flatpak";
  // The script writes a reason to stderr and exits with 1, yet the reported error holds only the
  // exit code. It needs the execute bit set below before it can be started.
  testkit::write_file(quits, "#!/bin/sh\necho 'error: app/com.valvesoftware.Steam not installed' >&2\nexit 1\n");
  ::chmod(quits.c_str(), 0755);
  const GameLaunchPorts ports = system_game_launch_ports();
  auto st = ports.spawn(quits, {"run", "com.valvesoftware.Steam"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "it ended at once (exit code 1)");
  // A program that cannot be started gives the system's error text instead of an exit code.
  st = ports.spawn(t.path() / "missing", {});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "No such file or directory");
}

}  // namespace
}  // namespace vv
