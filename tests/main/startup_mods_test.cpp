// Start-up's bridge refresh, first mods list and bridge flag on a fake game folder.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <imgui.h>
#include <sys/stat.h>

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <string>

#include "src/config_manager/config_modes.h"
#include "src/config_manager/folder_check.h"
#include "src/config_manager/install_backups.h"
#include "src/config_manager/known_files.h"
#include "src/config_manager/mods_manifest.h"
#include "src/main/init_app_state.h"
#include "src/ui/mods/mod_results.h"
#include "src/platform/clock.h"
#include "src/platform/environment.h"
#include "src/platform/gui_context.h"
#include "src/vpk_builder/vpk_writer.h"
#include <fmt/format.h>
#include "tests/main/startup_fixture.h"
#include "tests/support/records_test_util.h"
#include "tests/support/vpk_fixture/vpk_fixture.h"
#include "tests/support/files.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using testkit::write_file;
using testkit::read_file;

int64_t mtime_ns(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

class StartupModsTest : public test::StartupTest {
 protected:
  // A start, then the check the start asked the backend for (folder_check.h), its answer shown.
  AppState start_and_check() {
    AppState s = start();
    const std::filesystem::path dir = s.game_dir.value_or(std::filesystem::path{});
    const ConfigModeInput config{dir.string(), s.settings.trimcore_zip_path, s.settings.trimcore_full_zip_path,
                                 s.settings.active_config_mode.value_or(ConfigMode::Stats)};
    backend_events::GameFolderChecked checked{dir, check_game_folder(mod_manager_paths(data()), config, env_)};
    FeaturePorts ports = s.ports();
    StatusLine line;
    (void)handle(s.mods, ports, s.settings, line, checked);
    return s;
  }
  fs::path data() const { return data_dir(); }
  fs::path deadlock() const { return root_ / "home" / ".local/share/Steam/steamapps/common/Deadlock"; }
  fs::path addons() const { return deadlock() / "game/citadel/addons"; }
  // Where the install's first replaced versions are kept.
  fs::path kept() const { return install_backups_dir(mod_manager_paths(data()), deadlock()) / "game"; }
};

bool carries_current_script(const fs::path& p) {
  auto again = build_bridge_vpk(read_file(p));
  return again && !*again;
}

// A game folder that does not answer (a network drive that stopped) holds no start: what reads
// it is left out, the status line says so, and the library's scan waits for the first frames.
TEST_F(StartupModsTest, AGameFolderThatDoesNotAnswerIsLeftOutOfTheStart) {
  const std::string bridge = test::sample_bridge_vpk();
  write_file(addons() / "pak09_dir.vpk", bridge);
  auto gate = std::make_shared<std::promise<void>>();
  game_folder_probe_ = [opened = gate->get_future().share()](const fs::path&) { opened.wait(); };

  AppState s = start();
  EXPECT_EQ(s.status_message.ok, 0);
  EXPECT_NE(s.status_message.text.find("not answering"), std::string::npos) << s.status_message.text;
  EXPECT_EQ(read_file(addons() / "pak09_dir.vpk"), bridge) << "its addons are not rebuilt";
  EXPECT_FALSE(s.mods.bridge_ready);
  EXPECT_TRUE(s.mods.managed_mods.empty());
  EXPECT_FALSE(s.mods.notice.empty()) << "the mods page says why it is empty";
  EXPECT_FALSE(s.replays.view.library_scanned);
  EXPECT_TRUE(s.replays.view.scan_wanted);
  gate->set_value();

  game_folder_probe_ = nullptr;  // the folder answers again: the next start reads it
  AppState again = start_and_check();
  EXPECT_TRUE(again.mods.bridge_ready);
  EXPECT_TRUE(again.replays.view.library_scanned);
}

TEST_F(StartupModsTest, RefreshesEveryKnownBridgeAndListsTheMods) {
  const std::string bridge = test::sample_bridge_vpk();
  test::VpkFixture plain;
  plain.entries.push_back(test::vpk_file("readme.txt", "x"));
  const std::string other = test::write_vpk_fixture(plain);
  write_file(data() / "bridge" / "vt_live_bridge.vpk", bridge);
  write_file(addons() / "pak09_dir.vpk", bridge);
  write_file(addons() / "pak02_dir.vpk", other);
  write_file(addons() / "notes.VPK", bridge);
  ASSERT_TRUE(save_mods_manifest(data() / "mods_manifest.json",
                     {ManagedMod{"custom_x.vpk", "custom_x.vpk", "x.vpk", false, false, false, 3}}));

  AppState s = start_and_check();
  EXPECT_TRUE(carries_current_script(data() / "bridge" / "vt_live_bridge.vpk"));
  EXPECT_TRUE(carries_current_script(addons() / "pak09_dir.vpk"));
  EXPECT_EQ(read_file(kept() / "addons" / "pak09_dir.vpk"), bridge);
  EXPECT_EQ(read_file(addons() / "pak02_dir.vpk"), other);
  EXPECT_EQ(read_file(addons() / "notes.VPK"), bridge);  // extension "VPK" is not "vpk"
  EXPECT_FALSE(fs::exists(kept() / "addons" / "pak02_dir.vpk"));
  EXPECT_TRUE(s.mods.bridge_ready);
  std::vector<std::string> names;
  for (const auto& m : s.mods.managed_mods) names.push_back(m.display_name);
  // A stock slot name alone makes no addon the pack's: only the addons record does.
  EXPECT_EQ(names, (std::vector<std::string>{"x.vpk", "pak02_dir.vpk (Active Addon)", "pak09_dir.vpk (Vada Stats Bridge)"}));

  // A second start finds nothing to change.
  const auto refreshed = read_file(addons() / "pak09_dir.vpk");
  const auto times = std::vector<int64_t>{mtime_ns(addons() / "pak09_dir.vpk"),
                                          mtime_ns(data() / "bridge" / "vt_live_bridge.vpk"),
                                          mtime_ns(kept() / "addons" / "pak09_dir.vpk")};
  start();
  EXPECT_EQ(read_file(addons() / "pak09_dir.vpk"), refreshed);
  EXPECT_EQ(times, (std::vector<int64_t>{mtime_ns(addons() / "pak09_dir.vpk"),
                                         mtime_ns(data() / "bridge" / "vt_live_bridge.vpk"),
                                         mtime_ns(kept() / "addons" / "pak09_dir.vpk")}));
}

TEST_F(StartupModsTest, AdoptsABridgeFromTheAddonsFolder) {
  write_file(addons() / "hud.vpk", test::sample_bridge_vpk());
  AppState s = start_and_check();
  EXPECT_TRUE(s.mods.bridge_ready);
  EXPECT_TRUE(carries_current_script(data() / "bridge" / "bridge_active.vpk"));
  EXPECT_TRUE(s.mods.managed_mods.empty());
}

// A mod of the player's as real ones are: a VPK v2 of many entries, their CRCs in its tree.
std::string real_addon(int n, size_t entries = 40, size_t entry_bytes = size_t{48} << 10) {
  std::vector<VpkSourceEntry> files;
  uint64_t x = 0x9e3779b97f4a7c15ull * static_cast<uint64_t>(n + 1);
  for (size_t e = 0; e < entries; ++e) {
    std::string bytes(entry_bytes, '\0');
    for (char& c : bytes) c = static_cast<char>((x ^= x << 13, x ^= x >> 7, x ^= x << 17) >> 24);
    files.push_back(VpkSourceEntry{fmt::format("sounds/mod{}/voice_{:03}.vsnd_c", n, e), std::move(bytes)});
  }
  return write_single_file_vpk(files).value();
}

// The same bytes with one entry's last byte changed: a file the game cannot read.
std::string damaged(std::string bytes) {
  bytes[bytes.size() - 100] ^= 0x5a;
  return bytes;
}

class StartupModsKnownTest : public StartupModsTest {
 protected:
  void SetUp() override {
    StartupModsTest::SetUp();
    write_file(deadlock() / "game/citadel/gameinfo.gi",
               "\"GameInfo\"\n{\n\tFileSystem\n\t{\n\t\tSearchPaths\n\t\t{\n\t\t\tGame\t\t\t\tcitadel\n\t\t}\n\t}\n}\n");
    for (int n : {5, 6}) write_file(addons() / fmt::format("pak{:02}_dir.vpk", n), real_addon(n));
    write_file(data() / "stashed_vpks" / "custom_mine_dir.vpk", real_addon(7));
    ASSERT_TRUE(save_mods_manifest(data() / "mods_manifest.json",
                                   {ManagedMod{"custom_mine_dir.vpk", "custom_mine_dir.vpk", "mine_dir.vpk", true, false,
                                               false, fs::file_size(data() / "stashed_vpks" / "custom_mine_dir.vpk")}}));
    settle();
  }
  // What a start reads of files written just before it is not taken on trust by the next start.
  static void settle() { std::this_thread::sleep_for(std::chrono::nanoseconds(kSettleNs * 3)); }
  static uint64_t mods_bytes() { return 3 * real_addon(5).size(); }
  // A start of another process: it knows of the mods' files what the addons record kept.
  AppState start_again(uint64_t* read) {
    known_files().clear();
    const uint64_t before = testkit::bytes_read_by_this_process();
    AppState s = start_and_check();
    *read = testkit::bytes_read_by_this_process() - before;
    return s;
  }
  static const ManagedMod& row(const AppState& s, std::string_view file) {
    for (const ManagedMod& m : s.mods.managed_mods)
      if (m.filename == file) return m;
    static const ManagedMod none;
    ADD_FAILURE() << "no row " << file;
    return none;
  }
};

// The first start reads the mods once; the next reads none of their bytes and lists them the same.
TEST_F(StartupModsKnownTest, AStartReadsNoByteOfModsThatDidNotChange) {
  AppState first = start();
  for (const ManagedMod& m : first.mods.managed_mods) EXPECT_TRUE(m.checking) << m.filename << " is read by the check";
  first = start_and_check();
  ASSERT_EQ(first.mods.managed_mods.size(), 3u);
  for (const ManagedMod& m : first.mods.managed_mods) {
    EXPECT_FALSE(m.checking) << m.filename;
    EXPECT_EQ(m.unreadable, "") << m.filename;
  }
  uint64_t read = 0;
  AppState second = start_again(&read);
  EXPECT_EQ(second.mods.managed_mods, first.mods.managed_mods);
  EXPECT_LT(read, mods_bytes() / 8) << "of " << mods_bytes() << " bytes of mods";

  // Nor do that start's first changes: a preset that moves the addons into the stash, then, in
  // the start after, a switch and the preset again.
  const ModManagerPaths paths = mod_manager_paths(data());
  const ConfigModeInput stats{deadlock().string(), {}, {}, ConfigMode::Stats};
  const auto changes = [&](const std::function<void()>& change) {
    const uint64_t before = testkit::bytes_read_by_this_process();
    change();
    return testkit::bytes_read_by_this_process() - before;
  };
  EXPECT_LT(changes([&] {
              auto r = apply_config_mode(stats, paths, env_);
              ASSERT_TRUE(r) << r.error();
            }),
            mods_bytes() / 8);
  start_again(&read);
  EXPECT_LT(read, mods_bytes() / 8);
  EXPECT_LT(changes([&] { ASSERT_TRUE(update_mod_enabled(paths, "custom_mine_dir.vpk", false, stats, env_)); }),
            mods_bytes() / 8);
  EXPECT_LT(changes([&] { ASSERT_TRUE(apply_config_mode(stats, paths, env_)); }), mods_bytes() / 8);
}

// A file of another version than the one read (a new change time, or another file, with the size
// and the modification time kept) is read again: here, damaged, it is no longer readable.
TEST_F(StartupModsKnownTest, AModFileOfAnotherVersionIsReadAgain) {
  const fs::path file = addons() / "pak05_dir.vpk";
  const auto keep_mtime = [&](const std::function<void()>& change) {
    struct stat st {};
    ::stat(file.c_str(), &st);
    change();
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  };
  const struct Case {
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"written in place", [&] { keep_mtime([&] {
         std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
         f.write(damaged(real_addon(5)).data(), static_cast<std::streamsize>(real_addon(5).size()));
       }); }},
      {"another file renamed over it", [&] { keep_mtime([&] {
         write_file(root_ / "new.vpk", damaged(real_addon(5)));
         fs::rename(root_ / "new.vpk", file);
       }); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(file, real_addon(5));
    settle();
    EXPECT_EQ(row(start_and_check(), "pak05_dir.vpk").unreadable, "");
    c.change();
    settle();
    uint64_t read = 0;
    const AppState again = start_again(&read);
    EXPECT_TRUE(row(again, "pak05_dir.vpk").unreadable.starts_with("it is damaged")) << row(again, "pak05_dir.vpk").unreadable;
    EXPECT_GE(read, real_addon(5).size());
  }
}

TEST_F(StartupModsTest, NoBridgeAnywhere) {
  AppState s = start();
  EXPECT_FALSE(s.mods.bridge_ready);
  EXPECT_TRUE(s.mods.managed_mods.empty());
}

}  // namespace
}  // namespace vv
