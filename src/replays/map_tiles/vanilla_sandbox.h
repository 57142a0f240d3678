#pragma once
// The vanilla game sandbox: a game folder of our own that Source2Viewer-CLI resolves map
// resources through, so addons mounted by the user's own gameinfo.gi never reach an export.
// Each install has its own, so that a job on one install never reads another's files through a
// link that a job on the other remade meanwhile ({key}: the CRC-32 of the install's path, 8 hex
// digits):
//
//   data/studio/vanilla_game/{key}/citadel/gameinfo.gi       search paths: the game's citadel and core
//   data/studio/vanilla_game/{key}/citadel/maps              a symbolic link to {deadlock}/game/citadel/maps
//   data/studio/vanilla_game/{key}/citadel/maps_target.txt   the link's target as text
//
// The link is made with the file system (no shell) and an old one is unlinked, never removed
// recursively; nothing deletes through it. Blocking; no lock (the writes are atomic).
#include <filesystem>
#include <optional>
#include <string>

#include "src/core/result.h"
#include "src/records/asset_failure.h"

namespace vv {

// data/studio/vanilla_game/{key}/citadel for the install at `deadlock_dir`.
std::filesystem::path vanilla_game_dir(const std::filesystem::path& data_dir, const std::filesystem::path& deadlock_dir);

// The twelve lines of the sandbox's gameinfo.gi for a Deadlock folder.
std::string vanilla_gameinfo_text(const std::filesystem::path& deadlock_dir);

// Makes or refreshes the sandbox and answers its maps folder (the link), where "{map}.vpk" is
// looked for. gameinfo.gi is rewritten only when its text changes; the link is remade when it
// no longer resolves or maps_target.txt names another target. Failures, with the tool never run:
// MapMissing "Deadlock maps directory not found: {}"; Other "Failed creating vanilla sandbox dir:
// {}", "Failed writing vanilla gameinfo.gi: {}" (also for a Deadlock path with a double quote or
// a line break, which would change the file's structure), "Failed creating maps junction {} ->
// {}: {}". A folder, file or link the disk had no room for also fills `full_disk` (when given)
// with the sandbox folder and the bytes it still had to write.
ResultOf<std::filesystem::path, AssetFailure> ensure_vanilla_game_dir(const std::filesystem::path& data_dir,
                                                                      const std::filesystem::path& deadlock_dir,
                                                                      std::optional<DiskShortfall>* full_disk = nullptr);

}  // namespace vv
