#pragma once
// The map's default entity lump as text, made once per map with Source2Viewer-CLI through the
// vanilla sandbox (vanilla_sandbox.h), for the rope, zipline and world-prop bakes
// (read_map_entity_lump) and the studio's stages.
//
//   data/studio/maps/{map}/vents/default_ents.vents.txt   the lump text (the tool's standard output)
//   data/studio/maps/{map}/vents/.vents_v1_ok             the text is complete
//   data/studio/maps/{map}/vents/.vents_none_v1           the map has no entity lump
//
// Only the markers' existence counts. After either, no tool runs again for the map; a failed
// run leaves no marker, so the next call tries again. Each run has a 300 s limit; the lump is
// captured up to 64 MiB (a lump that fills the cap counts as cut off), the listing up to 1 MiB.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "src/core/result.h"

namespace vv {

inline constexpr std::chrono::seconds kEntityRunTimeLimit{300};
inline constexpr size_t kEntityTextMaxBytes = size_t{64} << 20;
inline constexpr size_t kEntityListingMaxBytes = size_t{1} << 20;

// The text file's path, nothing (empty map name, no "{map}.vpk" in the sandbox's maps folder, or
// a map without an entity lump), or an error: "Invalid map name: {}", ensure_vanilla_game_dir's
// texts, "Source2Viewer-CLI not found at {}", "Failed creating vents dir: {}",
// "Failed spawning Source2Viewer-CLI for vents: {}", "Failed writing {}: {}",
// "Failed listing {} VPK for vents check: {}", "Source2Viewer-CLI failed decompiling {} (status {})"
// with the extraction's exit as "Some(n)", or "None" when it was killed.
Result<std::optional<std::filesystem::path>> extract_map_entities(std::string_view map,
                                                                  const std::filesystem::path& data_dir,
                                                                  const std::filesystem::path& game_dir,
                                                                  const std::filesystem::path& s2v_cli);

}  // namespace vv
