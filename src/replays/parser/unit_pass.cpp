// The unit pass: broken world props, projectile flights, NPC units and the objectives, then
// the objective samples and the 0.2 s unit and objective frames.
#include <algorithm>
#include <cmath>

#include "src/replays/parser/tick_handler.h"

namespace vv {

namespace {

constexpr size_t kMaxObjectives = 1024;       // the cache refuses more
constexpr size_t kMaxWorldPropBreaks = 50000;  // the cache's limit of the list

// Only looks up keys that are already resolved and gives null otherwise, unlike npc_keys_of, which
// works on a mutable state.
const NpcKeys* cached_npc_keys(const ReplayParseState& s, const demo::Entity& e) {
  return e.class_id < s.npc_keys.size() && s.npc_keys[e.class_id] ? &*s.npc_keys[e.class_id] : nullptr;
}

const NpcKeys& npc_keys_of(ReplayParseState& s, const demo::EntityState& entities, const demo::Entity& e) {
  return class_keys(s.npc_keys, entities, e, resolve_npc_keys);
}

float distance_squared(const TimelineVec3& a, const TimelineVec3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// Compares a prop with its state from the last visit and records a break when it goes from alive
// to not alive.
void world_prop(ReplayParseState& s, const ReplayTick& tick, const demo::Entity& e, bool spawner) {
  const NpcKeys& k = npc_keys_of(s, tick.entities, e);
  const TimelineVec3 position = replay_world_position(entity_cell_position(e, k.origin));
  const uint32_t subclass = entity_field_int(e, k.subclass).value_or(0);
  uint8_t kind = subclass != 0 ? world_prop_kind(subclass) : 255;
  // 255 stands for an unknown kind; a pickup spawner without a known subclass counts as kind 3.
  if (kind == 255 && spawner) kind = 3;
  // A prop with no maximum health is not judged by its health, only by its life state and by being
  // active.
  const bool alive = entity_i64_or_zero(e, k.life_state) == 0 && e.active &&
                     (entity_i64_or_zero(e, k.health) > 0 || entity_i64_or_zero(e, k.max_health) < 1);
  if (s.world_props.size() <= e.index) s.world_props.resize(size_t(e.index) + 1);
  WorldPropState& st = s.world_props[e.index];
  // The first sight only stores the state, so a prop that is already broken then gives no record.
  if (!st.known) {
    st = {position, alive, kind, true};
    return;
  }
  const uint8_t new_kind = kind != 255 ? kind : st.prop_kind;
  // Breaks before 180 s of match clock are not recorded, but the state below is still updated, so
  // they are not reported late either.
  if (tick.match_clock >= 180.0f && !alive && st.alive) {
    // The last stored position is preferred, since the current one may already lie outside the
    // world.
    const TimelineVec3 at = in_world_box(st.position) ? st.position : position;
    auto& breaks = s.timeline.world_prop_breaks;
    if (in_world_box(at) && breaks.size() < kMaxWorldPropBreaks) {
      const uint8_t break_kind = st.prop_kind != 255 ? st.prop_kind : kind;
      // Only the last 16 breaks are compared; one within 5 s and 1.5 of the same place counts as
      // the same break.
      const size_t from = breaks.size() > 16 ? breaks.size() - 16 : 0;
      const bool duplicate = std::any_of(breaks.begin() + ptrdiff_t(from), breaks.end(), [&](const WorldPropBreak& b) {
        return std::fabs(b.match_time_s - tick.match_clock) <= 5.0f && distance_squared(b.position, at) <= 2.25f;
      });
      if (!duplicate) breaks.push_back({tick.match_clock, at, break_kind});
    }
  }
  // Has to come after the comparison above. A position outside the world or an unknown kind does
  // not overwrite the last good one.
  st = {in_world_box(position) ? position : st.position, alive, new_kind, true};
}

// The NPC fields the unit pass reads, by position.
enum NpcRead : size_t {
  kNpcTeam, kNpcSubclass, kNpcPhase, kNpcMaxHealth, kNpcLane, kNpcHealth, kNpcLifeState, kNpcRotation, kNpcScale,
  kNpcCellX, kNpcCellY, kNpcCellZ, kNpcOffsetX, kNpcOffsetY, kNpcOffsetZ, kNpcFinal, kNpcReadCount
};
// The cell position is read from a pointer to kNpcCellX onwards, so the three cells and three
// offsets must stay next to each other.
static_assert(kNpcReadCount == ReplayParseState::kNpcReads && kNpcOffsetZ == kNpcCellX + 5);

using NpcValues = std::array<const demo::FieldValue*, ReplayParseState::kNpcReads>;

// The key list must follow the order of NpcRead exactly. The assertion above checks only the count
// and the span of the position fields, so a swap elsewhere would compile and read the wrong field.
const NpcValues& npc_values(ReplayParseState& s, const demo::Entity& e, const NpcKeys& k) {
  return s.npc_reads.of(e, [&] {
    return std::array<const ReplayKey*, ReplayParseState::kNpcReads>{
        &k.team,          &k.subclass,      &k.phase,         &k.max_health,      &k.lane,
        &k.health,        &k.life_state,    &k.rotation,      &k.scale,           &k.origin.cell[0],
        &k.origin.cell[1], &k.origin.cell[2], &k.origin.offset[0], &k.origin.offset[1], &k.origin.offset[2],
        &k.final_building};
  });
}

// The place of the entity's class among the timeline's unit class names, added when its first
// unit stands; none past kMaxUnitClassNames.
std::optional<uint8_t> unit_class_name(ReplayParseState& s, const demo::Entity& e) {
  using F = ReplayClassFacts;
  if (e.class_id >= s.class_facts.size() || !e.class_name) return std::nullopt;
  uint8_t& place = s.class_facts[e.class_id].unit_class_name;
  if (place == F::kUnitClassNotLooked) {
    // The result is stored per class, so the search runs once for each. Classes with the same name
    // share a place, and a full list is remembered as none.
    std::vector<std::string>& names = s.timeline.unit_class_names;
    const auto it = std::find(names.begin(), names.end(), *e.class_name);
    if (it != names.end()) place = static_cast<uint8_t>(it - names.begin());
    else if (names.size() < kMaxUnitClassNames) place = static_cast<uint8_t>(names.size()), names.push_back(*e.class_name);
    else place = F::kUnitClassNone;
  }
  if (place == F::kUnitClassNone) return std::nullopt;
  return place;
}

void npc_unit(ReplayParseState& s, const ReplayTick& tick, const demo::Entity& e, const ListedEntity& listed) {
  const NpcKeys& k = npc_keys_of(s, tick.entities, e);
  const NpcValues& v = npc_values(s, e, k);
  // What the game calls the unit: its subclass where that names one, else its class name.
  const uint32_t subclass = field_value_int(v[kNpcSubclass]).value_or(0);
  const NpcClass npc_class = npc_class_of_unit(listed.npc, subclass);
  // Set before the world box test, so an NPC outside the box still has its party recorded.
  s.npc_parties.set(e.index, EntityParty{classify_neutral_class(npc_class), 0});
  // The place first: the tests before the first record are pure, and this one turns down most.
  const TimelineVec3 position = replay_world_position(field_cell_position(&v[kNpcCellX]));
  if (!in_world_box(position)) return;
  const auto team = static_cast<uint8_t>(std::clamp<int64_t>(field_value_i64_or_zero(v[kNpcTeam]), 0, 255));
  NpcClassification c = classify_npc_class(npc_class, team, subclass);
  // An NPC of a class the lists do not name is a unit of no kind of its own; an ability object
  // the unit pass reads is none.
  const bool unlisted = c.objective_tier == kNotAUnit;
  if (unlisted && listed.role != ReplayClassRole::Npc) return;
  if (unlisted) c = {kUnitKindUnlisted, kNoObjectiveTier};
  // A base's shrines are its power generators; the building the game marks final (behind the
  // Patron, out of reach) is none of the objectives the timeline knows.
  if (npc_class == NpcClass::Building && field_value_bool(v[kNpcFinal]).value_or(false)) return;
  float scale = 1.0f;
  if (npc_class == NpcClass::BossTier3) {
    // In phase 1 this boss becomes a unit kind of its own, 16 for team 3 and 15 otherwise; in
    // other phases it keeps its kind at 0.8 scale.
    if (field_value_i64_or_zero(v[kNpcPhase]) == 1) {
      c.unit_kind = team == 3 ? 16 : 15;
    } else {
      scale = 0.8f;
    }
  }
  const int64_t max_hp = std::max<int64_t>(field_value_i64_or_zero(v[kNpcMaxHealth]), 1);
  auto& objectives = s.timeline.objectives;
  // An objective is registered once per entity index, and before the health test below, so one
  // that is already dead when first read is listed too.
  if ((team == 2 || team == 3) && c.objective_tier != kNoObjectiveTier && !s.objective_index.get(e.index) &&
      objectives.size() < kMaxObjectives) {
    s.objective_index.set(e.index, static_cast<uint8_t>(objectives.size()));
    TimelineObjective o;
    o.entity_index = e.index;
    o.objective_tier = c.objective_tier;
    o.team = team;
    o.lane = static_cast<uint8_t>(std::clamp<int64_t>(field_value_i64_or_zero(v[kNpcLane]), 0, 255));
    o.position = position;
    o.max_hp = static_cast<uint16_t>(std::min<int64_t>(max_hp, 65000));
    objectives.push_back(o);
  }
  const int64_t hp = field_value_i64_or_zero(v[kNpcHealth]);
  // The life state counts only where the class has that field. A dead unit stops here and gets no
  // team, position or unit record.
  if (hp <= 0 || (k.life_state && field_value_i64_or_zero(v[kNpcLifeState]) != 0)) return;
  TimelineUnit u;
  u.entity_index = e.index;
  u.unit_kind = c.unit_kind;
  u.objective_tier = c.objective_tier;
  u.team = team;
  u.position = position;
  u.yaw_deg = field_view_angles(v[kNpcRotation]).yaw_deg;
  // The maximum is raised to the current health if that is higher, so hp never exceeds it: 1200 of
  // 1000 is stored as 1200 of 1200. The cap of 65000 keeps both within 16 bits.
  u.max_hp = static_cast<uint16_t>(std::min<int64_t>(std::max(max_hp, hp), 65000));
  u.hp = static_cast<uint16_t>(std::min<int64_t>(hp, 65000));
  u.scale = scale;
  if (unlisted) {
    const std::optional<uint8_t> name = unit_class_name(s, e);
    if (!name) return;
    // For an unlisted unit this field holds the place in unit_class_names, while for kind 6 below
    // it holds the model kind. A unit whose class found no room among the names is dropped above.
    u.neutral_model = *name;
  }
  if (c.unit_kind == 6) {
    const NeutralModel m =
        neutral_model_for_subclass(s.neutral_models, e.index, e.serial, subclass, position, s.neutral_markers);
    u.neutral_model = m.model_kind;
    const auto own = field_value_float(v[kNpcScale]);
    // The entity's own scale is used only from 0.05 to 20; a missing, NaN or out-of-range one
    // gives way to the model's.
    u.scale = own && *own >= 0.05f && *own <= 20.0f ? *own : m.scale;
  }
  // tracer_pass reads this team for shooters that have no player slot.
  s.entity_teams.set(e.index, team);
  s.entity_positions.set(e.index, position);
  s.pass_units.push_back(u);
}

void mark_destroyed(TimelineObjective& o, float time_s) {
  // Keeps the first time, so calling it on each later tick changes nothing.
  if (!o.destroyed_time_s) o.destroyed_time_s = time_s;
}

ObjectiveSample sample_objective(ReplayParseState& s, const ReplayTick& tick, size_t i) {
  TimelineObjective& o = s.timeline.objectives[i];
  const auto index = static_cast<uint8_t>(i);
  const auto& slots = tick.entities.entities.slots;
  // An index out of range, an empty slot and an inactive entity all count as gone, and the
  // objective is marked destroyed.
  const demo::Entity* e = o.entity_index < slots.size() && slots[o.entity_index] && slots[o.entity_index]->active
                              ? &*slots[o.entity_index]
                              : nullptr;
  if (!e) {
    mark_destroyed(o, tick.time_s);
    return ObjectiveSample::make(index, false, 0, 0, o.max_hp);
  }
  const NpcKeys* k = cached_npc_keys(s, *e);
  if (!k) {
    mark_destroyed(o, tick.time_s);
    return ObjectiveSample::make(index, false, 0, 0, std::max<uint16_t>(std::min<uint16_t>(o.max_hp, 65000), 1));
  }
  const int64_t health = entity_i64_or_zero(*e, k->health);
  const int64_t max = entity_i64_or_zero(*e, k->max_health);
  const bool alive_state = !k->life_state || entity_i64_or_zero(*e, k->life_state) == 0;
  const bool dead = !alive_state || health < 1;
  // The larger of the current maximum and the one stored at registration, held within 1 to 65000.
  const auto max_hp = static_cast<uint16_t>(std::max<int64_t>(std::min<int64_t>(std::max<int64_t>(max, o.max_hp), 65000), 1));
  const auto hp = static_cast<uint16_t>(std::clamp<int64_t>(health, 0, 65000));
  // The patron is judged by its current state alone: it can be sampled alive again after a
  // destroyed time was set, and its phase is kept even when dead.
  if (o.objective_tier == kObjectiveTierPatron) {
    const auto phase = static_cast<uint8_t>(std::clamp<int64_t>(entity_i64_or_zero(*e, k->phase), 0, 255));
    if (!dead) return ObjectiveSample::make(index, true, phase, hp, max_hp);
    mark_destroyed(o, tick.time_s);
    return ObjectiveSample::make(index, false, phase, 0, max_hp);
  }
  // Other objectives stay down once destroyed, even if the entity later reads as alive.
  if (!dead && !o.destroyed_time_s) return ObjectiveSample::make(index, true, 0, hp, max_hp);
  if (dead) mark_destroyed(o, tick.time_s);
  return ObjectiveSample::make(index, false, 0, 0, max_hp);
}

}  // namespace

void unit_step(ReplayParseState& s, const ReplayTick& tick) {
  using R = ReplayClassRole;
  s.pass_units.clear();
  s.pass_units.reserve(96);
  const EntitySlots slots = tick.entities.entities.slots;
  // Props, projectiles and NPCs touch no record or map of each other's, so each list is walked
  // on its own.
  for (const ListedEntity& l : s.entity_lists.props)
    if (l.index < slots.size() && slots[l.index]) world_prop(s, tick, *slots[l.index], l.role == R::PickupSpawner);
  for (const ListedEntity& l : s.entity_lists.projectiles)
    if (const demo::Entity* e = active_listed(slots, l)) follow_projectile_flight(s, tick, *e);
  for (const ListedEntity& l : s.entity_lists.units)
    if (const demo::Entity* e = active_listed(slots, l)) npc_unit(s, tick, *e, l);
  // Objective samples, then the frames.
  s.current_objective_samples.clear();
  // Runs after the unit walk, so objectives that npc_unit added in this tick are sampled too.
  // Sample i belongs to objective i.
  for (size_t i = 0; i < s.timeline.objectives.size(); ++i)
    s.current_objective_samples.push_back(sample_objective(s, tick, i));
  // Swapping keeps both buffers allocated; the units of the tick before are cleared at the start
  // of the next step.
  std::swap(s.current_units, s.pass_units);
  auto& units = s.timeline.unit_frames;
  auto& objectives = s.timeline.objective_frames;
  // Catches up when several frame times have come due: each gets its own frame, all with this
  // tick's units and samples.
  while (replay_clock_due(s, s.next_unit_frame_time, tick.due)) {
    units.push_back({s.next_unit_frame_time, s.current_units});
    objectives.push_back({s.next_unit_frame_time, tick.match_clock, s.current_objective_samples});
    // Computed from the frame count instead of adding 0.2 each time, so rounding errors do not
    // pile up: after 5 frames the next is at 1.0.
    s.next_unit_frame_time = static_cast<float>(units.size()) * 0.2f;
  }
  // Adds the objectives' state at the end of the match, unless a frame at this time is already
  // there.
  if (tick.match_ended && (objectives.empty() || objectives.back().time_s < tick.time_s - 0.00001f))
    objectives.push_back({tick.time_s, tick.match_clock, s.current_objective_samples});
}

}  // namespace vv
