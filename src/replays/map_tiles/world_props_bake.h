#pragma once
// The world props of the map's entity lump: wooden and tough breakable crates, item containers
// and floating health pickups, with position (metres), heading, size and spawn timers.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/replays/map_tiles/map_records.h"

namespace vv {

// One entity block as the world-prop bake reads it. "angles", "scales" and the times change only
// when a value parses; "origin" becomes absent when it does not.
struct PropEntity {
  std::string classname;
  std::string subclass_name;
  std::optional<Vec3f> origin;
  Vec3f angles{0.0f, 0.0f, 0.0f};
  Vec3f scales{1.0f, 1.0f, 1.0f};
  float initial_spawn_time_override = -1.0f;
  float respawn_time_override = -1.0f;
  float spawn_delay_override = -1.0f;
  bool startdisabled = false;
};

// Appends the entity's prop when it is enabled, has an origin and is one of the four kinds:
// yaw = 180 - game yaw in (-180, 180], scale = mean scale within 0.15..6 times the kind's factor
// (0.8 for wooden crates), times above 0 or else 180 s.
void push_world_prop(const PropEntity& entity, std::vector<WorldProp>& props);

// The props of a lump, in lump order.
std::vector<WorldProp> parse_world_props_lump(std::string_view lump);

// Reads the lump (read_map_entity_lump) and writes atlas_dir/world_props.vtp, also with no
// props (a failed write is not reported). Nothing, and no file, without lump text.
std::optional<std::vector<WorldProp>> bake_world_props(std::string_view map, const std::filesystem::path& data_dir,
                                                       const std::optional<std::filesystem::path>& game_dir,
                                                       const std::optional<std::filesystem::path>& s2v_cli,
                                                       const std::filesystem::path& atlas_dir);

}  // namespace vv
