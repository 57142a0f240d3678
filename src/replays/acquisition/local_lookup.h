#pragma once
// A match's demo already on disk: one the game recorded, one placed in the game's addons
// replay folder, or one this program downloaded. Reads folders only; a folder that is missing
// or cannot be listed is passed over.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace vv {

// "{match_id}.dem" when it is a regular file (links followed; a folder of that name does not
// count), else the first entry in listing order that is a regular file named "{match_id}.dem"
// in another letter case, else the first regular file with the extension "dem" in any case
// whose stem is valid UTF-8 and starts with "{match_id}_".
std::optional<std::filesystem::path> find_demo_in_folder(const std::filesystem::path& folder, uint64_t match_id);

// find_demo_in_folder over, in this order: P/replays and P/addons/replays, where P is the
// folder of `game_file` (the game's console log, inside game/citadel), then
// data_dir/downloaded_replays. The earlier folder wins.
std::optional<std::filesystem::path> find_local_replay(uint64_t match_id,
                                                       const std::optional<std::filesystem::path>& game_file,
                                                       const std::filesystem::path& data_dir);

}  // namespace vv
