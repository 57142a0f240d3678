#pragma once
// The Competitive mode's own steps: the Trimcore pack extracted under game/citadel, its addon
// slots numbered, then the hit sounds, the bridge and the user's enabled mods mounted on the
// following slots, and active_pack_slots.json recording the pack's slots.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/config_manager/managed_mod.h"
#include "src/config_manager/mod_manager_paths.h"
#include "src/core/result.h"
#include "src/platform/environment.h"

namespace vv {

// "pak{:02}_dir.vpk".
std::string slot_file_name(uint64_t slot);

// Extracts every entry of the pack named "game/citadel/..." (backslashes read as slashes, no
// "..", safe names only, no links; at most 16384 entries and 2 GiB) into the Deadlock folder,
// each file through write_game_file; returns the file names of the addon archives
// ("game/citadel/addons/*.vpk") in entry order.
Result<std::vector<std::string>> extract_trimcore_pack(const std::filesystem::path& deadlock_dir,
                                                       const std::filesystem::path& pack,
                                                       const ModManagerPaths& paths);

// The status text, or the first failure's text.
Result<std::string> apply_competitive_mode(const std::filesystem::path& deadlock_dir, const ModManagerPaths& paths,
                                           const std::optional<std::filesystem::path>& bridge,
                                           const std::vector<ManagedMod>& manifest,
                                           const std::optional<std::string>& trimcore_zip_path,
                                           const std::optional<std::string>& trimcore_full_zip_path,
                                           const platform::Environment& env = platform::process_environment());

}  // namespace vv
