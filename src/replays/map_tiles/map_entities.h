#pragma once
// The map's default entity lump as text, made once per map with Source2Viewer-CLI through the
// vanilla sandbox (vanilla_sandbox.h), for the rope, zipline and world-prop bakes
// (read_map_entity_lump) and the studio's stages.
//
//   data/studio/maps/{map}/vents/default_ents.vents.txt   the lump text
//   data/studio/maps/{map}/vents/default_ents.vents.txt.build   its build, CRC-32 and length
//                                                          (stamp_cache_file, game_build.h)
//   data/studio/maps/{map}/vents/default_ents.s2v.txt     where the tool writes it ("-o"), moved
//                                                          into place once it reads as a lump
//   data/studio/maps/{map}/vents/.vents_v2_ok             the text is complete: "{map}\n{build}\n"
//   data/studio/maps/{map}/vents/.vents_none_v2           the map has no entity lump: likewise
//
// A marker counts for the game build it names (game_map_build; any marker while the build
// cannot be told or the tool is missing). The text counts with its marker and only while it
// matches the checksum beside it; one without a checksum only while no new one can be made.
// Otherwise (a game update, a text cut short or changed) it is made again once. After either
// marker, no tool runs again for the map and build; a failed run leaves no marker, so the next
// call tries again. One extraction per map runs at a time in the process; a caller that waited
// tests the text again. Each run has a 300 s limit; the lump is read up to 64 MiB (a lump that
// fills the cap counts as cut off), each run's output captured up to 1 MiB. A map has no entity
// lump when the listing of the entry ends with 0 and prints no line.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"

namespace vv {

inline constexpr std::chrono::seconds kEntityRunTimeLimit{300};
inline constexpr size_t kEntityTextMaxBytes = size_t{64} << 20;
inline constexpr size_t kEntityListingMaxBytes = size_t{1} << 20;
inline constexpr std::string_view kEntityToolOutputFile = "default_ents.s2v.txt";

// data_dir/studio/maps/{map}/vents/default_ents.vents.txt (map as given; check it first).
std::filesystem::path map_entity_lump_path(const std::filesystem::path& data_dir, std::string_view map);

// The tool's arguments: the entry decompiled into the file `output`; the listing of the entry.
std::vector<std::string> map_entities_args(const std::filesystem::path& vpk, const std::filesystem::path& gameinfo,
                                           std::string_view entry, const std::filesystem::path& output);
std::vector<std::string> map_entities_listing_args(const std::filesystem::path& vpk, std::string_view entry);

// The text file's path, nothing (empty map name, no "{map}.vpk" in the sandbox's maps folder, or
// a map without an entity lump), or an error: "Invalid map name: {}", ensure_vanilla_game_dir's
// texts, "Source2Viewer-CLI is not at {}", "Failed creating vents dir: {}", s2v_tool_usable's texts,
// "Failed spawning Source2Viewer-CLI for vents: {}", "Failed writing {}: {}",
// "Failed listing {} VPK for vents check: {}", "Source2Viewer-CLI failed decompiling {} (status {})"
// with the extraction's exit as "Some(n)", or "None" when it was killed.
Result<std::optional<std::filesystem::path>> extract_map_entities(std::string_view map,
                                                                  const std::filesystem::path& data_dir,
                                                                  const std::filesystem::path& game_dir,
                                                                  const std::filesystem::path& s2v_cli);

}  // namespace vv
