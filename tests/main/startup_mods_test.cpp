// Start-up's bridge refresh, first mods list and bridge flag on a fake game folder.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <imgui.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "src/config_manager/folder_check.h"
#include "src/config_manager/install_backups.h"
#include "src/config_manager/mods_manifest.h"
#include "src/main/init_app_state.h"
#include "src/ui/mods/mod_results.h"
#include "src/platform/clock.h"
#include "src/platform/environment.h"
#include "src/platform/gui_context.h"
#include "src/vpk_builder/vpk_writer.h"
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

TEST_F(StartupModsTest, NoBridgeAnywhere) {
  AppState s = start();
  EXPECT_FALSE(s.mods.bridge_ready);
  EXPECT_TRUE(s.mods.managed_mods.empty());
}

}  // namespace
}  // namespace vv
