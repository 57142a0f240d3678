#pragma once
// NPC classes, damage parties, neutral creature models and world-prop kinds.
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "src/replays/analytics/replay_timeline.h"

namespace vv {

struct NpcClassification {
  uint8_t unit_kind = 0;
  uint8_t objective_tier = 254;  // 255: a unit that is no objective; 254: no unit
  bool operator==(const NpcClassification&) const = default;
};
inline constexpr uint8_t kNotAUnit = 254;

NpcClassification classify_npc_class(std::string_view class_name, uint8_t team, uint32_t subclass_id);
// Damage party kind: 1 trooper, 2 neutral, 3 boss or building, 4 mid boss, 5 other.
uint8_t classify_neutral_class(std::string_view class_name);

struct NeutralModel {
  uint8_t model_kind = 0;
  float scale = 1.0f;
  bool operator==(const NeutralModel&) const = default;
};

// By string_token_hash of the subclass name.
const std::unordered_map<uint32_t, NeutralModel>& neutral_subclass_table();
// Prop kind 0..3 of a breakable prop's subclass id; 255 for 0 or an unknown id.
uint8_t world_prop_kind(uint32_t subclass_id);

struct NeutralSpawnMarker {
  TimelineVec3 position;  // metres, y up
  uint8_t model_kind = 0;
  float scale = 1.0f;
};

// Per parse: (entity index, serial) -> model; only non-zero kinds are reused.
using NeutralModelCache = std::unordered_map<uint64_t, NeutralModel>;

NeutralModel neutral_model_for_subclass(NeutralModelCache& cache, uint32_t entity_index, uint32_t serial,
                                        uint32_t subclass_id, const TimelineVec3& position,
                                        std::span<const NeutralSpawnMarker> markers);

}  // namespace vv
