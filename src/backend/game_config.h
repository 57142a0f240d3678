#pragma once
// The mod-manager operations the game-config command handlers call, injected through
// BackendServices so that tests can stand in for them.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "src/config_manager/config_modes.h"
#include "src/config_manager/managed_mod.h"
#include "src/config_manager/mod_manager_paths.h"
#include "src/core/result.h"
#include "src/protocol/commands.h"

namespace vv {

struct ModManagerOps {
  // ApplyConfigMode: the mods list and status text, or the failure text.
  std::function<Result<ConfigApplyOutcome>(const ModManagerPaths&, const commands::ApplyConfigMode&)> apply_config_mode;
  // SetModEnabled and ImportVpk: the new mods list, or the failure text.
  std::function<Result<std::vector<ManagedMod>>(const ModManagerPaths&, const commands::SetModEnabled&)> set_mod_enabled;
  std::function<Result<std::vector<ManagedMod>>(const ModManagerPaths&, const commands::ImportVpk&)> import_vpk;
};

// The config manager's own operations.
ModManagerOps make_mod_manager_ops();

}  // namespace vv
