#pragma once
// Game files and mods as the window knows them: where the mod manager keeps its files, whether
// the telemetry bridge is mounted, whether the full Trimcore pack is found, the managed mods.
#include <chrono>
#include <optional>
#include <vector>

#include "src/config_manager/managed_mod.h"
#include "src/config_manager/mod_manager_paths.h"

namespace vv {

struct ModsState {
  ModManagerPaths paths;
  bool bridge_ready = false;
  bool full_pack_available = false;
  std::vector<ManagedMod> managed_mods;
  // Game-config commands sent (an apply, a mod switch, an import) and not answered yet.
  int commands_outstanding = 0;
  // When a quit was asked while one was outstanding (quit_wait.h).
  std::optional<std::chrono::steady_clock::time_point> quit_waiting_since;
};

}  // namespace vv
