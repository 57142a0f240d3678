#pragma once
// The Competitive mode's own steps, in two halves so that a pack that fails changes nothing:
// prepare_competitive_pack finds the pack, keeps a copy in packs and stages its files; once
// the addons folder is cleared, apply_competitive_mode numbers the pack's addon slots, stages
// the hit sounds (streamed), the bridge and the user's enabled mods on the following slots, moves
// everything into the game folder at once (first versions kept under backups/game) and then
// records the pack's slots in active_pack_slots.json.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/config_manager/game_files.h"
#include "src/config_manager/managed_mod.h"
#include "src/config_manager/mod_manager_paths.h"
#include "src/config_manager/staged_files.h"
#include "src/core/result.h"
#include "src/platform/environment.h"

namespace vv {

// "pak{:02}_dir.vpk".
std::string slot_file_name(uint64_t slot);

// A pack checked and unpacked into staging below the Deadlock folder; nothing has landed yet.
struct TrimcorePack {
  StagedFiles files;
  std::vector<std::string> addons;  // file names of its addon archives ("game/citadel/addons/*.vpk"), in entry order
};

// Stages every entry of the pack named "game/citadel/..." (backslashes read as slashes, no
// "..", safe names only, no links; at most 16384 entries and 2 GiB) through StagedFiles.
// Errors: "Failed opening {}: {}", "Invalid Trimcore zip: {}", "Zip archive has too many
// entries ({} > {})", "Zip entry error: {}", "Zip entries overlap", "Zip entries clash at {}",
// "Archive exceeds maximum safe uncompressed size limit (2 GiB).", "Archive exceeded 2 GiB
// safety limit during extraction.", "Failed reading zip entry {}: {}", "Failed creating {}:
// {}", "Failed writing {}: {}".
Result<TrimcorePack> extract_trimcore_pack(const std::filesystem::path& deadlock_dir,
                                           const std::filesystem::path& pack);

// The pack from the configured path, the packs folder or Downloads ("Trimcore-pack.zip not
// found. Choose it with Select Zip... beside Trimcore Pack in Settings → Paths & Launch." when
// none), copied into packs, then staged.
Result<TrimcorePack> prepare_competitive_pack(const std::filesystem::path& deadlock_dir, const ModManagerPaths& paths,
                                              const std::optional<std::string>& trimcore_zip_path,
                                              const platform::Environment& env = platform::process_environment());

// The status text, naming what was mounted (the hit sounds, the bridge) and each enabled mod
// that could not be staged (those take no slot); or the first failure's text. Every file it
// writes (the pack's targets, the pack-slot record) is kept in `undo` before it is written.
Result<std::string> apply_competitive_mode(const std::filesystem::path& deadlock_dir, const ModManagerPaths& paths,
                                           const std::optional<std::filesystem::path>& bridge,
                                           const std::vector<ManagedMod>& manifest, TrimcorePack& pack,
                                           const std::optional<std::string>& trimcore_full_zip_path,
                                           GameFileUndo& undo,
                                           const platform::Environment& env = platform::process_environment());

}  // namespace vv
