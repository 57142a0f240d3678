#pragma once
// Puts the game folder into one config mode: working folders, first-run backups, then one
// change of the game folder planned whole and made at once, with the addons record
// (addons_record.h) as the one account of which addon is whose:
// - every addon in the addons folder that the record does not name with its bytes (and that
//   carries no bridge script while the bridge folder keeps one) is the player's own: adopted
//   into the mods list with a stash copy of its bytes, under a name no entry has ("custom_{name}",
//   else "custom_{n}_{name}"), or known as the mod already listed with the same bytes;
// - the mode's files (the pack, the hit sounds, the bridge, the enabled mods, gameinfo.gi,
//   video.txt, autoexec.cfg) are staged; a file whose target holds the same bytes already is
//   left as it is, so applying a mode again changes no byte;
// - the journal (the record's `pending`) is written, then every addon that does not stay is
//   moved out and every staged file in (first versions kept under backups/game), then the mods
//   list, the pack-slot map and the record with the new state are saved.
// A step that fails after the journal puts the game folder and the list back as they were; the
// text then goes on "The game files were put back as they were." (or "Could not put back {file:
// why; ...}."). A run killed on the way is put back at the next start (recover_interrupted_apply).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/config_manager/addons_record.h"
#include "src/config_manager/config_mode.h"
#include "src/config_manager/managed_mod.h"
#include "src/config_manager/mod_manager_paths.h"
#include "src/core/result.h"
#include "src/platform/environment.h"

namespace vv {

struct ConfigApplyOutcome {
  std::vector<ManagedMod> mods;
  std::string message;
};

// gameinfo.gi.orig (from gameinfo.gi.bak, else the stripped gameinfo.gi), video.txt.orig and
// autoexec.cfg.orig once (never from a file that holds the pack's bytes, as `record` knows
// them); the pack from Downloads into packs; a bridge adopted from addons.
Status ensure_config_backups(const std::filesystem::path& deadlock_dir, const ModManagerPaths& paths,
                             const AddonsRecord& record,
                             const platform::Environment& env = platform::process_environment());

Result<ConfigApplyOutcome> apply_config_mode(ConfigMode mode, const std::filesystem::path& deadlock_dir,
                                             const ModManagerPaths& paths,
                                             const std::optional<std::string>& trimcore_zip_path,
                                             const std::optional<std::string>& trimcore_full_zip_path,
                                             const platform::Environment& env = platform::process_environment());
Result<ConfigApplyOutcome> apply_config_mode(const ConfigModeInput& config, const ModManagerPaths& paths,
                                             const platform::Environment& env = platform::process_environment());

// The active mode of the mod commands: the one the last completed apply left (the record's),
// else `config.mode` (a data folder without one yet).
ConfigMode active_config_mode(const ModManagerPaths& paths, const ConfigModeInput& config,
                              const platform::Environment& env = platform::process_environment());

// Sets `enabled` of every manifest entry with this id; under Competitive (active_config_mode)
// applies it again with the change, which is saved with that apply, else saves and rescans.
Result<std::vector<ManagedMod>> update_mod_enabled(const ModManagerPaths& paths, std::string_view mod_id,
                                                   bool enabled, const ConfigModeInput& config,
                                                   const platform::Environment& env = platform::process_environment());

// A bridge archive becomes bridge/vt_live_bridge.vpk and the active mode (active_config_mode)
// is applied again; any other archive is stashed as "user_{name}" (else "user_{n}_{name}" when
// an entry has that name) with a manifest entry, unless a listed mod has its bytes already, and
// Competitive, when active, is applied again with the new entry. Both applies take the packs of
// `config`, as an apply and a toggle do. Errors: the working folders' text, "Invalid VPK
// filename", "Failed importing bridge VPK: {}", "Failed copying VPK: {}", or those of the mode.
Result<std::vector<ManagedMod>> import_vpk(const ModManagerPaths& paths, const std::filesystem::path& source,
                                           const ConfigModeInput& config,
                                           const platform::Environment& env = platform::process_environment());

}  // namespace vv
