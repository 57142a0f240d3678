#pragma once
// The decoded match state of one replay, as the parser builds it and the cache stores it.
// Plain data: records refer to one another only by player slot, objective index or entity
// index. Positions are metres in the order (game Y, game Z, game X), the second axis up.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vv {

inline constexpr size_t kTimelineSlots = 12;
inline constexpr size_t kAbilitiesPerSlot = 4;

struct TimelineVec3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  bool operator==(const TimelineVec3&) const = default;
};

struct ReplayPlayer {
  uint8_t slot = 0;
  uint64_t steam_id = 0;
  uint32_t account_id = 0;  // 0: no individual account
  std::string name;
  uint32_t hero_id = 0;
  uint8_t team = 0;  // 2 amber, 3 sapphire
  uint16_t kills = 0;
  uint16_t deaths = 0;
  uint16_t assists = 0;
  uint32_t net_worth = 0;
  bool is_local_player = false;  // not stored
  bool operator==(const ReplayPlayer&) const = default;
};

struct KillEvent {
  float time_s = 0.0f;
  std::optional<uint8_t> killer_slot;
  uint8_t victim_slot = 0;
  std::vector<uint8_t> assister_slots;
  TimelineVec3 position;
  bool first_blood = false;
  uint32_t killfeed_gold = 0;
  bool operator==(const KillEvent&) const = default;
};

// 0 idle or dead, 1 moving, 2 airborne, 3 dashing, 4 wall jump, 5 crouching, 6 light melee,
// 7 heavy melee, 8 mantling.
inline constexpr uint8_t kMaxMoveState = 8;

struct PlayerFrame {
  bool spawned = false;
  bool alive = false;
  TimelineVec3 origin;
  TimelineVec3 velocity;
  float view_yaw_deg = 0.0f;
  float view_pitch_deg = 0.0f;
  uint8_t move_state = 0;
  float body_height_m = 1.65f;
  uint16_t hp = 0;
  uint16_t max_hp = 0;
  uint32_t souls = 0;
  uint8_t kills = 0;
  uint8_t deaths = 0;
  uint8_t assists = 0;
  uint8_t level = 0;
  bool ult_trained = false;
  float ult_cd_remaining_s = 0.0f;
  uint32_t hero_damage = 0;
  uint32_t objective_damage = 0;
  uint32_t hero_healing = 0;
  uint32_t self_healing = 0;
  uint32_t healing_done = 0;
  uint16_t last_hits = 0;
  uint16_t denies = 0;
  bool operator==(const PlayerFrame&) const = default;
};

struct TimelineFrame {
  float time_s = 0.0f;
  float match_time_s = 0.0f;
  uint32_t amber_score = 0;
  uint32_t sapphire_score = 0;
  uint32_t amber_souls = 0;
  uint32_t sapphire_souls = 0;
  std::array<PlayerFrame, kTimelineSlots> players{};
  bool operator==(const TimelineFrame&) const = default;
};

// A unit of an NPC class the lists do not name (none of kinds 0..16): it stands as a plain
// figure, named by its class (ReplayTimeline::unit_class_names).
inline constexpr uint8_t kUnitKindUnlisted = 17;
inline constexpr uint8_t kMaxUnitKind = 17;
inline constexpr size_t kMaxUnitClassNames = 64;
inline constexpr uint8_t kMaxNeutralModel = 26;
inline constexpr uint8_t kMaxObjectiveTier = 4;  // 0 lane guardian .. 4 patron
inline constexpr uint8_t kObjectiveTierPatron = 4;
inline constexpr uint8_t kNoObjectiveTier = 255;

struct TimelineUnit {
  uint32_t entity_index = 0;
  uint8_t unit_kind = 0;
  // A neutral creature's model (kind 6); for a unit of kind kUnitKindUnlisted, its class's place
  // in ReplayTimeline::unit_class_names.
  uint8_t neutral_model = 0;
  uint8_t objective_tier = kNoObjectiveTier;
  uint8_t team = 0;
  TimelineVec3 position;
  float yaw_deg = 0.0f;
  float scale = 0.0f;
  uint16_t hp = 0;
  uint16_t max_hp = 0;
  bool operator==(const TimelineUnit&) const = default;
};

struct UnitFrame {
  float time_s = 0.0f;
  std::vector<TimelineUnit> units;
  bool operator==(const UnitFrame&) const = default;
};

struct TracerRecord {
  float time_s = 0.0f;
  TimelineVec3 start;
  TimelineVec3 end;
  uint8_t team = 0;
  std::optional<uint8_t> shooter_slot;
  bool ability_as_bullet = false;
  bool operator==(const TracerRecord&) const = default;
};

inline constexpr uint8_t kMaxCastShape = 8;
inline constexpr uint8_t kCastShapeFallback = 1;
inline constexpr uint8_t kMaxEffectKind = 26;

struct AbilityCast {
  float time_s = 0.0f;
  std::optional<uint8_t> caster_slot;
  uint8_t team = 0;
  bool ultimate = false;
  uint8_t shape = 0;
  uint8_t effect_kind = 0;
  bool flag = false;
  TimelineVec3 origin;
  std::optional<TimelineVec3> target;
  float aim_yaw_deg = 0.0f;
  float aim_pitch_deg = 0.0f;
  float colour_r = 0.0f;
  float colour_g = 0.0f;
  float colour_b = 0.0f;
  float extent_a = 0.0f;
  float extent_b = 0.0f;
  float duration_s = 0.0f;
  uint32_t ability_id = 0;
  std::string name;
  bool operator==(const AbilityCast&) const = default;
};

struct TimelineObjective {
  uint32_t entity_index = 0;
  uint8_t objective_tier = 0;
  uint8_t team = 0;
  uint8_t lane = 0;
  TimelineVec3 position;
  uint16_t max_hp = 0;
  std::optional<float> destroyed_time_s;  // absent while it stands
  bool operator==(const TimelineObjective&) const = default;
};

// Packed: bits 0-15 hp, 16-31 max_hp, 32-39 objective_index, 40-47 phase, bit 48 alive.
struct ObjectiveSample {
  uint64_t bits = 0;

  static constexpr ObjectiveSample make(uint8_t objective_index, bool alive, uint8_t phase, uint16_t hp,
                                        uint16_t max_hp) {
    return ObjectiveSample{uint64_t{hp} | (uint64_t{max_hp} << 16) | (uint64_t{objective_index} << 32) |
                           (uint64_t{phase} << 40) | (uint64_t{alive} << 48)};
  }
  constexpr uint16_t hp() const { return static_cast<uint16_t>(bits); }
  constexpr uint16_t max_hp() const { return static_cast<uint16_t>(bits >> 16); }
  constexpr uint8_t objective_index() const { return static_cast<uint8_t>(bits >> 32); }
  constexpr uint8_t phase() const { return static_cast<uint8_t>(bits >> 40); }
  constexpr bool alive() const { return ((bits >> 48) & 1) != 0; }
  bool operator==(const ObjectiveSample&) const = default;
};

struct ObjectiveFrame {
  float time_s = 0.0f;
  float match_time_s = 0.0f;
  std::vector<ObjectiveSample> samples;
  bool operator==(const ObjectiveFrame&) const = default;
};

struct TimelineCamp {
  TimelineVec3 position;
  bool is_midboss = false;
  bool operator==(const TimelineCamp&) const = default;
};

struct CampStateSample {
  bool alive = false;
  float respawn_time_s = -1.0f;  // -1: the game gives none
  bool operator==(const CampStateSample&) const = default;
};

struct CampFrame {
  float time_s = 0.0f;
  float match_time_s = 0.0f;
  uint8_t midboss_kills = 0;
  uint8_t amber_rejuvs = 0;
  uint8_t sapphire_rejuvs = 0;
  std::vector<CampStateSample> samples;  // one per camp, in `camps` order
  bool operator==(const CampFrame&) const = default;
};

// 0 hero, 1 trooper, 2 neutral, 3 boss or building, 4 mid boss, 5 other.
inline constexpr uint8_t kDamageKindHero = 0;
inline constexpr uint8_t kDamageKindOther = 5;

struct DamageRecord {
  float time_s = 0.0f;
  float match_time_s = 0.0f;
  uint8_t attacker_kind = kDamageKindOther;
  uint8_t attacker_slot = 0;
  uint8_t victim_kind = kDamageKindOther;
  uint8_t victim_slot = 0;
  uint8_t damage_type = 0;  // 1 bullet, 11 bullet headshot or crit
  uint32_t ability_id = 0;
  uint32_t amount = 0;
  uint16_t hits = 0;
  bool operator==(const DamageRecord&) const = default;
};

struct DamageSeriesSlot {
  uint32_t souls = 0;
  uint32_t hero_damage = 0;
  uint32_t objective_damage = 0;
  uint32_t damage_taken = 0;
  uint32_t healing_done = 0;
  bool operator==(const DamageSeriesSlot&) const = default;
};

struct DamageSeries {
  float time_s = 0.0f;
  float match_time_s = 0.0f;
  std::array<DamageSeriesSlot, kTimelineSlots> slot_values{};
  bool operator==(const DamageSeries&) const = default;
};

struct ItemEvent {
  float time_s = 0.0f;
  float match_time_s = 0.0f;
  uint8_t slot = 0;
  bool removed = false;  // a sale or removal
  bool quickbuy = false;
  uint32_t item_id = 0;
  bool operator==(const ItemEvent&) const = default;
};

struct AbilitySlotState {
  uint32_t ability_id = 0;
  uint8_t ability_slot = 0;  // 0, 2, 4 or 6
  uint8_t rank = 0;          // 0..4
  int16_t charges = 0;
  float cd_remaining_s = 0.0f;
  bool operator==(const AbilitySlotState&) const = default;
};

struct AbilityFrame {
  float time_s = 0.0f;
  float match_time_s = 0.0f;
  std::array<AbilitySlotState, kTimelineSlots * kAbilitiesPerSlot> abilities{};  // slot 0's four first
  bool operator==(const AbilityFrame&) const = default;
};

struct AbilityRankEvent {
  float time_s = 0.0f;
  float match_time_s = 0.0f;
  uint8_t slot = 0;
  uint8_t ability_slot = 0;
  uint8_t rank = 0;
  uint32_t ability_id = 0;
  bool operator==(const AbilityRankEvent&) const = default;
};

// 0 wooden breakable, 1 tough breakable, 2 item container, 3 floating health pickup; 255 unknown.
inline constexpr uint8_t kMaxPropKind = 3;
inline constexpr uint8_t kUnknownPropKind = 255;

struct WorldPropBreak {
  float match_time_s = 0.0f;
  TimelineVec3 position;
  uint8_t prop_kind = 0;
  bool operator==(const WorldPropBreak&) const = default;
};

// 0 soul orb, 1 breakable neutral gold, 2 gold pickup, 3 idol.
inline constexpr uint8_t kMaxOrbKind = 3;

struct TimelineOrb {
  uint32_t entity_index = 0;
  uint16_t orb_value = 0;
  uint8_t orb_kind = 0;
  uint8_t team = 0;
  TimelineVec3 position;
  float size = 0.0f;
  float phase = 0.0f;
  bool operator==(const TimelineOrb&) const = default;
};

struct OrbFrame {
  float time_s = 0.0f;
  std::vector<TimelineOrb> orbs;
  bool operator==(const OrbFrame&) const = default;
};

inline constexpr uint8_t kMaxDeployableKind = 26;

struct TimelineDeployable {
  uint32_t entity_index = 0;
  uint8_t deployable_kind = 0;
  uint8_t team = 0;
  TimelineVec3 position;
  float yaw_deg = 0.0f;
  float pitch_deg = 0.0f;
  float scale = 0.0f;
  bool operator==(const TimelineDeployable&) const = default;
};

struct DeployableFrame {
  float time_s = 0.0f;
  std::vector<TimelineDeployable> deployables;
  bool operator==(const DeployableFrame&) const = default;
};

// An axis-aligned box in the timeline's frame (metres, replay axes): `min` holds the smaller
// value of each axis, `max` the larger.
struct TimelineBox {
  TimelineVec3 min;
  TimelineVec3 max;
  bool operator==(const TimelineBox&) const = default;
};

struct ReplayTimeline {
  std::optional<uint64_t> match_id;
  std::string replay_stem;                 // not stored
  std::filesystem::path replay_path;       // not stored
  std::string map_name;                    // the file header's, "dl_midtown" for its older names
  // The game rules' minimap box (m_vMinimapMins/m_vMinimapMaxs), where the recording sends one:
  // its horizontal corners in x and z; its height (y) is the game's, 0 on the maps seen.
  std::optional<TimelineBox> minimap_box;
  float match_duration_s = 0.0f;
  float game_start_time_s = 0.0f;
  float snapshot_interval_s = 0.1f;
  std::vector<ReplayPlayer> players;
  std::vector<KillEvent> kills;
  std::vector<TimelineFrame> frames;
  float unit_frame_interval_s = 0.2f;
  std::vector<UnitFrame> unit_frames;
  // The NPC classes of the units of kind kUnitKindUnlisted, as the game named them
  // ("CNPC_BaseDefenseSentry"), in the order they first stood; at most kMaxUnitClassNames.
  std::vector<std::string> unit_class_names;
  std::vector<TracerRecord> tracers;
  std::vector<AbilityCast> ability_casts;
  std::vector<TimelineObjective> objectives;
  std::vector<ObjectiveFrame> objective_frames;
  std::vector<TimelineCamp> camps;
  std::vector<CampFrame> camp_frames;
  std::vector<DamageRecord> damage_records;
  std::vector<DamageSeries> damage_series;
  std::vector<ItemEvent> item_events;
  std::vector<AbilityFrame> ability_frames;
  std::vector<AbilityRankEvent> ability_rank_events;
  std::vector<WorldPropBreak> world_prop_breaks;
  float entity_frame_interval_s = 0.08f;
  std::vector<OrbFrame> orb_frames;
  std::vector<DeployableFrame> deployable_frames;
  bool operator==(const ReplayTimeline&) const = default;
};

// The class of a unit of kind kUnitKindUnlisted as the timeline names it; empty for any other
// unit, or when its place names no class.
inline std::string_view unlisted_unit_class(const ReplayTimeline& timeline, const TimelineUnit& unit) {
  if (unit.unit_kind != kUnitKindUnlisted || unit.neutral_model >= timeline.unit_class_names.size()) return {};
  return timeline.unit_class_names[unit.neutral_model];
}

}  // namespace vv
