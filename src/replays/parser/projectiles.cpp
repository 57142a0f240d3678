// Thrown projectiles and ability objects as deployables, and projectile flights as casts.
#include <algorithm>
#include <cmath>

#include "src/replays/parser/classify_effects.h"
#include "src/replays/parser/tick_handler.h"

namespace vv {

namespace {

// Left squared to save the root, so the limits compared with it are squares too: 2.25 stands for a
// distance of 1.5 and 0.64 for 0.8.
float distance_squared(const TimelineVec3& a, const TimelineVec3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// The projectile fields the passes read, by position.
enum ProjectileRead : size_t {
  // The three cells and three offsets must stay together and in this order, because
  // field_cell_position receives just the address of the first. The assertion below checks their
  // span, but not that the key list in projectile_values has the same order.
  kProjectileTeam, kProjectileThrower, kProjectileOwner, kProjectileAbilityId, kProjectileEffects,
  kProjectileOutsideWorld, kProjectileRotation, kProjectileCellX, kProjectileCellY, kProjectileCellZ,
  kProjectileOffsetX, kProjectileOffsetY, kProjectileOffsetZ, kProjectileReadCount
};
static_assert(kProjectileReadCount == ReplayParseState::kProjectileReads &&
              kProjectileOffsetZ == kProjectileCellX + 5);

using ProjectileValues = std::array<const demo::FieldValue*, ReplayParseState::kProjectileReads>;

const ProjectileValues& projectile_values(ReplayParseState& s, const demo::Entity& e, const ProjectileKeys& k) {
  return s.projectile_reads[e.index % s.projectile_reads.size()].of(e, [&] {
    return std::array<const ReplayKey*, ReplayParseState::kProjectileReads>{
        &k.team,           &k.thrower,        &k.owner,          &k.ability_id,      &k.effects,
        &k.outside_world,  &k.rotation,       &k.origin.cell[0], &k.origin.cell[1],  &k.origin.cell[2],
        &k.origin.offset[0], &k.origin.offset[1], &k.origin.offset[2]};
  });
}

// The player slot owning a projectile: its thrower, else its owner entity, through the maps.
std::optional<uint64_t> owner_slot_of(ReplayParseState& s, const ReplayTick& tick, const ProjectileValues& v) {
  auto handle = demo::field_value_u32(v[kProjectileThrower]);
  // The owner field is used only when the thrower field gives no handle. A thrower handle that
  // resolves to no entity ends in no slot.
  if (!handle) handle = demo::field_value_u32(v[kProjectileOwner]);
  const demo::Entity* owner = handle ? demo::entity_by_handle(tick.entities, *handle) : nullptr;
  if (!owner) return std::nullopt;
  // The owner entity may be a pawn, a controller or an ability; the three maps lead each of them
  // to a player's slot.
  return entity_lookup_by_index(s.pawn_slots, s.controller_slots, s.ability_slots, owner->index);
}

template <class Track>
Track& track_of(std::vector<Track>& tracks, const demo::Entity& e) {
  // Growing the vector can move its elements, so a track reference must not be kept across another
  // call for the same vector. A fresh track has known unset, and the caller fills it.
  if (tracks.size() <= e.index) tracks.resize(size_t(e.index) + 1);
  Track& t = tracks[e.index];
  if (t.known && t.serial != e.serial) t = Track{};  // a new entity in a reused slot
  return t;
}

struct Deployable {
  std::string_view name;
  uint8_t kind;
};
// Class names are matched whole and case-sensitively against this table.
constexpr Deployable kDeployables[] = {
    {"CNPC_NurseLeech", 2},          {"CNPC_ShieldedSentry", 5},       {"CCitadel_MagicianTurret", 5},
    {"CCitadel_FissureWall", 6},     {"CCitadel_Ice_Dome_Blocker", 7}, {"CCitadel_RestorativeGooCube", 9},
    {"CCitadelViscousBall", 10},     {"CCitadel_GuidedArrow_OwlModel", 11}, {"CCitadel_Bounce_Pad", 24},
    {"CNPC_ChessPiece", 26},
};

ReplayParseState::ProjectileKinds& projectile_class(ReplayParseState& s, const demo::EntityState& entities,
                                                    const demo::Entity& e) {
  // Class ids mean something only within one class table, so a change of table drops all cached
  // kinds, names and styles.
  if (s.projectile_kinds_table != entities.class_table_identity) {
    s.projectile_kinds.clear();
    s.projectile_kinds_table = entities.class_table_identity;
  }
  if (s.projectile_kinds.size() <= e.class_id) s.projectile_kinds.resize(size_t(e.class_id) + 1);
  return s.projectile_kinds[e.class_id];
}

// classify_ability_projectile of the class's name and " projectile", worked out once per class
// and hero.
uint8_t projectile_kind(ReplayParseState& s, const demo::EntityState& entities, const demo::Entity& e,
                        std::optional<uint32_t> hero) {
  ReplayParseState::ProjectileKinds& k = projectile_class(s, entities, e);
  const auto classify = [&] { return classify_ability_projectile(std::string(*e.class_name) + " projectile", hero); };
  if (!hero) {
    // The cache holds an optional because 0 is a valid result; a class found to have no kind is
    // not classified again.
    if (!k.without_hero) k.without_hero = classify();
    return *k.without_hero;
  }
  if (const uint8_t* kind = k.by_hero.find(*hero)) return *kind;
  return k.by_hero[*hero] = classify();
}

}  // namespace

const ProjectileKeys& projectile_keys_of(ReplayParseState& s, const demo::EntityState& entities, const demo::Entity& e) {
  return class_keys(s.projectile_keys, entities, e, resolve_projectile_keys);
}

// Gives nothing for a projectile that is hidden, misplaced, at rest, too old or of no known kind.
// The motion track is updated before the owner and kind are looked up, so it advances even when
// the kind then rejects the projectile.
std::optional<TimelineDeployable> projectile_deployable(ReplayParseState& s, const ReplayTick& tick,
                                                        const demo::Entity& e) {
  const ProjectileValues& v = projectile_values(s, e, projectile_keys_of(s, tick.entities, e));
  if (field_value_i64_or_zero(v[kProjectileOutsideWorld]) != 0 || (field_value_i64_or_zero(v[kProjectileEffects]) & 0x20))
    return std::nullopt;
  const TimelineVec3 p = replay_world_position(field_cell_position(&v[kProjectileCellX]));
  // Both x and z must be near zero to be dropped: x = 0.3 with z = 0.4 is rejected, while x = 0.3
  // with z = 2 is kept.
  if (!in_world_box(p) || (std::fabs(p.x) < 0.5f && std::fabs(p.z) < 0.5f)) return std::nullopt;
  ProjectileTrack& track = track_of(s.projectile_tracks, e);
  // Both times start at the current tick, so a projectile is never at rest or too old on first
  // sight.
  if (!track.known) track = {e.serial, true, p, tick.time_s, tick.time_s};
  // The limit is a step of about 0.14 since the previous call. As the position is stored each
  // time, a slow drift of smaller steps does not count as movement.
  if (distance_squared(track.position, p) > 0.02f) track.last_moved_s = tick.time_s;
  track.position = p;
  // A projectile last moved at 10.0 s is dropped at 10.4 s, but comes back if it moves again
  // within 6 s of first being seen. After that it stays out.
  if (tick.time_s - track.last_moved_s > 0.35f || tick.time_s - track.first_seen_s > 6.0f) return std::nullopt;
  auto slot = owner_slot_of(s, tick, v);
  // Falls back to the owner that follow_projectile_flight recorded while the thrower or owner
  // could still be resolved.
  if (!slot) slot = s.projectile_owners.get(e.index);
  TimelineDeployable d;
  d.entity_index = e.index;
  d.position = p;
  const ViewAngles angles = field_view_angles(v[kProjectileRotation]);
  d.yaw_deg = angles.yaw_deg;
  d.pitch_deg = angles.pitch_deg;
  d.scale = 1.0f;
  std::optional<uint32_t> hero;
  if (slot && *slot < s.players.size()) {
    d.team = s.players[*slot].player.team;
    hero = s.players[*slot].player.hero_id;
  } else {
    d.team = static_cast<uint8_t>(std::clamp<int64_t>(field_value_i64_or_zero(v[kProjectileTeam]), 0, 255));
  }
  // The hero is set only together with a valid slot, so testing it first makes reading *slot
  // sound.
  if (hero && *slot < kTimelineSlots && *hero == 87) {
    const uint32_t ability = field_value_int(v[kProjectileAbilityId]).value_or(0);
    const auto& ids = s.signatures[*slot].ids;
    // The tests against 0 keep a missing ability id from matching a signature id that is itself 0.
    // Any other ability gives kind 1, so this branch always yields a deployable.
    d.deployable_kind = ability != 0 && ability == ids[1] ? 3 : ability != 0 && ability == ids[2] ? 4 : 1;
  } else {
    d.deployable_kind = projectile_kind(s, tick.entities, e, hero);
    if (d.deployable_kind == 0) return std::nullopt;
  }
  return d;
}

uint8_t ability_object_kind(std::string_view name) {
  const auto* it = std::find_if(std::begin(kDeployables), std::end(kDeployables),
                                [&](const Deployable& d) { return d.name == name; });
  // A result of 0 means the class is not in the table, and ability_object_deployable turns that
  // into no deployable.
  return it != std::end(kDeployables) ? it->kind : 0;
}

std::optional<TimelineDeployable> ability_object_deployable(const demo::Entity& e, uint8_t kind, const OrbKeys& k,
                                                            const TimelineVec3& position, uint8_t team) {
  if (kind == 0) return std::nullopt;
  // Life state and health are tested only if the class has those fields; otherwise a class without
  // health would read as 0 and be dropped.
  if (k.life_state && entity_i64_or_zero(e, k.life_state) != 0) return std::nullopt;
  if (k.health && entity_i64_or_zero(e, k.health) < 1) return std::nullopt;
  TimelineDeployable d;
  d.entity_index = e.index;
  d.deployable_kind = kind;
  d.team = team;
  d.position = position;
  const ViewAngles angles = entity_view_angles(e, k.rotation);
  d.yaw_deg = angles.yaw_deg;
  d.pitch_deg = angles.pitch_deg;
  const auto own = entity_field_float(e, k.scale);
  // A scale outside 0.25 to 4 is replaced by 1, not moved to the nearest bound: 0.1 gives 1.
  d.scale = own && *own >= 0.25f && *own <= 4.0f ? *own : 1.0f;
  return d;
}

// Ties each flight to one cast: a recent cast by the same player if there is one, else a new cast
// once the projectile has travelled far enough. Later calls then move that cast's target along.
void follow_projectile_flight(ReplayParseState& s, const ReplayTick& tick, const demo::Entity& e) {
  const ProjectileValues& v = projectile_values(s, e, projectile_keys_of(s, tick.entities, e));
  const TimelineVec3 p = replay_world_position(field_cell_position(&v[kProjectileCellX]));
  if (!in_world_box(p)) return;
  const auto slot = owner_slot_of(s, tick, v);
  const bool player = slot && *slot < s.players.size();
  const uint8_t team = player ? s.players[*slot].player.team
                              : static_cast<uint8_t>(std::clamp<int64_t>(field_value_i64_or_zero(v[kProjectileTeam]), 0, 255));
  // Stored before the player test, so projectiles without a player owner also get a position and a
  // team.
  s.entity_positions.set(e.index, p);
  s.entity_teams.set(e.index, team);
  if (!player || s.game_state < 1 || s.game_state > 7) return;
  const auto owner = static_cast<uint8_t>(*slot);
  s.projectile_owners.set(e.index, owner);
  auto& casts = s.timeline.ability_casts;
  FlightTrack& track = track_of(s.flight_tracks, e);
  if (!track.known) {
    const ViewAngles angles = field_view_angles(v[kProjectileRotation]);
    track = FlightTrack{e.serial, true, false, 0, e.class_id, tick.time_s, p, p, angles.yaw_deg, angles.pitch_deg,
                        owner, team};
    // Looks at the newest 16 casts, latest first; with 40 casts that is 39 down to 24. A cast by
    // the owner within 0.45 s is taken as this flight's, which prevents a second cast for the same
    // throw.
    const size_t from = casts.size() > 16 ? casts.size() - 16 : 0;
    for (size_t i = casts.size(); i-- > from;) {
      if (casts[i].caster_slot == std::optional<uint8_t>(owner) && std::fabs(casts[i].time_s - tick.time_s) <= 0.45f) {
        track.attached = true;
        track.cast_index = i;
        break;
      }
    }
  }
  track.last_position = p;
  // This is the straight distance from the first position, not the length of the path, so a
  // returning projectile can fall below the limits again.
  const float moved = distance_squared(track.first_position, p);
  if (!track.attached && moved >= 2.25f) {
    if (casts.size() >= 10000000) return;
    ReplayParseState::ProjectileKinds& kinds = projectile_class(s, tick.entities, e);
    // Name and style depend on the class alone and are worked out once; the effect kind also
    // depends on the hero and comes from projectile_kind.
    if (!kinds.cast_known) {
      std::string_view short_name = *e.class_name;
      // The longer prefix is tested first because such names also start with the shorter one.
      // "CCitadel_Ability_Foo" and "CCitadel_Foo" both leave "Foo".
      if (short_name.size() > 16 && short_name.starts_with("CCitadel_Ability_")) {
        short_name.remove_prefix(17);
      } else if (short_name.starts_with("CCitadel_")) {
        short_name.remove_prefix(9);
      }
      kinds.cast_style = classify_hero_ability_effect(0, std::string(*e.class_name) + " projectile", std::nullopt, 0);
      kinds.cast_name = std::string(cap_kept_text(ability_display_name(short_name), s.limits.max_decoded_field_bytes));
      kinds.cast_known = true;
    }
    const ParticleStyle style = kinds.cast_style;
    AbilityCast c;
    c.name = kinds.cast_name;
    c.effect_kind = projectile_kind(s, tick.entities, e, s.players[owner].player.hero_id);
    // The cast is dated and placed at first sight, not at the later tick on which the distance
    // limit was passed.
    c.time_s = track.first_seen_s;
    c.origin = track.first_position;
    c.target = p;
    c.aim_yaw_deg = track.yaw_deg;
    c.aim_pitch_deg = track.pitch_deg;
    c.colour_r = style.colour_r;
    c.colour_g = style.colour_g;
    c.colour_b = style.colour_b;
    c.extent_a = style.extent_a;
    c.extent_b = style.extent_b;
    c.duration_s = std::clamp(tick.time_s - track.first_seen_s, 0.45f, 6.0f);
    c.caster_slot = owner;
    c.shape = 2;
    c.team = track.team;
    casts.push_back(std::move(c));
    track.attached = true;
    // An index is kept rather than a pointer, as later push_backs may move the casts.
    track.cast_index = casts.size() - 1;
  } else if (track.attached && moved >= 0.64f && track.cast_index < casts.size()) {
    AbilityCast& c = casts[track.cast_index];
    // Casts of other shapes keep their own target and duration.
    if (c.shape == 1 || c.shape == 2 || c.shape == 6) {
      c.target = p;
      // The duration only ever grows: a cast from 10.0 s still followed at 11.0 s lasts at least
      // 1.25 s. The flight can stretch it to 8 s at most, and a longer existing duration is kept.
      c.duration_s = std::max(c.duration_s, std::clamp(tick.time_s - c.time_s + 0.25f, 0.45f, 8.0f));
    }
  }
}

}  // namespace vv
