#pragma once
// Field keys of the entity classes the replay parser reads, resolved once per serializer, and
// the indexed families (vector elements) grown on demand.
#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "demo/entity/entities.h"
#include "demo/entity/field_path.h"
#include "demo/entity/serializers.h"

namespace vv {

// A field key of a class the parser reads, or none, with a guess of the key's slot in an
// entity's field map: the entities of one class mostly keep their keys in the same slots (their
// maps start as copies of one baseline), so one guess serves them all. Reads through it are in
// field_readers.h.
struct ReplayKey {
  std::optional<demo::FieldKey> key;
  mutable uint32_t hint = 0;

  ReplayKey() = default;
  ReplayKey(std::nullopt_t) {}
  ReplayKey(std::optional<demo::FieldKey> k) : key(k) {}
  ReplayKey(demo::FieldKey k) : key(k) {}
  explicit operator bool() const { return key.has_value(); }
  bool has_value() const { return key.has_value(); }
  demo::FieldKey operator*() const { return *key; }
  operator std::optional<demo::FieldKey>() const { return key; }
  friend bool operator==(const ReplayKey& a, const ReplayKey& b) { return a.key == b.key; }
  friend bool operator==(const ReplayKey& a, const std::optional<demo::FieldKey>& b) { return a.key == b; }
};

// A position's cell and offset keys, as demo::CellPositionKeys.
struct ReplayCellKeys {
  std::array<ReplayKey, 3> cell;
  std::array<ReplayKey, 3> offset;
};

// The key of `name`, else of `fallback` when given.
ReplayKey replay_key(const demo::Serializer& serializer, std::string_view name, std::string_view fallback = {});

struct GameRulesKeys {
  std::shared_ptr<const demo::Serializer> serializer;
  ReplayKey start_time, paused_ticks, game_state, camp_origins, camp_spawn_times, camp_is_midboss, midboss_kills,
      amber_rejuvs, sapphire_rejuvs;
  // The match clock as the game keeps it: its value at an update tick, running from there unless
  // a pause flag is set.
  ReplayKey game_paused, server_paused, clock_update_tick, clock_at_update;
  ReplayKey minimap_mins, minimap_maxs;
  std::vector<ReplayKey> camp_origin_items, camp_spawn_time_items, camp_midboss_items;
};

struct TeamKeys {
  ReplayKey team, score;
};

struct ControllerKeys {
  std::shared_ptr<const demo::Serializer> serializer;
  ReplayKey team, steam_id, name, hero_pawn, pawn;
  // m_PlayerDataGlobal.*; health_max is the hero's maximum with its level, items and buffs (the
  // pawn's m_iMaxHealth is its base maximum).
  ReplayKey hero_id, net_worth, kills, deaths, assists, level, health_max, alive, ult_trained, ult_cooldown_end,
      ult_stopped_remaining, hero_damage, objective_damage, hero_healing, self_healing, last_hits, denies, upgrades,
      ability_upgrade_state;
  std::vector<ReplayKey> upgrade_items;
  std::vector<std::pair<ReplayKey, ReplayKey>> ability_upgrade_items;  // (m_ItemID, m_nUpgradeInfo)
};

struct PawnKeys {
  std::shared_ptr<const demo::Serializer> serializer;
  ReplayKey health, max_health, team, life_state, controller, eye_angles, client_camera, velocity_x, velocity_y,
      velocity_z, flags, ducked, view_offset_z, move_type;
  ReplayCellKeys origin;
  ReplayKey abilities;
  std::vector<ReplayKey> ability_items;
};

struct JumpKeys {
  ReplayKey jumped, wall_jumps, air_jumps, dash_jump_start;
};
struct DashKeys {
  ReplayKey ground_dash, air_dash, dash_angle, last_ground_dash_tick;
};
struct MeleeKeys {
  ReplayKey using_this, using_tag, attack_state, attack_type, triggered, state_start, dash_start, last_activate;
};
struct MantleKeys {
  ReplayKey start_time;
};

// Per-class sets; a class without a serializer gets an all-absent set.
struct AbilityKeys {
  ReplayKey subclass, slot, cooldown_start, cooldown_end, stopped_remaining, charges, upgrade_info;
  ReplayKey upgrade_bits;  // m_nUpgradeBits: the upgrade info's high half, unpacked (older builds)
};
struct NpcKeys {
  ReplayKey health, max_health, team, life_state, lane, phase, subclass, scale;
  ReplayCellKeys origin;
  ReplayKey rotation;
  ReplayKey final_building;  // a building's m_bFinal
};
struct ProjectileKeys {
  ReplayKey team, thrower, owner, ability_id, effects, outside_world;
  ReplayCellKeys origin;
  ReplayKey rotation;
};
struct OrbKeys {
  ReplayKey team, effects, outside_world, health, life_state, launch_time, end_attackable_time, launch_num,
      currency_value, gold_reward, active, scale;
  ReplayCellKeys origin;
  ReplayKey rotation;
};

GameRulesKeys resolve_game_rules_keys(std::shared_ptr<const demo::Serializer> serializer);
TeamKeys resolve_team_keys(const demo::Serializer& serializer);
ControllerKeys resolve_controller_keys(std::shared_ptr<const demo::Serializer> serializer);
PawnKeys resolve_pawn_keys(std::shared_ptr<const demo::Serializer> serializer);
JumpKeys resolve_jump_keys(const demo::Serializer& serializer);
DashKeys resolve_dash_keys(const demo::Serializer& serializer);
MeleeKeys resolve_melee_keys(const demo::Serializer& serializer);
MantleKeys resolve_mantle_keys(const demo::Serializer& serializer);
AbilityKeys resolve_ability_keys(const demo::Serializer* serializer);
NpcKeys resolve_npc_keys(const demo::Serializer* serializer);
ProjectileKeys resolve_projectile_keys(const demo::Serializer* serializer);
OrbKeys resolve_orb_keys(const demo::Serializer* serializer);

// Append the keys of elements from the family's current length up to n - 1; nothing when it
// already has n. Camp timers grow their three lists together.
void resolve_camp_timer_keys(GameRulesKeys& keys, size_t n);
void resolve_upgrade_keys(ControllerKeys& keys, size_t n);
void resolve_ability_upgrade_keys(ControllerKeys& keys, size_t n);
void resolve_ability_list_keys(PawnKeys& keys, size_t n);

}  // namespace vv
