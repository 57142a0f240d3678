#pragma once
// Puts a game folder into one config mode (config_apply.h: one change planned whole, journalled
// and made at once), with the addons record (addons_record.h) as the one account of which addon
// of each folder is whose and which mode the folder is in:
// - every addon of the folder that its record does not name with its bytes (and that carries no
//   bridge script while the bridge folder keeps one) is the player's own: adopted into the mods
//   list with a stash copy of its bytes, under a name no entry has ("custom_{name}", else
//   "custom_{n}_{name}"), or known as the mod already listed with the same bytes; one mod's bytes
//   under two names are one entry; one holding a listed mod's entries is its new version, the
//   earlier one kept, switched off (mode_plan.h);
// - the mode's files (the pack, the hit sounds, the bridge, the enabled mods, gameinfo.gi,
//   video.txt, autoexec.cfg) are staged; a file whose target holds the same bytes already is
//   left as it is, so applying a mode again changes no byte, and a pack entry placed from the
//   same archive into a file that is as it was left is not unpacked again;
// - gameinfo.gi is always the install's current file with ours taken out (the addons path, the
//   pack's settings the record names, other mod tools' paths) and the mode's put in: the game's
//   own lines as they stand (a game update or a Steam verify is the new stock), the player's own
//   lines kept; Default gives back the player's video.txt and autoexec.cfg where a pack's stand
//   (gameinfo_paths.h, install_backups.h).
// A step that fails after the journal puts the game folder and the list back as they were; the
// text then goes on "The game files were put back as they were." (or "Could not put back {file:
// why; ...}; it is tried again at the next start."). A run killed on the way is put back at the
// next start (recover_interrupted_apply). A folder without the game's files is refused whole
// (missing_game_refusal). The mod commands take the mode of the folder's own record, never the
// one the window shows: a folder no mode was applied to gets none applied by them.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/config_manager/config_apply.h"
#include "src/config_manager/config_mode.h"
#include "src/config_manager/managed_mod.h"
#include "src/config_manager/mod_manager_paths.h"
#include "src/core/result.h"
#include "src/platform/environment.h"

namespace vv {

// `notice`, when given, takes what opening the folder's record found for the player (a damaged
// list rebuilt, a mod's file deleted by hand, a change cut off not put back yet), whatever the
// outcome: each command opens the record once.
Result<ConfigApplyOutcome> apply_config_mode(ConfigMode mode, const std::filesystem::path& deadlock_dir,
                                             const ModManagerPaths& paths,
                                             const std::optional<std::string>& trimcore_zip_path,
                                             const std::optional<std::string>& trimcore_full_zip_path,
                                             const platform::Environment& env = platform::process_environment());
Result<ConfigApplyOutcome> apply_config_mode(const ConfigModeInput& config, const ModManagerPaths& paths,
                                             const platform::Environment& env = platform::process_environment(),
                                             std::string* notice = nullptr);

// The mode the last completed apply left in `config.deadlock_dir` (the record read as it stands,
// nothing written); none when no mode was applied there, or the record cannot be read.
std::optional<ConfigMode> folder_config_mode(const ModManagerPaths& paths, const ConfigModeInput& config,
                                             const platform::Environment& env = platform::process_environment());

// What the start's open of the record for `config`'s folder finds for the player (mods_heal.h's
// notice), written as the start writes it. The record of a folder without the game's files is not
// made.
std::string game_folder_notice(const ModManagerPaths& paths, const ConfigModeInput& config,
                               const platform::Environment& env = platform::process_environment());

// A mod command's answer: the list as the game folder now stands, and, when the command could not
// do what it was asked (the mod's file could not be placed, its stash copy is gone, the game
// cannot load it), why and what to do; the list then shows a mod that is not in the game off
// where it could not be placed. `message`: what the command took as a mod's new version, naming
// both as the player knows them.
struct ModsAnswer {
  std::vector<ManagedMod> mods;
  std::string failure;
  std::string message = {};
  // A delete that found no trash on the copy's disk: nothing was changed, and this asks the
  // player whether to delete the mod for good.
  std::string no_trash = {};
};

// What to do about a mod that is not in the game, by why.
std::string_view not_in_game_advice(NotInGameKind kind);

// Sets `enabled` of every list entry with this id (switched on, the other versions of its mod go
// off: never two versions in the game; a file waiting for a choice is not switched on: "{name}
// waits for your choice: … Nothing was changed."); in a folder in Competitive applies it again with the
// change, which is saved with that apply, else saves the list. Switched on, a mod that is not in
// the game afterwards (under Competitive), or whose stash copy is gone, is the answer's failure:
// "{name} could not be switched on: {why}. {what to do}".
Result<ModsAnswer> update_mod_enabled(const ModManagerPaths& paths, std::string_view mod_id, bool enabled,
                                      const ConfigModeInput& config,
                                      const platform::Environment& env = platform::process_environment(),
                                      std::string* notice = nullptr);

// Deletes a switched-off mod from the list (an earlier version kept when a newer one came): its
// entry goes and, once the list is saved without it, its stash copy with its data parts goes to
// the user's trash (platform/trash.h), from where the file manager puts it back; the game folder
// is not touched. Where the copy's disk has no trash nothing is changed and the answer's
// `no_trash` asks whether to delete it for good, which `for_good` does. Errors: "{name} is
// switched on: switch it off before deleting it. Nothing was changed.", "No mod {id} is listed.
// Nothing was changed.", those of the change.
Result<ModsAnswer> delete_mod(const ModManagerPaths& paths, std::string_view mod_id, const ConfigModeInput& config,
                              const platform::Environment& env = platform::process_environment(),
                              std::string* notice = nullptr, bool for_good = false);

// The player's choice about a file that waits (ManagedMod::overlap): `new_version`, it takes the
// place and the switch of the mod it overlaps (the earlier version kept, switched off); else it is
// a mod of its own, switched on. In a folder in Competitive it is applied again. Errors: "No mod {id}
// waits for a choice. Nothing was changed.", those of the change. A mod that is not in the game
// afterwards (its file could not be placed) is the answer's failure.
Result<ModsAnswer> choose_mod_version(const ModManagerPaths& paths, std::string_view mod_id, bool new_version,
                                      const ConfigModeInput& config,
                                      const platform::Environment& env = platform::process_environment(),
                                      std::string* notice = nullptr);

// A bridge archive becomes bridge/vt_live_bridge.vpk and the folder's mode, when it has one, is
// applied again; any other archive is stashed as "user_{name}" (else "user_{n}_{name}" when an
// entry has that name) with its data parts beside it ("user_{stem}_000.vpk", ...) and a manifest
// entry, unless a listed mod has its bytes already, the copies journalled before they are made;
// an archive that holds a listed mod's new version takes that mod's place and switch (the earlier
// version kept, switched off; mode_plan.h); Competitive, when the folder is in it, is applied
// again with the new entry. Both applies take the packs of `config`. Errors: missing_game_refusal's,
// the working folders' text, "Invalid VPK filename", check_addon_archive's (no readable VPK, or one
// a data part of which is not beside it), "Failed importing bridge VPK: {}", "Failed copying VPK:
// {}", or those of the mode. An import whose mod is not in the game afterwards (under Competitive:
// its file could not be placed, a full disk among them) is listed off, the answer's failure saying
// why.
Result<ModsAnswer> import_vpk(const ModManagerPaths& paths, const std::filesystem::path& source,
                              const ConfigModeInput& config,
                              const platform::Environment& env = platform::process_environment(),
                              std::string* notice = nullptr);

}  // namespace vv
