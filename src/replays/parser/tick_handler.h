#pragma once
// One finished tick of the demo turned into timeline data: clocks, the gate, match state, the
// players and their snapshots, then the later steps in their fixed order.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "demo/entity/entities.h"
#include "demo/parser/playback/message_filter.h"
#include "src/replays/parser/replay_parse_state.h"

namespace vv {

// The times and flags of one call.
struct ReplayTick {
  const demo::EntityState& entities;
  int32_t tick = 0;
  float interval = 0.0f;  // max(tick interval, 0.0001)
  float time_s = 0.0f;    // replay time
  float due = 0.0f;       // a clock at or before this is due
  float game_time = 0.0f;
  float match_clock = 0.0f;
  bool match_ended = false;  // the match end was detected on this tick
  bool full = false;         // a full pass
  bool detail = false;       // a full pass with the snapshot or ability-frame clock due
};

// A sampling clock is due at the tick unless it is past the sample time limit.
bool replay_clock_due(const ReplayParseState& state, float clock, float due);

// The entity-frame pass (entity_frames.cpp) and the unit pass (unit_pass.cpp).
void entity_frame_step(ReplayParseState& state, const ReplayTick& tick);
void unit_step(ReplayParseState& state, const ReplayTick& tick);
// The steps left to the game-message stage; each changes nothing yet.
void message_step(ReplayParseState& state, const ReplayTick& tick, std::vector<demo::WantedMessage>& messages);
void post_message_step(ReplayParseState& state, const ReplayTick& tick);
void progress_step(ReplayParseState& state, const ReplayTick& tick);

// A position (metres, replay axes) inside the map's world box and off the origin. The bounds
// hold only for finite values, so they are the finiteness test as well; the height first, which
// turns down the most.
inline bool in_world_box(const TimelineVec3& p) {
  return p.y >= -30.0f && p.y <= 85.0f && std::fabs(p.x) <= 275.0f && std::fabs(p.z) <= 305.0f &&
         p.x * p.x + p.y * p.y + p.z * p.z > 0.05f;
}
// At most `max_bytes` of `text`, cut at a UTF-8 character boundary.
std::string_view cap_kept_text(std::string_view text, uint64_t max_bytes);

// The kind of an ability object's deployable record by its class name; 0 for another class.
uint8_t ability_object_kind(std::string_view name);

// The facts of an entity's class, its role among them; the walks compare these instead of names.
const ReplayClassFacts& replay_class_facts(ReplayParseState& state, const demo::EntityState& entities,
                                           const demo::Entity& e);
// Its role, inline for a role already worked out for this class table.
inline ReplayClassRole class_role(ReplayParseState& state, const demo::EntityState& entities, const demo::Entity& e) {
  if (state.class_facts_table == entities.class_table_identity && e.class_id < state.class_facts.size())
    if (const ReplayClassRole r = state.class_facts[e.class_id].role; r != ReplayClassRole::Unknown) return r;
  return replay_class_facts(state, entities, e).role;
}
// An active entity of that role.
inline bool has_role(ReplayParseState& state, const demo::EntityState& entities, const demo::Entity& e,
                     ReplayClassRole role) {
  return e.active && class_role(state, entities, e) == role;
}

// Brings state.entity_lists to the tick's entities: from the tick's create and delete events,
// or from every slot on the first call, after a class-table change and whenever the lists' count
// of entities differs from the table's.
void update_entity_lists(ReplayParseState& state, const demo::EntityState& entities);
// The slot at an index of a listed entity of that role, when it holds an active entity.
inline const demo::Entity* active_listed(EntitySlots slots, const ListedEntity& l) {
  if (l.index >= slots.size() || !slots[l.index] || !slots[l.index]->active) return nullptr;
  return &*slots[l.index];
}
inline const demo::Entity* active_listed(const demo::EntityState& entities, const ListedEntity& l) {
  return active_listed(EntitySlots(entities.entities.slots), l);
}
// pawn_slots.set, keeping pawn_slot_indices; inline for a pawn that has that slot already.
void set_new_pawn_slot(ReplayParseState& state, uint32_t index, uint8_t slot);
inline void set_pawn_slot(ReplayParseState& state, uint32_t index, uint8_t slot) {
  if (state.pawn_slots.get(index) != slot) set_new_pawn_slot(state, index, slot);
}

// A class's keys by class id, resolved from its serializer when the class is first seen (an
// all-absent set without one).
template <class Keys>
[[gnu::noinline]] const Keys& first_class_keys(std::vector<std::optional<Keys>>& cache,
                                               const demo::EntityState& entities, const demo::Entity& e,
                                               Keys (*resolve)(const demo::Serializer*)) {
  if (cache.size() <= e.class_id) cache.resize(size_t(e.class_id) + 1);
  auto& keys = cache[e.class_id];
  if (!keys) {
    std::shared_ptr<const demo::Serializer> ser;
    if (entities.serializers && e.class_name) ser = demo::serializer_by_name(*entities.serializers, *e.class_name);
    keys = resolve(ser.get());
  }
  return *keys;
}
template <class Keys>
inline const Keys& class_keys(std::vector<std::optional<Keys>>& cache, const demo::EntityState& entities,
                              const demo::Entity& e, Keys (*resolve)(const demo::Serializer*)) {
  if (e.class_id < cache.size() && cache[e.class_id]) [[likely]]
    return *cache[e.class_id];
  return first_class_keys(cache, entities, e, resolve);
}

// Cached per class id (projectiles.cpp).
const ProjectileKeys& projectile_keys_of(ReplayParseState& state, const demo::EntityState& entities,
                                         const demo::Entity& e);
// A projectile in the entity-frame pass, as a deployable record when it is drawn.
std::optional<TimelineDeployable> projectile_deployable(ReplayParseState& state, const ReplayTick& tick,
                                                        const demo::Entity& e);
// A deployable of one of the ten ability-object classes (its class's kind), after the orbs'
// common checks.
std::optional<TimelineDeployable> ability_object_deployable(const demo::Entity& e, uint8_t kind, const OrbKeys& keys,
                                                            const TimelineVec3& position, uint8_t team);
// A projectile in the unit pass: maps, owner, and its flight as an ability cast.
void follow_projectile_flight(ReplayParseState& state, const ReplayTick& tick, const demo::Entity& e);

// Match state (match_state.cpp).
const demo::Entity* find_game_rules(ReplayParseState& state, const demo::EntityState& entities);
// True on the tick the match ends.
bool detect_match_end(ReplayParseState& state, const demo::EntityState& entities, float time_s);
// What the game rules say of the clock this tick.
struct RulesClock {
  int64_t paused_ticks = 0;  // never below 0
  bool paused = false;       // the game or the server is paused
  // The game's own match clock: its value at an update tick (a tick above 0), when the rules
  // carry both.
  std::optional<uint32_t> update_tick;
  float at_update = 0.0f;
};
// The minimap box of the game rules' m_vMinimapMins and m_vMinimapMaxs (game inches), in the
// timeline's frame; none unless both are finite vectors within the world's ±16384 inches whose
// horizontal corners span a box.
std::optional<TimelineBox> minimap_box_of(const demo::FieldValue* mins, const demo::FieldValue* maxs);
// Start time, game state, the camp list and the minimap box (the first the rules send), and the
// clock's values (all 0 without game rules).
RulesClock read_game_rules(ReplayParseState& state, const demo::EntityState& entities);
// The match clock of a tick: the game's own (its value at the update tick, plus the server ticks
// since unless paused) when the rules and a server tick give it; otherwise the game clock less
// the start time, and 0 before any start time.
float match_clock_of(const RulesClock& rules, std::optional<uint32_t> server_tick, float interval, float game_time,
                     float game_start_time);
void read_team_scores(ReplayParseState& state, const demo::EntityState& entities);

// Players and snapshots (players.cpp).
void walk_players(ReplayParseState& state, const ReplayTick& tick);
void push_snapshots(ReplayParseState& state, const ReplayTick& tick);

}  // namespace vv
