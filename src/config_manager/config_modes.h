#pragma once
// Puts the game folder into one config mode: working folders, first-run backups, the addons
// folder cleared of addon archives (the user's own moved to the stash, never lost), then the
// mode's own steps and the new mods list. Also the two mod commands built on it: enabling a
// stashed mod and importing an addon archive.
//
// Every write under the Deadlock folder goes through write_game_file or StagedFiles (first
// version kept under backups/game); files of the data folder through write_file_atomic. A
// Competitive pack is staged whole before anything in the game folder changes. A failing step
// ends the call with its text and puts back every file the call wrote (gameinfo.gi, video.txt,
// the addons it mounted, the pack-slot record) and the addons it took out of the addons folder,
// so the game mounts what it mounted before; once anything had changed, the text then goes on
// "The game files were put back as they were." (or "Could not put back {file: why; ...}.").
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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
// autoexec.cfg.orig once; the pack from Downloads into packs; a bridge adopted from addons.
Status ensure_config_backups(const std::filesystem::path& deadlock_dir, const ModManagerPaths& paths,
                             const platform::Environment& env = platform::process_environment());

// Clears `addons` of addon archives. A file leaves only when the data folder holds a copy: a
// bridge when `bridge` (the located bridge archive) is there; a program-managed name (stock
// slot or pack-slot key) when "stashed_{}" holds the same bytes; anything else (the user's
// own, or a managed name whose bytes differ from its stashed copy) as "custom_{}" with a
// manifest entry, saved before the addon leaves. Saves the manifest.
Status stash_addon_vpks(const std::filesystem::path& addons, const ModManagerPaths& paths,
                        const std::optional<std::filesystem::path>& bridge, std::vector<ManagedMod>& manifest);

Result<ConfigApplyOutcome> apply_config_mode(ConfigMode mode, const std::filesystem::path& deadlock_dir,
                                             const ModManagerPaths& paths,
                                             const std::optional<std::string>& trimcore_zip_path,
                                             const std::optional<std::string>& trimcore_full_zip_path,
                                             const platform::Environment& env = platform::process_environment());
Result<ConfigApplyOutcome> apply_config_mode(const ConfigModeInput& config, const ModManagerPaths& paths,
                                             const platform::Environment& env = platform::process_environment());

// Sets `enabled` of every manifest entry with this id, saves, then re-applies Competitive (when
// `config.mode`, the active mode, is Competitive) or rescans.
Result<std::vector<ManagedMod>> update_mod_enabled(const ModManagerPaths& paths, std::string_view mod_id,
                                                   bool enabled, const ConfigModeInput& config,
                                                   const platform::Environment& env = platform::process_environment());

// A bridge archive becomes bridge/vt_live_bridge.vpk and the active mode (`config.mode`) is
// applied again; any other archive is stashed as "user_{name}" with a manifest entry, and
// Competitive, when active, is applied again. Both applies take the packs of `config`, as an
// apply and a toggle do. Errors: the working folders' text, "Invalid VPK filename", "Failed
// importing bridge VPK: {}", "Failed copying VPK: {}", or those of the mode.
Result<std::vector<ManagedMod>> import_vpk(const ModManagerPaths& paths, const std::filesystem::path& source,
                                           const ConfigModeInput& config,
                                           const platform::Environment& env = platform::process_environment());

}  // namespace vv
