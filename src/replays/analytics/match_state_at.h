#pragma once
// What is on the map at a time t: heroes, objectives, camps, neutral creatures, lane minions, the
// mid boss, and the units of classes the lists do not name.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/replays/analytics/player_state_at.h"
#include "src/replays/analytics/replay_timeline.h"

namespace vv {

struct MinimapHero {
  MinimapUv pos_uv;
  uint32_t hero_id = 0;
  uint16_t hp = 0;
  uint16_t max_hp = 0;
  uint8_t slot = 0;
  uint8_t team = 0;
  bool alive = false;
};

struct MinimapObjective {
  MinimapUv uv;
  uint32_t entity_index = 0;
  uint16_t hp = 0;
  uint16_t max_hp = 0;
  uint8_t team = 0;
  uint8_t lane = 0;
  uint8_t phase = 0;
  uint8_t objective_tier = 0;
  bool alive = false;
};

struct MinimapCamp {
  uint64_t camp_index = 0;  // index into the timeline's camps
  MinimapUv uv;
  float next_spawn_time_s = -1.0f;
  float respawn_in_s = 0.0f;
  bool alive = false;
};

struct MinimapMinion {
  MinimapUv uv;
  uint32_t entity_index = 0;
  uint16_t hp = 0;
  uint16_t max_hp = 0;
  uint8_t team = 0;
  uint8_t unit_kind = 0;
};

// A neutral creature of a camp (kind 6) or a Sinner's Sacrifice (kind 14), as the recording
// places it, whether or not its game rules list the camps.
struct MinimapNeutral {
  MinimapUv uv;
  uint32_t entity_index = 0;
  uint16_t hp = 0;
  uint16_t max_hp = 0;
  bool sinners_sacrifice = false;
};

// A unit of an NPC class the lists do not name (kUnitKindUnlisted), with its class's name.
struct MinimapUnlistedUnit {
  MinimapUv uv;
  uint32_t entity_index = 0;
  uint16_t hp = 0;
  uint16_t max_hp = 0;
  uint8_t team = 0;
  std::string class_name;
};

struct MinimapState {
  std::vector<MinimapHero> heroes;
  std::vector<MinimapObjective> objectives;
  std::vector<MinimapCamp> camps;  // without the mid boss camp
  std::vector<MinimapNeutral> neutrals;
  std::vector<MinimapMinion> minions;
  uint64_t minions_count = 0;
  std::vector<MinimapUnlistedUnit> unlisted_units;
  MinimapUv midboss_uv;
  float midboss_next_spawn_time_s = -1.0f;
  float midboss_respawn_in_s = 0.0f;
  uint16_t midboss_hp = 0;
  uint16_t midboss_max_hp = 0;
  uint8_t midboss_kills = 0;
  uint8_t amber_rejuvs = 0;
  uint8_t sapphire_rejuvs = 0;
  bool midboss_spawned = false;
  bool midboss_alive = false;
  bool midboss_present = false;  // a mid boss unit exists at t
  bool midboss_placed = false;   // midboss_uv is its camp's or its unit's, not the map's centre
  float match_time_s = 0.0f;
};

inline constexpr uint8_t kUnitKindNeutral = 6;
inline constexpr uint8_t kUnitKindMidboss = 7;
inline constexpr uint8_t kUnitKindSinnersSacrifice = 14;

// "LaneGuardian", "BaseGuardian", "Walker", "Shrine", "Patron" for tiers 0..4.
std::string_view objective_kind_name(uint8_t objective_tier);

// The positions in the minimap box `minimap` (minimap_frame.h).
MinimapState timeline_state_at(const ReplayTimeline& timeline, float t, const TimelineBox& minimap);

}  // namespace vv
