// Steam as players install it on Linux: each kind of client in a fake home, the one in use
// preferred over a left-over one, the installed game over a left-over copy, and the way each
// kind is started.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "src/platform/environment.h"
#include "src/steam/steam.h"
#include "tests/support/files.h"
#include "tests/support/process_kit.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;
using testkit::write_file;
using K = SteamClientKind;

// A loginusers.vdf with one account signed in at `timestamp`.
std::string login_users(uint64_t timestamp) {
  return fmt::format(
      "\"users\"\n{{\n\t\"76561198000000001\"\n\t{{\n\t\t\"AccountName\"\t\t\"p\"\n\t\t\"PersonaName\"\t\t\"P\"\n"
      "\t\t\"Timestamp\"\t\t\"{}\"\n\t}}\n}}\n",
      timestamp);
}

std::string manifest(std::string_view installdir, uint64_t flags) {
  return fmt::format("\"AppState\"\n{{\n\t\"appid\"\t\t\"1422450\"\n\t\"StateFlags\"\t\t\"{}\"\n\t\"installdir\"\t\t\"{}\"\n}}\n",
                     flags, installdir);
}

std::string library_folders(const std::vector<fs::path>& libraries) {
  std::string text = "\"libraryfolders\"\n{\n";
  for (size_t i = 0; i < libraries.size(); ++i)
    text += fmt::format("\t\"{}\"\n\t{{\n\t\t\"path\"\t\t\"{}\"\n\t\t\"apps\"\n\t\t{{\n\t\t}}\n\t}}\n", i, libraries[i].string());
  return text + "}\n";
}

struct Home {
  TempDir dir;
  fs::path home = dir.path() / "home";
  platform::FakeEnvironment env;
  Home() { env.set("HOME", home.string()); }
  // A Steam client's folder below the home, signed in to at `login`, with the game installed.
  fs::path client(const std::string& below, uint64_t login) {
    const fs::path root = home / below;
    write_file(root / "steam.sh", "#!/bin/sh\n");
    write_file(root / "config/loginusers.vdf", login_users(login));
    write_file(root / "steamapps/appmanifest_1422450.acf", manifest("Deadlock", 4));
    write_file(root / "steamapps/common/Deadlock/game/citadel/gameinfo.gi", "\"GameInfo\"\n");
    return root;
  }
  SteamSearch search(std::vector<RunningSteam> running = {}) {
    SteamSearch s = default_steam_search(env);
    s.running = [running] { return running; };
    return s;
  }
};

TEST(SteamHomes, EachKindOfClientAndItsGameAreFound) {
  const struct {
    const char* below;
    K kind;
  } cases[] = {
      {".local/share/Steam", K::Native},
      {".steam/steam", K::Native},
      {".var/app/com.valvesoftware.Steam/.local/share/Steam", K::Flatpak},
      {".var/app/com.valvesoftware.Steam/data/Steam", K::Flatpak},
      {"snap/steam/common/.local/share/Steam", K::Snap},
      {".snap/data/steam/common/.local/share/Steam", K::Snap},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.below);
    Home h;
    const fs::path root = h.client(c.below, 1700000000);
    const auto client = find_steam_client(h.search());
    ASSERT_TRUE(client);
    EXPECT_EQ(client->root, root);
    EXPECT_EQ(client->kind, c.kind);
    EXPECT_EQ(client->last_login, 1700000000u);
    EXPECT_EQ(find_deadlock_dir(client->root, h.env), root / "steamapps/common/Deadlock");
  }
}

// The native package's ~/.steam/steam is a link to ~/.local/share/Steam: one client, not two.
TEST(SteamHomes, OneFolderUnderTwoNamesIsOneClient) {
  Home h;
  const fs::path root = h.client(".local/share/Steam", 5);
  fs::create_directories(h.home / ".steam");
  fs::create_directory_symlink(root, h.home / ".steam/steam");
  const auto clients = find_steam_clients(h.search());
  ASSERT_EQ(clients.size(), 1u);
  EXPECT_EQ(clients[0].root, h.home / ".steam/steam");
}

TEST(SteamHomes, TheClientInUseWinsOverALeftOver) {
  Home h;
  const fs::path native = h.client(".local/share/Steam", 1600000000);
  const fs::path flatpak = h.client(".var/app/com.valvesoftware.Steam/.local/share/Steam", 1700000000);
  const fs::path snap = h.client("snap/steam/common/.local/share/Steam", 0);
  const struct {
    const char* name;
    std::vector<RunningSteam> running;
    fs::path in_use;
    K kind;
  } cases[] = {
      {"none runs: the one signed in to last", {}, flatpak, K::Flatpak},
      {"the native one runs", {{K::Native, native / "ubuntu12_32/steam"}}, native, K::Native},
      {"a native program outside every folder counts for none", {{K::Native, "/usr/lib/steam/steam"}}, flatpak, K::Flatpak},
      {"the Snap runs", {{K::Snap, {}}}, snap, K::Snap},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto clients = find_steam_clients(h.search(c.running));
    ASSERT_EQ(clients.size(), 3u);
    EXPECT_EQ(clients[0].root, c.in_use);
    EXPECT_EQ(clients[0].kind, c.kind);
  }
}

// What the process list shows of each kind, from a fake proc folder.
TEST(SteamHomes, RunningClientsFromTheProcessList) {
  TempDir proc;
  using namespace std::string_literals;
  const auto process = [&](int pid, const std::string& comm, const std::string& cmdline, const std::string& environ) {
    testkit::write_fake_process(proc.path(), pid, comm, cmdline, 0, &environ);
  };
  process(10, "steam", "/home/p/.local/share/Steam/ubuntu12_32/steam\0-silent\0"s, "HOME=/home/p\0"s);
  process(11, "steam", "/home/p/.local/share/Steam/ubuntu12_32/steam\0"s,
          "HOME=/home/p/.var/app/com.valvesoftware.Steam\0FLATPAK_ID=com.valvesoftware.Steam\0"s);
  process(12, "steamwebhelper", "./steamwebhelper\0"s, "SNAP_NAME=steam\0"s);
  process(13, "bash", "/bin/bash\0/home/p/.local/share/Steam/steam.sh\0"s, "\0"s);
  const auto running = running_steam_clients(platform::list_processes(proc.path()), proc.path());
  ASSERT_EQ(running.size(), 3u);
  EXPECT_EQ(running[0].kind, K::Native);
  EXPECT_EQ(running[0].program, "/home/p/.local/share/Steam/ubuntu12_32/steam");
  EXPECT_EQ(running[1].kind, K::Flatpak);
  EXPECT_EQ(running[2].kind, K::Snap);
}

TEST(SteamHomes, TheInstalledGameWinsOverALeftOverCopy) {
  Home h;
  const fs::path root = h.client(".local/share/Steam", 1);
  const fs::path lib2 = h.dir.path() / "games/SteamLibrary", lib3 = h.dir.path() / "other/SteamLibrary";
  write_file(root / "steamapps/libraryfolders.vdf", library_folders({root, lib2, lib3}));
  const auto game = [](const fs::path& lib, const std::string& folder) {
    write_file(lib / "steamapps/common" / folder / "game/citadel/gameinfo.gi", "\"GameInfo\"\n");
    return lib / "steamapps/common" / folder;
  };
  // The root keeps a left-over copy: its manifest went when the game moved.
  fs::remove(root / "steamapps/appmanifest_1422450.acf");
  EXPECT_EQ(find_deadlock_dir(root, h.env), root / "steamapps/common/Deadlock") << "only a left-over: still found";
  // A library whose manifest names the game, being updated (StateFlags 1026 has no 4)...
  write_file(lib3 / "steamapps/appmanifest_1422450.acf", manifest("Deadlock", 1026));
  const fs::path updating = game(lib3, "Deadlock");
  EXPECT_EQ(find_deadlock_dir(root, h.env), updating);
  // ...loses to one where it is installed, in its own install folder.
  write_file(lib2 / "steamapps/appmanifest_1422450.acf", manifest("Deadlock Beta", 4));
  const fs::path installed = game(lib2, "Deadlock Beta");
  EXPECT_EQ(find_deadlock_dir(root, h.env), installed);
  // An install folder that is no plain name is read as Deadlock.
  write_file(lib2 / "steamapps/appmanifest_1422450.acf", manifest("../../escape", 4));
  EXPECT_EQ(read_game_manifest(lib2)->installdir, "Deadlock");
}

// A game only another client's library holds is still found through that client.
TEST(SteamHomes, TheGameOfAnotherClientIsFound) {
  Home h;
  const fs::path flatpak = h.client(".var/app/com.valvesoftware.Steam/.local/share/Steam", 9);
  const fs::path native = h.home / ".local/share/Steam";
  write_file(native / "config/loginusers.vdf", login_users(1));
  EXPECT_EQ(find_deadlock_dir(native, h.env), flatpak / "steamapps/common/Deadlock");
}

TEST(SteamHomes, EachKindIsStartedItsOwnWay) {
  TempDir t;
  write_file(t.path() / "native/steam.sh", "#!/bin/sh\n");
  const auto finder = [](std::vector<std::string> present) -> ProgramFinder {
    return [present](const std::string& name) -> std::optional<fs::path> {
      for (const std::string& p : present)
        if (fs::path(p).filename() == name) return fs::path(p);
      return std::nullopt;
    };
  };
  const ProgramFinder all = finder({"/usr/bin/flatpak", "/snap/bin/steam", "/usr/bin/snap"});
  EXPECT_EQ(steam_launch_command({t.path() / "native", K::Native}, all),
            (SteamLaunchCommand{t.path() / "native/steam.sh", {}}));
  EXPECT_EQ(steam_launch_command({t.path() / "nowhere", K::Native}, all), std::nullopt);
  // The sandboxed client's own steam.sh is never run on the host.
  write_file(t.path() / "flatpak/steam.sh", "#!/bin/sh\n");
  EXPECT_EQ(steam_launch_command({t.path() / "flatpak", K::Flatpak}, all),
            (SteamLaunchCommand{"/usr/bin/flatpak", {"run", "com.valvesoftware.Steam"}}));
  EXPECT_EQ(steam_launch_command({t.path() / "flatpak", K::Flatpak}, finder({})), std::nullopt);
  EXPECT_EQ(steam_launch_command({t.path() / "snap", K::Snap}, all), (SteamLaunchCommand{"/snap/bin/steam", {}}));
  EXPECT_EQ(steam_launch_command({t.path() / "snap", K::Snap}, finder({"/usr/games/steam", "/usr/bin/snap"})),
            (SteamLaunchCommand{"/usr/bin/snap", {"run", "steam"}}));
}

}  // namespace
}  // namespace vv
