#pragma once
// The map's entity lump exported as text with Source2Viewer-CLI, for the rope, zipline and
// world-prop bakes (read_map_entity_lump).
#include <filesystem>
#include <optional>
#include <string_view>

#include "src/core/result.h"

namespace vv {

// The path of data_dir/studio/maps/{map}/vents/default_ents.vents.txt once it exists, nothing
// when the map has no entity lump, or an error text. Not built yet: answers
// "map entity export is not built yet" (also written once to standard error).
Result<std::optional<std::filesystem::path>> extract_map_entities(std::string_view map,
                                                                  const std::filesystem::path& data_dir,
                                                                  const std::filesystem::path& game_dir,
                                                                  const std::filesystem::path& s2v_cli);

}  // namespace vv
