#pragma once
// NPC classes, damage parties, neutral creature models and world-prop kinds.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "src/replays/analytics/replay_timeline.h"

namespace vv {

// The value a table of (class name, value) rows gives `name`, else `otherwise`.
template <class T, size_t N>
constexpr T value_named(const std::pair<std::string_view, T> (&rows)[N], std::string_view name, T otherwise) {
  for (const auto& [n, v] : rows)
    if (name == n) return v;
  return otherwise;
}

struct NpcClassification {
  uint8_t unit_kind = 0;
  uint8_t objective_tier = 254;  // 255: a unit that is no objective; 254: no unit
  bool operator==(const NpcClassification&) const = default;
};
inline constexpr uint8_t kNotAUnit = 254;

// The NPC classes the classifiers tell apart, named by the class name; a class's is worked out
// once and the classifiers then take it instead of the name.
enum class NpcClass : uint8_t {
  Other,
  Trooper,
  TrooperBoss,
  BarrackBoss,
  BossTier2,
  Building,  // CCitadel_Destroyable_Building
  BossTier3,
  TrooperNeutral,
  MidBoss,
  SinnersSacrifice,
};
struct NpcClassName {
  std::string_view name;
  NpcClass npc_class;
};
// Every class name of each kind, as the game's builds send them; the parser asks for the unit
// fields of each.
std::span<const NpcClassName> npc_class_names();
NpcClass npc_class_of(std::string_view class_name);

// The game's NPC units by the name of their entry in its scripts/npc_units.vdata, every build's:
// a unit sends string_token_hash of that name as its subclass (m_nSubclassID), and its kind is
// worked out as for the class given here, whatever class it was sent as (a build of 2024 sends its
// base guardians, npc_barrack_boss, as CNPC_TrooperBoss). NpcClass::Other: a unit of no listed kind.
struct NpcSubclassName {
  std::string_view name;
  NpcClass npc_class;
};
std::span<const NpcSubclassName> npc_subclass_names();
// The class a subclass id names when it is one of those units.
std::optional<NpcClass> npc_class_of_subclass(uint32_t subclass_id);
// A unit's class: its subclass's where the subclass names one of the game's units, else the one
// its class name names.
inline NpcClass npc_class_of_unit(NpcClass by_class_name, uint32_t subclass_id) {
  if (subclass_id == 0) return by_class_name;
  return npc_class_of_subclass(subclass_id).value_or(by_class_name);
}

// A trooper's subclass is a medic's: string_token_hash of "trooper_medic", "alt_trooper_medic",
// "trooper_medic_ag2", "super_trooper_medic" and "alt_super_trooper_medic", the game's medics.
constexpr bool is_medic_subclass(uint32_t subclass_id) {
  return subclass_id == 0x3BCAA215u || subclass_id == 0xC563EF86u || subclass_id == 0x2C8EF1FEu ||
         subclass_id == 0xECC90B16u || subclass_id == 0xF895F8EAu;
}

// Inline: the unit pass classifies every NPC it reads.
inline NpcClassification classify_npc_class(NpcClass npc_class, uint8_t team, uint32_t subclass_id) {
  const bool sapphire = team == 3;
  switch (npc_class) {
    case NpcClass::Trooper:
      return {static_cast<uint8_t>((is_medic_subclass(subclass_id) ? 2 : 0) + (sapphire ? 1 : 0)), 255};
    case NpcClass::TrooperBoss: return {4, 0};
    case NpcClass::BarrackBoss:
      if (subclass_id == 0xC7414C62u) return {12, 1};
      if (subclass_id == 0x42642AA4u) return {13, 1};
      return {static_cast<uint8_t>(sapphire ? 13 : 12), 1};
    case NpcClass::BossTier2: return {5, 2};
    case NpcClass::Building: return {static_cast<uint8_t>(sapphire ? 9 : 8), 3};
    case NpcClass::BossTier3: return {static_cast<uint8_t>(sapphire ? 11 : 10), 4};
    case NpcClass::TrooperNeutral: return {6, 255};
    case NpcClass::MidBoss: return {7, 255};
    case NpcClass::SinnersSacrifice: return {14, 255};
    case NpcClass::Other: break;
  }
  return {0, kNotAUnit};
}
inline NpcClassification classify_npc_class(std::string_view class_name, uint8_t team, uint32_t subclass_id) {
  return classify_npc_class(npc_class_of_unit(npc_class_of(class_name), subclass_id), team, subclass_id);
}
// Damage party kind: 1 trooper, 2 neutral, 3 boss or building, 4 mid boss, 5 other.
inline uint8_t classify_neutral_class(NpcClass npc_class) {
  switch (npc_class) {
    case NpcClass::Trooper: return 1;
    case NpcClass::TrooperNeutral:
    case NpcClass::SinnersSacrifice: return 2;
    case NpcClass::TrooperBoss:
    case NpcClass::BarrackBoss:
    case NpcClass::BossTier2:
    case NpcClass::BossTier3:
    case NpcClass::Building: return 3;
    case NpcClass::MidBoss: return 4;
    case NpcClass::Other: break;
  }
  return 5;
}
inline uint8_t classify_neutral_class(std::string_view class_name) {
  return classify_neutral_class(npc_class_of(class_name));
}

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
