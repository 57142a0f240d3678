#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "src/platform/environment.h"
#include "src/platform/process_list.h"
#include "src/platform/url_launcher.h"
#include "src/steam/steam.h"
#include "tests/support/files.h"
#include "tests/support/process_kit.h"

// Handed to posix_spawn below, so the copies run with this process's environment.
extern char** environ;

namespace vv {
namespace {

namespace fs = std::filesystem;

using testkit::read_file;
using testkit::TempDir;
using testkit::write_file;

TEST(SteamDiscovery, RegQueryOutputTable) {
  // The path is all that follows REG_SZ, so the blanks inside "program files (x86)" survive while
  // the line end is cut off. Another value type, such as REG_DWORD, gives no path.
  struct Case {
    std::string output;
    std::optional<std::string> path;
  } cases[] = {
      {"\r\nHKEY_CURRENT_USER\\Software\\Valve\\Steam\r\n    SteamPath    REG_SZ    c:/program files (x86)/steam\r\n\r\n",
       "c:/program files (x86)/steam"},
      {"SteamPath REG_SZ   \nSteamPath REG_SZ /second\n", "/second"},  // blank remainder passed over
      {"SteamPath REG_DWORD 0x1\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(steam_path_from_reg_query(c.output), c.path) << c.output;
}

TEST(SteamDiscovery, RegistryVdfTable) {
  // "steam" and "STEAMPATH" are spelled in another case than usual on purpose: keys match whatever
  // their case.
  const std::string good = R"("Registry"
{
	"HKCU"
	{
		"Software"
		{
			"Valve"
			{
				"steam"
				{
					"AutoLoginUser"		"someone"
					"STEAMPATH"		"/home/u/.local/share/Steam"
				}
			}
		}
	}
})";
  // The same tree under HKLM: a SteamPath outside HKCU must not be picked up.
  const std::string wrong_key = R"("Registry"
{
	"HKLM"
	{
		"Software"
		{
			"Valve"
			{
				"Steam"
				{
					"SteamPath"		"/elsewhere"
				}
			}
		}
	}
})";
  EXPECT_EQ(steam_path_from_registry_vdf(good), "/home/u/.local/share/Steam");
  EXPECT_EQ(steam_path_from_registry_vdf(wrong_key), std::nullopt);
  EXPECT_EQ(steam_path_from_registry_vdf("garbage {"), std::nullopt);
}

TEST(SteamDiscovery, SteamRootCandidatesInOrderThenRegistry) {
  TempDir t;
  platform::FakeEnvironment env;
  // Nothing exists under this HOME yet, so the first lookup finds no candidate and no registry
  // file.
  env.set("HOME", (t.path() / "home").string());
  EXPECT_EQ(find_steam_root(env), std::nullopt);

  // The registry file names a root only when that folder is one.
  const fs::path custom = t.path() / "custom steam";
  write_file(t / "home/.steam/registry.vdf",
          "\"Registry\"\n{\n\"HKCU\"\n{\n\"Software\"\n{\n\"Valve\"\n{\n\"Steam\"\n{\n\"SteamPath\" \"" + custom.string() +
              "\"\n}\n}\n}\n}\n}\n");
  EXPECT_EQ(find_steam_root(env), std::nullopt);
  // An empty steam.sh is enough to make the folder count as a root.
  write_file(t / "custom steam/steam.sh", "");
  EXPECT_EQ(find_steam_root(env), custom);

  // A fixed candidate beats the registry; the earlier candidate beats the later. A folder
  // holding only config/loginusers.vdf counts.
  write_file(t / "home/.local/share/Steam/config/loginusers.vdf", "");
  EXPECT_EQ(find_steam_root(env), t.path() / "home/.local/share/Steam");
  write_file(t / "home/.steam/root/steam.sh", "");
  EXPECT_EQ(find_steam_root(env), t.path() / "home/.steam/root");
}

TEST(SteamDiscovery, DeadlockDirFromRootLibrariesAndFallback) {
  TempDir t;
  platform::FakeEnvironment env;
  env.set("HOME", (t.path() / "home").string());
  const fs::path root = t.path() / "steam";
  const fs::path lib1 = t.path() / "lib one", lib2 = t.path() / "lib2";
  // The first block also holds a path line with two values and one with none. Neither may replace
  // lib1 or stop the reading before lib2.
  write_file(t / "steam/steamapps/libraryfolders.vdf", "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"PATH\"\t\t\"" +
                                                    lib1.string() + "\"\n\t\t\"path\" \"x\" \"y\"\n\t\t\"path\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" +
                                                    lib2.string() + "\"\n\t}\n}\n");
  // Both libraries are listed, but a library without the game's files is no match.
  EXPECT_EQ(find_deadlock_dir(root, env), std::nullopt);

  // Only the second library has the game (exe marker alone is enough).
  write_file(t / "lib2/steamapps/common/Deadlock/game/bin/win64/deadlock.exe", "");
  EXPECT_EQ(find_deadlock_dir(root, env), lib2 / "steamapps/common/Deadlock");
  // Libraries in file order.
  write_file(t / "lib one/steamapps/common/Deadlock/game/citadel/gameinfo.gi", "");
  EXPECT_EQ(find_deadlock_dir(root, env), lib1 / "steamapps/common/Deadlock");
  // The root's own folder first.
  write_file(t / "steam/steamapps/common/Deadlock/game/citadel/gameinfo.gi", "");
  EXPECT_EQ(find_deadlock_dir(root, env), root / "steamapps/common/Deadlock");

  // Without a root only the fallback is tried.
  EXPECT_EQ(find_deadlock_dir(std::nullopt, env), std::nullopt);
  // This folder has neither steam.sh nor loginusers.vdf, so it is no Steam root; the fallback asks
  // only for the game's own files.
  write_file(t / "home/.local/share/Steam/steamapps/common/Deadlock/game/citadel/gameinfo.gi", "");
  EXPECT_EQ(find_deadlock_dir(std::nullopt, env), t.path() / "home/.local/share/Steam/steamapps/common/Deadlock");
}

TEST(SteamDiscovery, OpenSteamUriStartsTheHandlerWithTwoArguments) {
  TempDir t;
  const fs::path out = t.path() / "argv.txt";
  // The fake launcher learns where to write from this variable, which it inherits from the test
  // process.
  ASSERT_EQ(::setenv("VV_FAKE_LAUNCHER_OUT", out.c_str(), 1), 0);
  const platform::XdgOpenLauncher launcher([] { return std::optional<fs::path>(VV_FAKE_LAUNCHER); });
  ASSERT_TRUE(open_steam_uri(76561198000000000ull, launcher));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Opening the link does not wait for the handler, so the test polls for its output. Seeing the
  // file is enough: the fake launcher writes under a .part name and renames it when done, so it
  // cannot be read half written.
  while (!fs::exists(out) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The handler is called xdg-open in argv[0] whatever file is really run, and the link is its
  // sole argument.
  EXPECT_EQ(read_file(out), "xdg-open\nsteam://url/SteamIDPage/76561198000000000\n");
  ::unsetenv("VV_FAKE_LAUNCHER_OUT");
}

TEST(SteamDiscovery, OpenSteamUriErrors) {
  const platform::XdgOpenLauncher none([] { return std::optional<fs::path>(); });
  auto r = open_steam_uri(76561198000000000ull, none);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "Failed to invoke Steam URI 'steam://url/SteamIDPage/76561198000000000': No such file or directory");

  // A handler that cannot be started gives the same message as having no handler.
  const platform::XdgOpenLauncher missing([] { return std::optional<fs::path>("/nonexistent/xdg-open"); });
  r = open_steam_uri(1, missing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to invoke Steam URI 'steam://url/SteamIDPage/1': No such file or directory");

  // The scheme must match exactly, in lower case and with no blank in front. The refusal wins over
  // the absent handler, whose own error would begin with "Failed to invoke".
  for (const char* uri : {"https://example.com", "STEAM://x", " steam://x", "file:///etc/passwd"}) {
    r = open_steam_uri_text(uri, none);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Refused to open non-Steam URI.") << uri;
  }
}

// A copy of sleep under another name, running until the guard ends it.
class RunningCopy {
 public:
  // The kernel names a process after the file it executes, so the copy's file name is what shows
  // up as comm. The 30 seconds bound its life should the destructor not run.
  RunningCopy(const fs::path& dir, const std::string& name) {
    path_ = dir / name;
    fs::copy_file("/bin/sleep", path_);
    fs::permissions(path_, fs::perms::owner_all);
    // posix_spawn takes pointers to writable characters, so the arguments sit in local strings
    // that outlive the call.
    std::string a0 = path_.string(), a1 = "30";
    char* argv[] = {a0.data(), a1.data(), nullptr};
    // On failure the pid is unspecified, so it is set back to -1, the value that the destructor
    // and the tests check for.
    if (::posix_spawn(&pid_, path_.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~RunningCopy() {
    // kill with -1 would signal every process this user may signal. After the kill, waitpid reaps
    // the child so that no zombie is left in the process list.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }

 private:
  fs::path path_;
  pid_t pid_ = -1;
};

std::optional<platform::ProcessInfo> find_pid(int pid) {
  // The child may not have exec'd yet on the first look.
  for (int attempt = 0; attempt < 200; ++attempt) {
    // Until it execs, the child still carries the test program's name, steam_tests, so an entry
    // with that name is passed over and looked up again. With 10 ms between looks, 200 attempts
    // give up after about two seconds.
    for (const auto& p : platform::list_processes())
      if (p.pid == pid && p.comm != "steam_tests") return p;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

TEST(SteamDiscovery, DeadlockProcessMatchesTheGameNamesIgnoringCase) {
  TempDir t;
  // This name differs from the game's in case alone, while deadlock2 merely starts the same way.
  RunningCopy game(t.path(), "DeadLock.EXE");
  RunningCopy other(t.path(), "deadlock2");
  ASSERT_GT(game.pid(), 0);
  ASSERT_GT(other.pid(), 0);
  const auto g = find_pid(game.pid());
  const auto o = find_pid(other.pid());
  ASSERT_TRUE(g && o);
  EXPECT_TRUE(is_deadlock_process(*g));
  EXPECT_FALSE(is_deadlock_process(*o));
  // Reads the machine's real process list, in which the first copy is still alive.
  EXPECT_TRUE(is_deadlock_running());

  // By the first argument's base name, with either separator.
  EXPECT_TRUE(is_deadlock_process({1, 0, "wine64-preload", {"Z:\\games\\deadlock\\game\\bin\\win64\\deadlock.exe"}}));
  EXPECT_TRUE(is_deadlock_process({1, 0, "x", {"/opt/DEADLOCK.exe", "-condebug"}}));
  EXPECT_FALSE(is_deadlock_process({1, 0, "x", {"/opt/deadlock.exe.bak"}}));
  EXPECT_FALSE(is_deadlock_running(std::vector<platform::ProcessInfo>{}));
}

TEST(SteamDiscovery, ProcessTableKeepsArgumentsOfKnownProcesses) {
  TempDir t;
  const auto proc = [&](int pid, uint64_t start, const std::string& comm, const std::string& cmdline) {
    testkit::write_fake_process(t.path(), pid, comm, cmdline, start);
  };
  using namespace std::string_literals;
  // The s suffix keeps the NUL bytes that separate the arguments; a plain literal would be cut at
  // the first one.
  proc(42, 1000, "deadlock.exe", "deadlock.exe\0-condebug\0"s);
  // The stat file puts the name in brackets, so with brackets in the name itself it ends at the
  // last closing one, not the first.
  proc(7, 5, "a b) (c", "init\0"s);
  // Not a numbered folder, so it must not become a third process.
  write_file(t / "self/stat", "junk");

  platform::ProcessTable table(t.path());
  EXPECT_TRUE(is_deadlock_running(table));
  // Entries come in order of pid: 7 at index 0 and 42 at index 1.
  ASSERT_EQ(table.processes().size(), 2u);
  EXPECT_EQ(table.processes()[0].comm, "a b) (c");
  EXPECT_EQ(table.processes()[1].args, (std::vector<std::string>{"deadlock.exe", "-condebug"}));

  // Same process: arguments not read again. A new start time under the pid: read afresh.
  write_file(t / "42/cmdline", "deadlock.exe\0"s);
  table.refresh();
  // Still the two arguments read earlier, although the file now holds one.
  EXPECT_EQ(table.processes()[1].args.size(), 2u);
  proc(42, 2000, "deadlock.exe", "deadlock.exe\0"s);
  table.refresh();
  EXPECT_EQ(table.processes()[1].args, std::vector<std::string>{"deadlock.exe"});

  // The same pid and start time under another name (a launcher that execs the game): read afresh.
  proc(42, 3000, "launch.sh", "/bin/sh\0/opt/launch.sh\0"s);
  // No refresh() call is needed here: the check brings the table up to date itself.
  EXPECT_FALSE(is_deadlock_running(table));
  proc(42, 3000, "deadlock.exe", "deadlock.exe\0-condebug\0"s);
  EXPECT_TRUE(is_deadlock_running(table));
  EXPECT_EQ(table.processes()[1].args, (std::vector<std::string>{"deadlock.exe", "-condebug"}));
}

}  // namespace
}  // namespace vv
