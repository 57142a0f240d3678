#pragma once
// The addons record opened for a change of a game folder: a journal left by a killed run put
// back first; then the record and the mods list made whole, once, from what the folders hold:
// - no record (a first run, or a data folder of an earlier version that kept none): list
//   entries with the same bytes become one (switched on when any was); entries and stash copies
//   holding the bytes of the pack's, the hit sounds' or the bridge's own addons leave the list
//   (their copies go, the same bytes being the pack's); any other stash copy the list lacks
//   ("stashed_" copies of the player's first mods among them) comes into the list, switched on;
// - a mods list that does not read (cut short, of the wrong shape, too deep, too large): set
//   aside and rebuilt from the stash, every copy listed once, each mod switched as the record's
//   copy of the list has it, else on when the game folder holds its bytes; the player is told
//   what was set aside and what was kept;
// - a stash copy the list does not name (and no journal names): listed once in the same way,
//   or removed when a listed mod or the pack holds its bytes;
// - a game folder the record holds nothing of yet (a first run, or the folder setting moved to
//   another install): its record is made from its addons by their bytes alone: the pack's, the
//   hit sounds', the bridge's (by its script) or a listed mod's are recorded as such, every
//   other addon is the player's own, adopted at the next apply there. It has no mode yet. The
//   records of other folders stay as they are.
// - a mod the folder's record placed there and the player changed by hand since: its file
//   replaced (another stamp, other bytes) is that mod's new version, its stash copy taking the
//   bytes, never a second mod beside the old one; its file deleted switches it off, so that no
//   apply puts it back; the player is told of each.
// Only copies whose bytes are kept elsewhere are ever deleted.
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
// hit sounds of the full pack, every one of those the program placed before (`placed`) and the
// bridge folder's archives, by their bytes' MD5.
std::vector<ProgramAddon> program_addons(const ModManagerPaths& paths, const ConfigModeInput& config,
                                         const std::vector<PlacedAddon>& placed, const platform::Environment& env);

struct OpenedRecord {
  AddonsRecord record;
  std::vector<ManagedMod> mods;  // the mods list, made whole
  // For the player, once: a damaged mods list rebuilt, a cut-off change that could not be put back.
  std::string notice;
};

// The record and the list as described above, saved when they were made whole. `config` gives
// the Deadlock folder and the pack paths; an empty folder makes no folder record. A record whose
// bytes are no record is set aside and made anew (the player told); one the system cannot read
// is an error (load_addons_record's), nothing changed.
Result<OpenedRecord> open_addons_record(const ModManagerPaths& paths, const ConfigModeInput& config,
                                        const platform::Environment& env = platform::process_environment());

// "A config change that was cut off could not be put back whole: {what}. …"; empty when it was.
std::string roll_back_notice(const RollBack& rolled);

}  // namespace vv
