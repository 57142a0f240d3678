#pragma once
// One mod of the mods list: an addon in the game's addons folder ("active::" + file name,
// never stored) or a stashed mod of mods_manifest.json ("custom_" + file name for an addon
// moved aside, "user_" + file name for an import).
#include <cstdint>
#include <string>
#include <vector>

namespace vv {

struct ManagedMod {
  std::string id;
  std::string filename;      // in the addons folder (scan rows) or the stash folder
  std::string display_name;
  bool enabled = true;       // always true for scan rows
  bool is_trimcore = false;  // belongs to the config pack
  bool is_bridge = false;    // carries the live-stats bridge script
  uint64_t size_bytes = 0;  // with its data parts
  // The data parts its directory file names that are not there (scan rows only, never stored):
  // the game cannot load it.
  std::vector<std::string> missing_parts = {};
  // Why the game cannot read it (check_addon; scan rows only, never stored): it is never mounted.
  std::string unreadable = {};
  bool operator==(const ManagedMod&) const = default;
};

}  // namespace vv
