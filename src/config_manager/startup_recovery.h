#pragma once
// The start's first look at the game folder: what a killed run left half done is put back, then
// the temporaries are swept. The start-up step of the program is this function.
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "src/config_manager/mod_manager_paths.h"
#include "src/platform/environment.h"

namespace vv {

// What the recovery step did, for the window.
struct StartupRecovery {
  bool put_back = false;      // a config change a killed run left was put back whole
  bool game_swept = false;    // the Deadlock folder's own temporaries were swept
  std::string notice;         // for the mods page: what could not be put back, a record that does not read
};

// A config change a killed run left half done is put back first (recover_interrupted_apply); then
// `between` runs; then the temporaries are swept below the data folder and in the game folders
// the program writes (the replay folder's downloads among them); the Deadlock folder itself,
// where the staging folders lie, only while the addons record reads and no journal is left. `env`
// gives the user's trash (the copies of mods deleted by a change cut off go there). The folders
// below the data folder in `apart` are left to the caller (one may be on a drive of its own that
// does not answer).
StartupRecovery recover_and_sweep(const ModManagerPaths& paths, const std::filesystem::path& data_dir,
                                  const std::optional<std::filesystem::path>& game_dir,
                                  const std::function<void()>& between = {},
                                  const platform::Environment& env = platform::process_environment(),
                                  std::span<const std::filesystem::path> apart = {});

}  // namespace vv
