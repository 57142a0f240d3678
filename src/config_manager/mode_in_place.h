#pragma once
// Whether a game folder still is as its last apply left it, as far as the game loads it: a
// game update or a Steam file check puts the game's own gameinfo.gi back (no addons path), a
// hand edit may move or add one, an addon of the mode (or a data part of one) may be gone. Read
// only; cheap enough to run every few seconds (gameinfo.gi read, the mode's addons stat'ed).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/config_manager/addons_record.h"
#include "src/config_manager/config_mode.h"

namespace vv {

struct ModeInPlace {
  std::optional<ConfigMode> mode;  // the folder's recorded mode; none: no mode applied there
  bool in_place = true;
  // The game mounts the addons folder, and before its own files (as the folder's gameinfo.gi
  // stands, whatever the mode: Default, or none applied, mounts none unless another tool's does).
  bool addons_loaded = true;
  std::string why;            // when not in place: what the game loads instead, and what to do
  bool operator==(const ModeInPlace&) const = default;
};

// The mode's short name in the texts: "Default", "STATS", "Competitive".
std::string_view mode_short_name(ConfigMode mode);

// A mod of the mode is named as the player knows it when `mods` (the list) is given: "{name}
// ({file})".
ModeInPlace check_mode_in_place(const GameFolderRecord* folder, const std::filesystem::path& deadlock_dir,
                                const std::vector<ManagedMod>* mods = nullptr);

}  // namespace vv
