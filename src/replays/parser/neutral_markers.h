#pragma once
// Neutral trooper spawn points from the text form of a map's default entities.
#include <string_view>
#include <vector>

#include "src/replays/parser/npc_tables.h"

namespace vv {

// One marker per "info_neutral_trooper_spawn" block with a known subclass and an origin, in
// block order; positions in metres in the timeline's axes.
std::vector<NeutralSpawnMarker> parse_neutral_spawn_markers(std::string_view text);

}  // namespace vv
