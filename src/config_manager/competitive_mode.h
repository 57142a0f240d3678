#pragma once
// The Competitive mode's own part of a plan (mode_plan.h): the pack's files, then its addon slots
// numbered on by the hit sounds, the bridge and the player's enabled mods, each as the addons
// record will keep it. Pure: made from the folder as read.
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "src/config_manager/addons_record.h"
#include "src/config_manager/folder_view.h"
#include "src/config_manager/managed_mod.h"
#include "src/config_manager/planned_file.h"
#include "src/config_manager/staged_files.h"

namespace vv {

// "pak{:02}_dir.vpk".
std::string slot_file_name(uint64_t slot);

struct CompetitivePlan {
  std::string message;                   // the status text
  std::vector<RecordedAddon> addons;     // the pack's, the hit sounds, the bridge, the mods, as mounted
  std::vector<RecordedFile> pack_files;  // the pack's other files (path below game/citadel)
  std::vector<PlannedFile> files;        // what lands, in order
  std::set<std::string> in_place;        // targets that hold their bytes already
  std::map<std::string, std::string> not_mounted;  // the enabled mods not mounted (file name -> why)
};

// The status text names what was mounted (the hit sounds, the bridge) and each enabled mod that
// is not (those take no slot): `left_out`'s, and those whose bytes are missing, do not read or are
// not whole. An enabled mod is mounted once, and not when its bytes are mounted already (the
// pack's, the hit sounds', the bridge's, another mod's). A mod's data parts go with it, renamed
// after its slot; a mod whose bytes an addon of the folder holds is linked from there. A file
// the folder holds with the same bytes at its place is not placed again. A pack's file named as a
// data part of one of its addons is that addon's part. `bytes` gives each mod's bytes. Error:
// "Failed mounting bridge VPK as {slot}: {why}" (a bridge found that does not read).
Result<CompetitivePlan> plan_competitive_mode(const FolderView& view, const std::vector<ManagedMod>& mods,
                                      const std::map<std::string, ModBytes>& bytes,
                                      const std::map<std::string, std::string>& left_out);

}  // namespace vv
