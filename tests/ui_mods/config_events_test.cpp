#include <gtest/gtest.h>

#include <filesystem>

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
    FollowUps out;
    std::visit(
        [&](auto& e) {
          if constexpr (is_mods_event_v<std::decay_t<decltype(e)>>) {
            FeaturePorts ports = kit.ports();
            out = handle(mods, ports, settings, settings_message, e);
          }
        },
        event.value);
    if (out.save_settings) {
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

ManagedMod mod(std::string name, bool bridge) {
  return ManagedMod{"active::" + name, name, name, true, false, bridge, 1};
}

TEST(ConfigEvents, ResultsUpdateModsBridgeModeAndStatus) {
  testkit::TempDir dir;
  struct Case {
    const char* name;
    BackendEvent event;
    bool deadlock_dir;  // with a game folder whose addons hold a bridge archive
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
  };
  for (auto& c : cases) {
    ModsFixture f;
    f.data_dir = dir.path() / c.name;
    f.mods.paths = mod_manager_paths(f.data_dir);
    f.mods.bridge_ready = true;
    f.settings.active_config_mode = ConfigMode::Stats;
    f.settings_message = {1, "before"};
    f.mods.managed_mods = {mod("a", false), mod("b", false), mod("c", false)};
    if (c.deadlock_dir) {
      const auto deadlock = dir.path() / c.name / "Deadlock";
      testkit::write_file(deadlock / "game/citadel/addons/hud.vpk", test::sample_bridge_vpk());
      f.settings.deadlock_dir = deadlock.string();
    }
    const bool applied = c.event.get_if<backend_events::ConfigApplied>() != nullptr;
    EXPECT_EQ(f.apply(c.event).save_settings, applied) << c.name;
    EXPECT_EQ(f.mods.bridge_ready, c.bridge_ready) << c.name;
    EXPECT_EQ(f.settings_message, c.line) << c.name;
    EXPECT_EQ(f.mods.managed_mods.size(), c.mods) << c.name;
    if (applied) {
      EXPECT_EQ(f.settings.active_config_mode, ConfigMode::Default) << c.name;
      auto saved = load_settings(f.data_dir);
      EXPECT_EQ(saved.active_config_mode, ConfigMode::Default) << c.name;
    } else {
      EXPECT_EQ(f.settings.active_config_mode, ConfigMode::Stats) << c.name;
    }
  }
}

}  // namespace
}  // namespace vv
