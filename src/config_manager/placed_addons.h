#pragma once
// The program's own addons known by their bytes beyond the addons record.
#include <string>
#include <vector>

#include "src/config_manager/addons_record.h"
#include "src/config_manager/mod_manager_paths.h"

namespace vv {

// Every addon of a pack's and of the hit sounds the program placed, in any folder, by its bytes'
// MD5, kept in program_addons.json beside the record and never lost with it: after a lost or
// damaged record they are still the program's, never adopted as the player's mods (an older
// pack's among them, whose archive is gone).
struct PlacedAddon {
  std::string md5;
  std::string owner;  // kOwnerPack or kOwnerHitSounds
  std::string label;
  bool operator==(const PlacedAddon&) const = default;
};
const json::RecordDescriptor<PlacedAddon>& json_descriptor(const PlacedAddon*);
std::vector<PlacedAddon> load_placed_addons(const ModManagerPaths& paths);
// Adds the pack's and the hit sounds' addons of `folder` (at most 4096 kept, the oldest go).
// Failures are ignored: at worst a later lost record takes one for the player's.
void note_placed_addons(const ModManagerPaths& paths, const GameFolderRecord& folder);

}  // namespace vv
