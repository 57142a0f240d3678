// The game-config commands while the game runs: each is refused in words and no file changes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "src/backend/backend_service.h"
#include "tests/backend/service_kit.h"
#include "tests/support/process_kit.h"
#include "tests/support/records_test_util.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using testkit::read_file;
using testkit::TempDir;
using testkit::tree_of;
using testkit::write_file;


struct RunningKit {
  TempDir dir;
  fs::path deadlock = dir.path() / "Deadlock";
  ModManagerPaths paths = mod_manager_paths(dir.path() / "data");
  bool running = true;
  std::optional<test::ServiceKit> kit;

  RunningKit() {
    write_file(deadlock / "game/citadel/gameinfo.gi", "SearchPaths\n{\nGame citadel\n}\n");
    write_file(deadlock / "game/citadel/addons/pak05_dir.vpk", "a mod of the player's");
    write_file(dir.path() / "picked/pak09_dir.vpk", "an import");
    kit.emplace(BackendStartArgs{nullptr, dir.path(), paths, {}, deadlock / "game/citadel/console.log", {}});
    ModManagerOps ops = *kit->svc.mod_manager;
    ops.game_running = [this] { return running; };
    kit->svc.mod_manager = ops;
  }
  ConfigModeInput config(ConfigMode mode = ConfigMode::Stats) { return {deadlock.string(), {}, {}, mode}; }
  // The one answer once every game-config job has run.
  BackendEvent answer() {
    for (int i = 0; i < 5000 && kit->ctx->loop.game_config.outstanding() != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto events = kit->events();
    EXPECT_EQ(events.size(), 1u);
    return events.empty() ? BackendEvent(backend_events::ActionFailed{"no answer", {}}) : std::move(events.back());
  }
};

TEST(GameConfigWhileRunning, EachCommandIsRefusedAndNothingChanges) {
  RunningKit k;
  const auto before = tree_of(k.dir.path());
  const struct {
    BackendCommand command;
    const char* refusal;
  } cases[] = {
      {commands::ApplyConfigMode{k.config(ConfigMode::Competitive)},
       "Close Deadlock before changing the config preset: the game keeps its files open while it runs. Nothing was "
       "changed."},
      {commands::SetModEnabled{"custom_pak05_dir.vpk", false, k.config()},
       "Close Deadlock before switching mods on or off: the game keeps its addon files open while it runs. Nothing "
       "was changed."},
      {commands::ImportVpk{k.dir.path() / "picked/pak09_dir.vpk", k.config()},
       "Close Deadlock before importing a mod: the game keeps its addon files open while it runs. Nothing was "
       "changed."},
  };
  for (const auto& c : cases) {
    k.kit->command(c.command);
    const BackendEvent answer = k.answer();
    const auto* failed = answer.get_if<backend_events::ActionFailed>();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->message, c.refusal);
    EXPECT_EQ(tree_of(k.dir.path()), before) << c.refusal;
  }

  // Closed again: the same apply goes through.
  k.running = false;
  k.kit->command(commands::ApplyConfigMode{k.config()});
  EXPECT_TRUE(k.answer().get_if<backend_events::ConfigApplied>());
  EXPECT_NE(read_file(k.deadlock / "game/citadel/gameinfo.gi"), before.at("Deadlock/game/citadel/gameinfo.gi"));
}

// The default commands ask the process list with the builds editor's rule: a program running
// under the game's name counts.
TEST(GameConfigWhileRunning, TheDefaultProbeSeesAGameProcess) {
  const ModManagerOps ops = *default_backend_services().mod_manager;
  ASSERT_TRUE(ops.game_running);
  TempDir dir;
  EXPECT_TRUE(testkit::seen_while_named_process_runs(dir.path(), "deadlock.exe", ops.game_running));
}

}  // namespace
}  // namespace vv
