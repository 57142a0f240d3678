#include "src/ui/mods/folder_watch.h"

#include <gtest/gtest.h>

#include "src/config_manager/config_modes.h"
#include "src/config_manager/mods_manifest.h"
#include "src/protocol/commands.h"
#include "src/ui/mods/mod_results.h"
#include "src/ui/mods/mode_check.h"
#include "tests/support/records_test_util.h"
#include "tests/support/vpk_fixture/vpk_fixture.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testkit::write_file;

constexpr const char* kGameinfo =
    "\"GameInfo\"\n{\n\tFileSystem\n\t{\n\t\tSearchPaths\n\t\t{\n\t\t\tGame\t\t\t\tcitadel\n\t\t}\n\t}\n}\n";

struct Watched {
  testkit::TempDir dir;
  fs::path deadlock = dir.path() / "Deadlock";
  fs::path addons = deadlock / "game/citadel/addons";
  ModsState mods;
  AppSettings settings;
  Sender<BackendCommand> sender;
  Receiver<BackendCommand> receiver;
  std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::time_point{} + 1h;

  Watched() {
    auto [s, r] = make_channel<BackendCommand>();
    sender = std::move(s);
    receiver = std::move(r);
    write_file(deadlock / "game/citadel/gameinfo.gi", kGameinfo);
    fs::create_directories(addons);
    mods.paths = mod_manager_paths(dir.path() / "data");
    settings.deadlock_dir = deadlock.string();
  }
  // The frames at `now`: a look started when due, its answer waited for and taken.
  void frames(std::chrono::steady_clock::time_point now) {
    if (refresh_folder_watch(mods, sender, settings, deadlock, now)) {
      ASSERT_TRUE(mods.folder_read.wait_for(1min));
      refresh_folder_watch(mods, sender, settings, deadlock, now);
    }
  }
  const ManagedMod* row(std::string_view file) const {
    for (const ManagedMod& m : mods.managed_mods)
      if (m.filename == file) return &m;
    return nullptr;
  }
  std::vector<commands::CheckGameFolder> checks_asked() {
    std::vector<commands::CheckGameFolder> out;
    while (auto c = receiver.try_recv())
      if (auto* check = c->get_if<commands::CheckGameFolder>()) out.push_back(*check);
    return out;
  }
};

// A file dropped into the addons folder while the program runs is listed at the next look, being
// checked, and the backend is asked to check it; its check's answer shows it as it is. A look
// that finds nothing changed makes no rows.
TEST(FolderWatch, AFileDroppedWhileTheProgramRunsIsListedAndChecked) {
  Watched w;
  w.frames(w.t0);
  EXPECT_TRUE(w.mods.managed_mods.empty());
  const std::string addon = test::sample_addon_vpk("a skin");
  write_file(w.addons / "pak07_dir.vpk", addon);

  w.frames(w.t0 + 1s);
  EXPECT_EQ(w.row("pak07_dir.vpk"), nullptr) << "not due yet";
  w.frames(w.t0 + kFolderLookEvery);
  const ManagedMod* dropped = w.row("pak07_dir.vpk");
  ASSERT_NE(dropped, nullptr);
  ASSERT_TRUE(dropped->checking);
  EXPECT_EQ(dropped->checking->total, addon.size());
  const auto asked = w.checks_asked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].config.deadlock_dir, w.deadlock.string());
  EXPECT_EQ(w.mods.checks_outstanding, 1);

  // The backend's check and its answer, as the result pump routes it.
  backend_events::GameFolderChecked answer{w.deadlock, check_game_folder(w.mods.paths, asked[0].config)};
  StatusLine status, line;
  TextureCache images;
  AssetCatalog catalog;
  FeaturePorts ports{w.sender, status, images, catalog};
  (void)handle(w.mods, ports, w.settings, line, answer);
  ASSERT_NE(w.row("pak07_dir.vpk"), nullptr);
  EXPECT_FALSE(w.row("pak07_dir.vpk")->checking);
  EXPECT_EQ(w.mods.checks_outstanding, 0);

  w.frames(w.t0 + 2 * kFolderLookEvery);
  EXPECT_TRUE(w.checks_asked().empty()) << "nothing left to check";
  EXPECT_FALSE(look_at_folders(w.mods.paths, w.deadlock, w.mods.folder_seen).mods) << "nothing changed: no rows made";
}

// MOUNTED stands only where the folder's gameinfo.gi mounts the addons folder: after Default (or
// where no preset was applied) a mod copied into it is not loaded by the game.
TEST(FolderWatch, TheGameLoadsTheAddonsFolderOnlyWhereItsModeMountsIt) {
  const struct Case {
    const char* name;
    std::optional<ConfigMode> mode;
    bool loaded;
  } cases[] = {{"none applied", std::nullopt, false},
               {"Default", ConfigMode::Default, false},
               {"STATS", ConfigMode::Stats, true},
               {"Default after STATS", ConfigMode::Default, false}};
  Watched w;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.mode) {
      ASSERT_TRUE(apply_config_mode(ConfigModeInput{w.deadlock.string(), {}, {}, *c.mode}, w.mods.paths));
    }
    write_file(w.addons / "pak07_dir.vpk", test::sample_addon_vpk("copied in"));
    EXPECT_EQ(read_mode_in_place(w.mods.paths, w.deadlock).addons_loaded, c.loaded);
  }
}

}  // namespace
}  // namespace vv
