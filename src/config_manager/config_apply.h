#pragma once
// One change of a game folder into a config mode, in four steps, each a call a caller (or a test)
// can stop after:
// - plan: the record opened for the folder (mods_heal.h), the player's video.txt and autoexec.cfg
//   kept for the install when a pack's will replace them (install_backups.h), every addon the
//   record does not know as the program's adopted into the list (its copy, data parts and all,
//   still to make; a listed mod's copy that lacks data parts the addon has gets them), the
//   mode's files staged in a staging folder below the Deadlock folder; nothing else is changed;
// - journal: the record saved with `pending`: the stash copies it is about to make and every
//   move it is about to make;
// - move: the stash copies made, then every addon that does not stay moved out with its data
//   parts and every staged file in (first versions kept in the install's backups,
//   install_backups.h);
// - commit: the folders the moves changed synced, then the record with the new state (no
//   `pending`, the pack's addons noted among the program's) saved with its copies
//   (save_addons_record).
// A step that fails after the journal puts back what it names (roll_back_apply); one before it
// leaves nothing. An object dropped between the journal and the commit leaves the staging
// folder and the journal as a killed run does, for recover_interrupted_apply.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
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

// The change a mod command makes to the list, saved with the apply it runs.
struct ModsChange {
  std::function<void(std::vector<ManagedMod>&)> edit;
  // An import's stash copies, its directory file's first, then its data parts': journalled, then
  // made from their sources in the move step.
  std::vector<JournalCopy> copies;
};

// "{prefix}{name}", else "{prefix}{n}_{name}" from 2 on: a stash file name no entry of `mods` has,
// and that names no data part of an entry's nor has one an entry names.
std::string unused_stash_name(std::string_view prefix, const std::string& name, const std::vector<ManagedMod>& mods);

// "The Deadlock folder {path} …: … Nothing was changed." when the folder holds no
// game/citadel/gameinfo.gi (not installed there, or its drive is not mounted; with the rest of
// game/citadel there, verifying the game files in Steam restores it); none when it does.
std::optional<std::string> missing_game_refusal(const std::filesystem::path& deadlock_dir);

class ConfigApply {
 public:
  // Errors: missing_game_refusal's, the working folders', the record's, the backups', the mode's.
  static Result<ConfigApply> plan(ConfigMode mode, const ConfigModeInput& config, const ModManagerPaths& paths,
                                  const ModsChange& change,
                                  const platform::Environment& env = platform::process_environment());
  // Each returns the failure text, with what was put back once a journal was written.
  Status journal();
  Status move();
  Result<ConfigApplyOutcome> commit();

  // The moves the journal names (empty before it).
  const std::optional<PendingApply>& pending() const;

  ConfigApply(ConfigApply&&) noexcept;
  ConfigApply& operator=(ConfigApply&&) noexcept;
  ~ConfigApply();

 private:
  struct State;
  explicit ConfigApply(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

// plan, journal, move, commit; the first failure's text.
Result<ConfigApplyOutcome> run_config_apply(ConfigMode mode, const ConfigModeInput& config, const ModManagerPaths& paths,
                                            const ModsChange& change,
                                            const platform::Environment& env = platform::process_environment());

}  // namespace vv
