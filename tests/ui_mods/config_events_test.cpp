/*
 * Feeds backend events to the mods page's handlers and checks what they leave in the mods state,
 * the settings and the status line. ModsFixture::apply plays the window's part: it unpacks the
 * event, passes it to handle with the shared state, and writes the settings file when the returned
 * follow-ups ask for it. The fixture's data folder must therefore be set before an event that
 * saves. The last test takes another path: it stores an addons record on disk and lets
 * show_game_folder read the state of two game folders from it.
 */
#include <gtest/gtest.h>

#include "src/config_manager/addon_archive.h"

#include <filesystem>

#include "src/config_manager/addons_record.h"
#include "src/config_manager/mod_manager_paths.h"
#include "src/config_manager/settings.h"
#include "src/ui/mods/mod_results.h"
#include "tests/support/ports_kit.h"
#include "tests/support/records_test_util.h"
#include "tests/support/vpk_fixture/vpk_fixture.h"

namespace vv {
namespace {

// The mods state, the settings and the Settings window's line, as the window routes the events.
struct ModsFixture {
  // The event through its handler; settings.json is written when the handler asks for it.
  FollowUps apply(BackendEvent& event) {
    // Stays as constructed for an event that is not a mods event, so such an event changes nothing
    // and asks for no save.
    FollowUps out;
    std::visit(
        [&](auto& e) {
          // std::visit compiles the lambda for every kind of event. With a plain if, each of them
          // would need a handle overload that accepts these arguments.
          if constexpr (is_mods_event_v<std::decay_t<decltype(e)>>) {
            FeaturePorts ports = kit.ports();
            out = handle(mods, ports, settings, settings_message, e);
          }
        },
        event.value);
    if (out.save_settings) {
      // EXPECT_TRUE and not ASSERT_TRUE, because the latter returns without a value and cannot be
      // used in a function that returns FollowUps.
      EXPECT_TRUE(save_settings(data_dir, settings));
    }
    return out;
  }
  test::PortsKit kit;
  ModsState mods;
  AppSettings settings;
  StatusLine settings_message;
  std::filesystem::path data_dir;
};

// Only the name and the bridge flag differ between the mods built here, as the tests look at
// nothing else but how many there are.
ManagedMod mod(std::string name, bool bridge) {
  return ManagedMod{"active::" + name, name, name, true, false, bridge, 1};
}

TEST(ConfigEvents, ResultsUpdateModsBridgeModeAndStatus) {
  testkit::TempDir dir;
  struct Case {
    const char* name;
    // Not const, and neither is the loop variable below, because apply takes the event by
    // non-const reference.
    BackendEvent event;
    bool deadlock_dir;  // with a game folder whose addons hold a bridge archive
    // The expected value after a start at true. A false therefore shows that the event cleared it,
    // and the true of the failed case shows that a failure leaves it alone.
    bool bridge_ready;
    StatusLine line;
    size_t mods;
  } cases[] = {
      {"applied with a bridge mod", BackendEvent(backend_events::ConfigApplied{ConfigMode::Default, {mod("pak01_dir.vpk", true)}, "ok"}),
       false, true, {1, "ok"}, 1},
      {"applied without one or a game folder", BackendEvent(backend_events::ConfigApplied{ConfigMode::Default, {mod("pak02_dir.vpk", false)}, "ok"}),
       false, false, {1, "ok"}, 1},
      {"applied, bridge located in the game folder", BackendEvent(backend_events::ConfigApplied{ConfigMode::Default, {}, "done"}),
       true, true, {1, "done"}, 0},
      {"failed", BackendEvent(backend_events::ActionFailed{"Vanilla gameinfo.gi backup not found."}), false, true,
       {0, "Vanilla gameinfo.gi backup not found."}, 3},
      {"mods without a bridge", BackendEvent(backend_events::ModsChanged{{mod("pak08_dir.vpk", false)}}), true, false,
       {1, "before"}, 1},
      {"mods with a bridge", BackendEvent(backend_events::ModsChanged{{mod("pak01_dir.vpk", true), mod("x", false)}}), false, true,
       {1, "before"}, 2},
      {"mods with what could not be done",
       BackendEvent(backend_events::ModsChanged{{mod("pak08_dir.vpk", false)}, {}, "big.vpk could not be switched on: …"}),
       false, false, {0, "big.vpk could not be switched on: …"}, 1},
      {"mods with a new version taken",
       BackendEvent(backend_events::ModsChanged{{mod("x", false)}, {}, {}, "hud.vpk is taken as the new version of hud.vpk: …"}),
       false, false, {1, "hud.vpk is taken as the new version of hud.vpk: …"}, 1},
  };
  // The cases differ in what decides the bridge: an applied mode also finds one in the game folder
  // when its list is empty, while a changed mod list goes by that list alone, even with a bridge
  // archive in the folder. A changed list keeps the earlier status line unless it brings a
  // problem, marked 0, or a note, marked 1.
  for (auto& c : cases) {
    ModsFixture f;
    // A folder and fixture for each case, so that a settings file saved by one cannot be what
    // another reads back.
    f.data_dir = dir.path() / c.name;
    f.mods.paths = mod_manager_paths(f.data_dir);
    f.mods.bridge_ready = true;
    f.settings.active_config_mode = ConfigMode::Stats;
    f.settings_message = {1, "before"};
    f.mods.managed_mods = {mod("a", false), mod("b", false), mod("c", false)};
    if (c.deadlock_dir) {
      const auto deadlock = dir.path() / c.name / "Deadlock";
      // The file is called hud.vpk, so its name does not give it away as a bridge. It must be
      // written before learn_file can read it.
      testkit::write_file(deadlock / "game/citadel/addons/hud.vpk", test::sample_bridge_vpk());
      ASSERT_TRUE(learn_file(deadlock / "game/citadel/addons/hud.vpk"));  // as the apply read it
      f.settings.deadlock_dir = deadlock.string();
    }
    const bool applied = c.event.get_if<backend_events::ConfigApplied>() != nullptr;
    // Has to run before the checks below, which read the state it leaves. Only an applied mode
    // asks for the settings to be saved.
    EXPECT_EQ(f.apply(c.event).save_settings, applied) << c.name;
    EXPECT_EQ(f.mods.bridge_ready, c.bridge_ready) << c.name;
    EXPECT_EQ(f.settings_message, c.line) << c.name;
    EXPECT_EQ(f.mods.managed_mods.size(), c.mods) << c.name;
    if (applied) {
      EXPECT_EQ(f.settings.active_config_mode, ConfigMode::Default) << c.name;
      // Read back from disk, so this covers the write in apply as well as the value in memory.
      auto saved = load_settings(f.data_dir);
      EXPECT_EQ(saved.active_config_mode, ConfigMode::Default) << c.name;
    } else {
      EXPECT_EQ(f.settings.active_config_mode, ConfigMode::Stats) << c.name;
    }
  }
}

// The answers carry the mods page's notice; an answer without one keeps the one shown. An applied
// mode is the folder's.
TEST(ConfigEvents, NoticesReachTheModsPage) {
  testkit::TempDir dir;
  ModsFixture f;
  f.data_dir = dir.path();
  f.mods.notice = "earlier";
  BackendEvent none(backend_events::ModsChanged{{}, ""});
  f.apply(none);
  EXPECT_EQ(f.mods.notice, "earlier");
  struct Case {
    const char* name;
    BackendEvent event;
  } cases[] = {
      {"mods", BackendEvent(backend_events::ModsChanged{{}, "rebuilt"})},
      {"failed", BackendEvent(backend_events::ActionFailed{"no", "rebuilt"})},
      {"applied", BackendEvent(backend_events::ConfigApplied{ConfigMode::Competitive, {}, "ok", "rebuilt"})},
  };
  for (auto& c : cases) {
    // The cases share one fixture. Without clearing, the notice from the first would satisfy the
    // check for the other two.
    f.mods.notice.clear();
    f.apply(c.event);
    EXPECT_EQ(f.mods.notice, "rebuilt") << c.name;
  }
  // Relies on the applied case, the only one with a mode, having run in the loop.
  EXPECT_EQ(f.mods.folder_mode, ConfigMode::Competitive);
}

// The window shows a Deadlock folder as its own record has it: the mode applied there, none for
// a folder no mode was applied in (settings.json then holds Stats), its addons by the record.
TEST(ConfigEvents, AFolderIsShownWithItsOwnMode) {
  testkit::TempDir dir;
  const ModManagerPaths paths = mod_manager_paths(dir.path() / "data");
  const auto a = dir.path() / "A";
  const auto b = dir.path() / "B";
  // Both folders hold an archive of the same name, so a different label for it can only come from
  // the record or the contents.
  testkit::write_file(a / "game/citadel/addons/pak02_dir.vpk", "pack");
  testkit::write_file(b / "game/citadel/addons/pak02_dir.vpk", "mine");
  AddonsRecord record;
  // Only A gets an entry, under the key made from its path. B is left out on purpose and stands
  // for a folder no mode was applied in.
  record.folders.push_back(GameFolderRecord{folder_key(a), "Competitive", {{"pak02_dir.vpk", "pack", "Trimcore", "x", 4}}, {}});
  ASSERT_TRUE(save_addons_record(paths, record));
  ModsState mods;
  mods.paths = paths;
  AppSettings settings;
  show_game_folder(mods, settings, a);
  EXPECT_EQ(mods.folder_mode, ConfigMode::Competitive);
  EXPECT_EQ(settings.active_config_mode, ConfigMode::Competitive);
  ASSERT_EQ(mods.managed_mods.size(), 1u);
  EXPECT_EQ(mods.managed_mods[0].display_name, "pak02_dir.vpk (Trimcore)");
  // The same state is reused after A, so this also checks that A's mode and its list are replaced
  // and do not linger.
  show_game_folder(mods, settings, b);
  EXPECT_EQ(mods.folder_mode, std::nullopt);
  EXPECT_EQ(settings.active_config_mode, std::nullopt);  // what the window shows, null in the file
  ASSERT_EQ(mods.managed_mods.size(), 1u);
  EXPECT_EQ(mods.managed_mods[0].display_name, "pak02_dir.vpk (Active Addon)");
}

}  // namespace
}  // namespace vv
