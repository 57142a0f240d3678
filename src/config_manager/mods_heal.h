#pragma once
// The addons record opened for a change of a game folder (a journal a killed run left is the
// start's to put back first: recover_interrupted_apply); the record and the mods list made whole,
// once, from what the folders hold, in memory, then written by settle_opened_record (the start)
// or with the apply that takes it (config_apply.h):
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
//   other addon is the player's own (bytes the record notes as a replaced version's among them),
//   adopted at the next apply there. Its mode is read back from
//   what it holds: Competitive where it holds an addon of a pack's that the program placed (a
//   record lost, its copy naming them), else none (`read_back`: its gameinfo.gi is read back too,
//   no edit of the pack's being known). The records of other folders stay as they are.
// - a mod the folder's record placed there and the player changed by hand since: its file
//   replaced (another stamp, other bytes) is forgotten by the record (its name kept), so that the
//   next apply reads it as the player's: that mod's new version where it holds that mod, never
//   by its name alone (mode_plan.h); its file deleted switches it off, so that no apply puts it
//   back, and the player is told.
// Only copies whose bytes are kept elsewhere are ever deleted.
#include <filesystem>
#include <functional>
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

// A file that does not read, to keep aside before the record is saved, and how the player is told
// where it went ("It was set aside as {name}" or "It could not be set aside ({error})").
struct FileToSetAside {
  std::filesystem::path path;
  std::function<std::string(const std::string& where)> told;
  bool required = false;  // the record itself: a failure stops the change
};
// A copy to make before the record that names it is saved.
struct CopyToKeep {
  std::filesystem::path from, to;
};
// What making the record whole writes: files set aside, then copies kept, then the record saved,
// then the stash copies whose bytes the list keeps elsewhere deleted.
struct RecordSettlement {
  std::vector<FileToSetAside> set_aside;
  std::vector<CopyToKeep> copies;
  bool save = false;
  std::vector<std::filesystem::path> drop;
  bool empty() const { return set_aside.empty() && copies.empty() && !save && drop.empty(); }
};

struct OpenedRecord {
  AddonsRecord record;
  std::vector<ManagedMod> mods;  // the mods list, made whole
  // For the player, once: a damaged mods list rebuilt, a cut-off change not put back yet, a
  // mod's file deleted by hand.
  std::string notice;
  RecordSettlement settle;  // what settle_opened_record writes
};

// The record and the list as described above, read and made whole in memory: nothing is written
// (settle_opened_record writes it; an apply writes it with its journal). `config` gives the
// Deadlock folder and the pack paths; an empty folder makes no folder record. A record whose
// bytes are no record is made anew (set aside when settled, the player told); one the system
// cannot read is an error: "The addons record {path} cannot be read ({error}), …". A record with
// a journal a killed run left is given as it is, for the start's recovery (recover_interrupted_apply).
// The copies beside the record (the mods list, the program's addons, the player's files) are read
// only where the record is lost or an earlier release wrote it.
Result<OpenedRecord> read_opened_record(const ModManagerPaths& paths, const ConfigModeInput& config,
                                        const platform::Environment& env = platform::process_environment());
// Writes what the open found (RecordSettlement, in its order), adding to the notice where the
// files set aside went. Error: "Failed setting aside the unreadable addons record: {}", the save's.
// `until_save`: only what comes before the save (an apply saves the record itself, then calls it
// again for the rest).
Status settle_opened_record(const ModManagerPaths& paths, OpenedRecord& opened, bool until_save = false);
// read_opened_record, then settle_opened_record: the start's open.
Result<OpenedRecord> open_addons_record(const ModManagerPaths& paths, const ConfigModeInput& config,
                                        const platform::Environment& env = platform::process_environment());

// "A config change that was cut off is not put back yet: …"; for a record with a journal.
std::string pending_journal_notice(const AddonsRecord& record);

// "A config change that was cut off could not be put back whole: {what}. …"; empty when it was.
std::string roll_back_notice(const RollBack& rolled);

}  // namespace vv
