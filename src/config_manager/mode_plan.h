#pragma once
// One change of a game folder as a plan: a pure function of the addons record and the folder as
// read (folder_view.h), made again as it is whenever the apply must leave a mod out. The plan
// names every stash copy to make, every file to place (with where its bytes come from) and to
// take out, the player's files to keep first, the mods list and the record as the change leaves
// them, and the status text; ConfigApply (config_apply.h) applies it whole.
//
// - every addon of the folder that its record does not name with its bytes (and that carries no
//   bridge script while the bridge folder keeps one, and that the program never placed) is the
//   player's own: adopted into the list with a stash copy of its bytes, data parts and all,
//   under a name no entry has ("custom_{name}", else "custom_{n}_{name}"), or known as the mod
//   already listed with the same bytes (whose copy takes the data parts it lacks); one mod's
//   bytes under two names are one entry; one that plainly holds a listed mod's new version
//   (mod_identity.h), whatever its name, takes the newest version's place in the list and the
//   mod's switch, the earlier versions staying listed, switched off (`replaced_by`), so that never
//   two versions are in the game; one that overlaps a mod where what they hold cannot tell waits,
//   listed and switched off, out of the game, for the player's choice (`overlap`, take_choices);
//   bytes the record says were replaced before (an earlier version kept by hand, or the previous
//   release's name rule's guess) are the player's, listed, an earlier version of the mod they share
//   entries with, else a mod of their own; a file of the addons folder whose name the game never loads that plainly
//   holds a new version is taken so too, and leaves the folder; an import likewise;
// - the mode's files are planned where their target does not hold their bytes already, so that
//   applying a mode again changes no byte; every addon the mode does not mount leaves with its
//   data parts (one that does not read stays, and nothing may land on it);
// - gameinfo.gi is the install's current file with ours taken out and the mode's put in; Default
//   gives back the player's video.txt and autoexec.cfg where a pack's stand.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "src/config_manager/addons_record.h"
#include "src/config_manager/config_mode.h"
#include "src/config_manager/folder_view.h"
#include "src/config_manager/managed_mod.h"
#include "src/config_manager/planned_file.h"
#include "src/core/result.h"

namespace vv {

// The player's choice about a file that waits (ManagedMod::overlap): the new version of the mod it
// overlaps, or a mod of its own.
struct VersionChoice {
  std::string file;  // the waiting entry's file name
  bool new_version = false;
};

// The change a mod command makes to the list, saved with the apply it runs.
struct ModsChange {
  std::function<void(std::vector<ManagedMod>&)> edit;
  // An import's stash copies, its directory file's first, then its data parts': journalled, then
  // made from their sources in the move step.
  std::vector<JournalCopy> copies;
  // An import: adds its entry to the list as it stands, and gives the copies that entry needs.
  std::function<std::vector<JournalCopy>(std::vector<ManagedMod>&)> add = {};
  // Stash copies the change lets go (a mod the player deleted from the list): moved to the trash,
  // with their data parts, once the record without them is saved.
  std::vector<std::string> drop = {};
  bool drop_for_good = false;  // removed where their disk has no trash (the player said so)
  // The player's choices about files waiting for one.
  std::vector<VersionChoice> choices = {};
};

// "{prefix}{name}", else "{prefix}{n}_{name}" from 2 on: a stash file name no entry of `mods` has,
// and that names no data part of an entry's nor has one an entry names.
std::string unused_stash_name(std::string_view prefix, const std::string& name, const std::vector<ManagedMod>& mods);

// Why a switched-on mod is not in the game as a change leaves it: a value, with the words.
enum class NotInGameKind { StashCopyMissing, DiskFull, NotReadable, NotWhole, Other };
struct NotInGame {
  NotInGameKind kind = NotInGameKind::Other;
  std::string why;  // in the player's words ("its stashed copy is missing", "not whole: … is missing")
  bool operator==(const NotInGame&) const = default;
};

struct ModePlan {
  std::optional<ConfigMode> mode;  // none: a change of the list alone, the game folder untouched
  std::vector<JournalCopy> copies;
  std::vector<PlannedFile> files;     // in the order they land
  std::vector<std::string> removals;  // below the Deadlock folder
  std::vector<std::string> pack_leftovers;  // of the removals, the pack's other files (their emptied folders go too)
  std::vector<std::string> keep_player;  // below game/citadel: kept as the player's before the pack's replace them
  std::set<std::string> in_place;     // recorded files that hold their bytes already (below the Deadlock folder)
  std::vector<ManagedMod> mods;       // the list after
  // The mods switched on that are not in the game as the change leaves it, and why: under
  // Competitive every one not mounted, in any change those switched off (their stash copy gone,
  // their file not placed).
  std::map<std::string, NotInGame> not_mounted;
  // What the change took as mods' new versions, each naming both as the player knows them.
  std::vector<std::string> new_versions;
  AddonsRecord after;                 // the record after; its files' stamps are taken once they stand
  bool pack_files_carried = false;    // the pack's files of an earlier apply, kept where they still stand
  std::string message;
};

// The plan of `mode` (none: the list alone) over `view`, with `mods` the list as the command
// leaves it, `copies` the stash copies it makes (an import's; one whose bytes another listed mod
// has is not made, nor its entry kept) and `left_out` the enabled mods that cannot be placed
// (file name -> why; named in the text and switched off). A switched-on mod whose stash copy is
// gone is switched off too. Errors: "Left gameinfo.gi unchanged:
// {}.", "Failed stashing custom mod {name}: {error}" (an addon that does not read at a name the
// mode mounts), "Failed mounting bridge VPK as {slot}: {why}".
// `mods_command`: a mod command's Competitive again, which leaves the video.txt and autoexec.cfg
// the player changed since (their graphics set in the game) as they stand. A read-only gameinfo.gi
// is changed all the same, kept read-only, and the text says so.
Result<ModePlan> plan_change(const AddonsRecord& record, const FolderView& view, std::optional<ConfigMode> mode,
                             const std::vector<ManagedMod>& mods, const std::vector<JournalCopy>& copies,
                             const std::map<std::string, NotInGame>& left_out = {}, bool mods_command = false,
                             const std::vector<VersionChoice>& choices = {});

}  // namespace vv
