#pragma once
// One change of a game folder (a config mode, or a change of the mods list alone), in four steps,
// each a call a caller (or a test) can stop after:
// - plan: the record opened for the folder and made whole in memory (read_opened_record), the
//   folder read (folder_view.h) and the change planned from the two alone (mode_plan.h); nothing
//   of the game folder, the record or the stash is changed (the working folders are made, the
//   pack kept in packs and the bridge adopted); a journal a killed run left is refused, for the
//   start to put back;
// - journal, first: what opening the record found written (the files that do not read set aside,
//   the player's files an earlier release kept carried), the record itself saved with the change;
// - journal: the player's video.txt and autoexec.cfg kept for the install where a pack's will
//   replace them (install_backups.h), the plan's files staged in a staging folder below the
//   Deadlock folder (a mod whose file cannot be staged is left out: planned again without it,
//   switched off and named with why; on a full disk "the disk that holds {folder} is full: {size}
//   are needed there, {size} are free"), then the record saved with `pending`: the stash copies
//   it is about to make and every move it is about to make;
// - move: the stash copies made, then every addon that does not stay moved out with its data
//   parts and every staged file in (first versions kept in the install's backups);
// - commit: the folders the moves changed synced, then the record with the new state (no
//   `pending`, the pack's addons noted among the program's) saved with its copies
//   (save_addons_record); then the stash copies the opened list and the change let go deleted.
// A step that fails after the journal puts back what it names (roll_back_apply); one before it
// leaves nothing. An object dropped between the journal and the commit leaves the staging
// folder and the journal as a killed run does, for recover_interrupted_apply.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "src/config_manager/addons_record.h"
#include "src/config_manager/config_mode.h"
#include "src/config_manager/folder_view.h"
#include "src/config_manager/managed_mod.h"
#include "src/config_manager/mod_manager_paths.h"
#include "src/config_manager/mode_plan.h"
#include "src/core/result.h"
#include "src/platform/environment.h"

namespace vv {

struct ConfigApplyOutcome {
  std::vector<ManagedMod> mods;
  std::string message;
  // The switched-on mods that are not in the game as the change leaves it (file name -> why;
  // ModePlan::not_mounted).
  std::map<std::string, NotInGame> not_mounted = {};
  // The files taken as mods' new versions, each naming both (ModePlan::new_versions).
  std::vector<std::string> new_versions = {};
  // The stash copies let go that could not be moved to the trash ("{file}: {why}"; kept, listed
  // again at the next open).
  std::vector<std::string> not_dropped = {};
};

// The pack's entries of `entries` (all of them when none) staged below `staged`'s root.
StageResult stage_pack_entries(StagedFiles& staged, const PackView& pack,
                               const std::optional<std::set<uint64_t>>& entries = std::nullopt);

// "The Deadlock folder {path} …: … Nothing was changed." when the folder holds no
// game/citadel/gameinfo.gi (not installed there, or its drive is not mounted; with the rest of
// game/citadel there, verifying the game files in Steam restores it); none when it does.
std::optional<std::string> missing_game_refusal(const std::filesystem::path& deadlock_dir);

// "The drive that holds the Deadlock folder {path} is mounted read-only, …. Nothing was changed."
// where it is; none otherwise.
std::optional<std::string> read_only_drive_refusal(const std::filesystem::path& deadlock_dir);

class ConfigApply {
 public:
  // `mode` none: the change of the list alone (its stash copies made, the game folder untouched).
  // Errors: missing_game_refusal's, read_only_drive_refusal's (with a mode), the working folders', the
  // record's, the folder's, the mode's.
  static Result<ConfigApply> plan(std::optional<ConfigMode> mode, const ConfigModeInput& config,
                                  const ModManagerPaths& paths, const ModsChange& change,
                                  const platform::Environment& env = platform::process_environment(),
                                  std::string* notice = nullptr);
  // A mod command's change: Competitive again when the folder's own record says it is in it
  // (never the mode the window shows), else the list alone.
  static Result<ConfigApply> plan_mods_change(const ConfigModeInput& config, const ModManagerPaths& paths,
                                              const ModsChange& change,
                                              const platform::Environment& env = platform::process_environment(),
                                              std::string* notice = nullptr);
  // The folder's own mode again, whatever it is (none: the list alone).
  static Result<ConfigApply> plan_folder_mode(const ConfigModeInput& config, const ModManagerPaths& paths,
                                              const ModsChange& change,
                                              const platform::Environment& env = platform::process_environment(),
                                              std::string* notice = nullptr);
  // `env` is kept for the commit: it outlives the object.
  // Each returns the failure text, with what was put back once a journal was written.
  Status journal();
  Status move();
  Result<ConfigApplyOutcome> commit();

  // The moves the journal names (empty before it).
  const std::optional<PendingApply>& pending() const;
  // What opening the record found for the player, and where the journal set its files aside.
  const std::string& notice() const;

  ConfigApply(ConfigApply&&) noexcept;
  ConfigApply& operator=(ConfigApply&&) noexcept;
  ~ConfigApply();

 private:
  struct State;
  explicit ConfigApply(std::unique_ptr<State> state);
  static Result<ConfigApply> plan_in(const ConfigModeInput& config, const ModManagerPaths& paths,
                                     const ModsChange& change, const platform::Environment& env,
                                     const std::function<std::optional<ConfigMode>(const AddonsRecord&)>& mode_of,
                                     bool mods_command, std::string* notice);
  std::unique_ptr<State> s_;
};

// plan (or plan_mods_change), journal, move, commit; the first failure's text. `notice`, when
// given, takes what opening the record found for the player, whatever the outcome.
Result<ConfigApplyOutcome> run_config_apply(std::optional<ConfigMode> mode, const ConfigModeInput& config,
                                            const ModManagerPaths& paths, const ModsChange& change,
                                            const platform::Environment& env = platform::process_environment(),
                                            std::string* notice = nullptr);
Result<ConfigApplyOutcome> run_mods_change(const ConfigModeInput& config, const ModManagerPaths& paths,
                                           const ModsChange& change,
                                           const platform::Environment& env = platform::process_environment(),
                                           std::string* notice = nullptr);
// The same with the mode the folder's own record says its last apply left (none: the list alone).
Result<ConfigApplyOutcome> run_folder_mode_again(const ConfigModeInput& config, const ModManagerPaths& paths,
                                                 const ModsChange& change,
                                                 const platform::Environment& env = platform::process_environment(),
                                                 std::string* notice = nullptr);

}  // namespace vv
