#pragma once
// Per-player queries at a time t: the start of the current life, damage in a window, and the
// player's held items and abilities.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "src/replays/analytics/replay_timeline.h"

namespace vv {

// Replay time at which the slot's current life (or current death) began; t is not clamped.
float slot_life_start_time(const ReplayTimeline& timeline, uint8_t slot, float t);

enum class DamageWindowMode { MatchSoFar, ThisLife, LastSeconds };

// The slot's damage to heroes as the game had counted it when the recording began (a broadcast
// begins minutes into its match): its row's hero damage in the first frame, 0 for a recording of
// the whole match or a slot above 11.
uint32_t hero_damage_before_recording(const ReplayTimeline& timeline, uint8_t slot);
// The damage type of a source row that holds that share; no damage record has it.
inline constexpr uint8_t kDamageTypeBeforeRecording = 255;

struct DamageSourceRow {
  uint32_t ability_id = 0;
  uint32_t damage = 0;
  uint32_t hits = 0;
  uint8_t damage_type = 0;
  bool operator==(const DamageSourceRow&) const = default;
};

struct DamagePartyRow {
  uint32_t damage = 0;
  uint32_t hits = 0;
  uint8_t party_kind = 0;
  uint8_t slot = 0;  // for party kind 0
  bool operator==(const DamagePartyRow&) const = default;
};

struct DamageSeriesPoint {
  float time_s = 0.0f;
  float match_time_s = 0.0f;
  DamageSeriesSlot values;
  bool operator==(const DamageSeriesPoint&) const = default;
};

struct DamageWindow {
  std::vector<DamageSeriesPoint> series;
  std::vector<DamageSourceRow> outgoing_by_source;
  std::vector<DamageSourceRow> outgoing_to_heroes_by_source;
  std::vector<DamageSourceRow> incoming_by_source;
  std::vector<DamagePartyRow> targets;
  std::vector<DamagePartyRow> attackers;
  uint32_t outgoing_gun = 0, outgoing_spirit = 0, outgoing_melee = 0, outgoing_other = 0;
  uint32_t incoming_gun = 0, incoming_spirit = 0, incoming_melee = 0, incoming_other = 0;
  float window_start_s = 0.0f;
  float window_end_s = 0.0f;
  uint32_t souls = 0;
  uint32_t hero_damage = 0, objective_damage = 0, hero_healing = 0, self_healing = 0, healing_done = 0;
  uint32_t incoming_total = 0;
  uint32_t outgoing_total = 0;
  uint32_t taken_total = 0;
  uint32_t outgoing_to_heroes_total = 0;
  uint16_t last_hits = 0, denies = 0;
  uint8_t slot = 0;
  uint8_t level = 0, kills = 0, deaths = 0, assists = 0;
};

// `length_s` is read only by LastSeconds.
DamageWindow damage_window_totals(const ReplayTimeline& timeline, uint8_t slot, float t, DamageWindowMode mode,
                                  float length_s = 0.0f);

struct HeldItem {
  uint32_t item_id = 0;
  float time_s = 0.0f;
  float match_time_s = 0.0f;
  bool quickbuy = false;
  bool operator==(const HeldItem&) const = default;
};

struct AbilityDetail {
  std::vector<float> rank_up_times_s;
  uint32_t ability_id = 0;
  float cd_remaining_s = 0.0f;
  int16_t charges = 0;
  uint8_t ability_slot = 0;
  uint8_t rank = 0;
  bool operator==(const AbilityDetail&) const = default;
};

struct SlotDetail {
  std::string name;
  std::vector<HeldItem> items;
  std::vector<AbilityDetail> abilities;
  uint32_t hero_id = 0;
  uint32_t souls = 0;
  uint16_t hp = 0;
  uint16_t max_hp = 0;
  bool alive = false;
  uint8_t slot = 0;
  uint8_t team = 0;
  uint8_t level = 0;
};

SlotDetail slot_detail_at(const ReplayTimeline& timeline, uint8_t slot, float t);

}  // namespace vv
