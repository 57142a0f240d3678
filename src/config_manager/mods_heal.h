#pragma once
// The addons record opened for a change of the game folder: a journal left by a killed run put
// back first; when there is no record (a first run, or a data folder of an earlier version that
// kept none), one is made once from what the folders hold, and the mods list healed on the way:
// - list entries with the same bytes become one (switched on when any was);
// - entries and stash copies holding the bytes of the pack's, the hit sounds' or the bridge's own
//   addons are no mods of the player's: such entries leave the list (their copies go, the same
//   bytes being the pack's);
// - any other stash copy the list lacks ("stashed_" copies of the player's first mods among them)
//   comes into the list, switched on;
// - the addons of the game folder whose bytes are the pack's, the hit sounds', the bridge's or a
//   listed mod's are recorded as such; a name of the old pack-slot map stays the pack's. Every
//   other addon there is the player's own, adopted at the next apply.
// Only copies whose bytes are kept elsewhere are ever deleted.
// A record of another Deadlock folder (the folder setting changed, or the first record was made
// before the folder existed) has its addons taken anew from this folder in the same way, with
// no mode applied yet.
#include <string>
#include <vector>

#include "src/config_manager/addons_record.h"
#include "src/config_manager/config_mode.h"
#include "src/config_manager/mod_manager_paths.h"
#include "src/platform/environment.h"

namespace vv {

// Whose bytes a checksum is: the pack's, the hit sounds' or the bridge's own addons.
struct ProgramAddon {
  std::string md5;
  std::string owner;  // kOwnerPack, kOwnerHitSounds or kOwnerBridge
  std::string label;
};
// The pack's addons (from the pack archive `config` names, else the kept or downloaded one), the
// hit sounds of the full pack and the bridge folder's archives, by their bytes' MD5.
std::vector<ProgramAddon> program_addons(const ModManagerPaths& paths, const ConfigModeInput& config,
                                         const platform::Environment& env);

// The record as described above, saved when it was made. `config` gives the Deadlock folder and
// the pack paths.
AddonsRecord open_addons_record(const ModManagerPaths& paths, const ConfigModeInput& config,
                                const platform::Environment& env = platform::process_environment());

}  // namespace vv
