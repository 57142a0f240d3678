#include "src/replays/parser/movement.h"

#include <algorithm>
#include <cmath>

namespace vv {

namespace {

bool within(float game_time, float at, float window) {
  return at > 0.0f && game_time - at >= 0.0f && game_time - at <= window;
}

float timer_or(const demo::Entity& e, const ReplayKey& k) { return entity_field_float(e, k).value_or(-100.0f); }

bool flag_or_false(const demo::Entity& e, const ReplayKey& k) { return entity_field_bool(e, k).value_or(false); }

[[gnu::always_inline]] inline float horizontal_speed(const TimelineVec3& v) {
  return std::sqrt(v.x * v.x + v.z * v.z);
}

struct Flags {
  bool present = false;
  uint32_t bits = 0;
};
[[gnu::always_inline]] inline Flags flags_of(const PawnValues& pawn) {
  return {pawn[kPawnFlags] != nullptr, field_value_int(pawn[kPawnFlags]).value_or(0)};
}

[[gnu::always_inline]] inline bool view_offset_crouch(const PawnValues& pawn) {
  const auto z = field_value_float(pawn[kPawnViewOffsetZ]);
  return z && *z > 1.0f && *z < 55.0f;
}

[[gnu::always_inline]] inline bool ducked(const PawnValues& pawn) {
  return field_value_bool(pawn[kPawnDucked]).value_or(false);
}

[[gnu::always_inline]] inline bool crouched(const PawnValues& pawn, const Flags& f) {
  if (ducked(pawn)) return true;
  if (f.present) return f.bits & 2u;
  return view_offset_crouch(pawn);
}

uint8_t ground_state(bool is_crouched, bool on_ground, const TimelineVec3& velocity) {
  if (is_crouched) return on_ground ? 5 : 2;
  if (!on_ground) return 2;
  return horizontal_speed(velocity) > 0.6f ? 1 : 0;
}

}  // namespace

std::array<const ReplayKey*, ReplayParseState::kPawnReads> pawn_read_keys(const PawnKeys& k) {
  return {&k.health,        &k.max_health,    &k.team,          &k.life_state,    &k.eye_angles,
          &k.client_camera, &k.velocity_x,    &k.velocity_y,    &k.velocity_z,    &k.flags,
          &k.ducked,        &k.view_offset_z, &k.origin.cell[0], &k.origin.cell[1], &k.origin.cell[2],
          &k.origin.offset[0], &k.origin.offset[1], &k.origin.offset[2], &k.abilities};
}
static_assert(kPawnReadCount == ReplayParseState::kPawnReads && kPawnOffsetZ == kPawnCellX + 5);

PawnValues pawn_values(const PawnKeys& keys, const demo::Entity& pawn) {
  EntityFieldReads<ReplayParseState::kPawnReads> reads;
  return reads.of(pawn, [&] { return pawn_read_keys(keys); });
}

MovementAbilities read_movement_abilities(const ReplayParseState& state, const ReplayTick& tick,
                                          std::span<const demo::Entity* const> entities) {
  MovementAbilities m;
  for (const demo::Entity* e : entities) {
    const std::string_view name = *e->class_name;
    if (name == "CCitadel_Ability_Jump" && state.jump_keys) {
      const JumpKeys& k = *state.jump_keys;
      m.jumped = flag_or_false(*e, k.jumped);
      m.wall_jumps = uint64_t(std::max<int64_t>(entity_i64_or_zero(*e, k.wall_jumps), 0));
      m.air_jumps = uint64_t(std::max<int64_t>(entity_i64_or_zero(*e, k.air_jumps), 0));
      m.dash_jump_start = timer_or(*e, k.dash_jump_start);
    } else if (name == "CCitadel_Ability_Dash" && state.dash_keys) {
      const DashKeys& k = *state.dash_keys;
      m.ground_dash = timer_or(*e, k.ground_dash);
      m.air_dash = timer_or(*e, k.air_dash);
      m.last_ground_dash_tick = static_cast<int32_t>(
          static_cast<uint32_t>(entity_i64_or_zero(*e, k.last_ground_dash_tick)));
    } else if (name == "CCitadel_Ability_Mantle" && state.mantle_keys) {
      const auto start = entity_field_float(*e, state.mantle_keys->start_time);
      if (start && within(tick.game_time, *start, 0.58f)) m.mantling = true;
    } else if (name == "CCitadel_Ability_HoldMelee" && state.melee_keys) {
      const MeleeKeys& k = *state.melee_keys;
      const bool using_melee = flag_or_false(*e, k.using_this) || flag_or_false(*e, k.using_tag);
      const int64_t attack_state = entity_i64_or_zero(*e, k.attack_state);
      const int64_t attack_type = entity_i64_or_zero(*e, k.attack_type);
      const float latest = std::max({timer_or(*e, k.triggered), timer_or(*e, k.state_start), timer_or(*e, k.last_activate)});
      const bool dash = within(tick.game_time, timer_or(*e, k.dash_start), 0.6f);
      const bool active = (using_melee && attack_state > 0) || within(tick.game_time, latest, 0.48f) || dash;
      if (active) {
        const bool heavy = attack_type == 2 || dash;
        m.heavy_melee = m.heavy_melee || heavy;
        m.light_melee = m.light_melee || !heavy;
      }
    }
  }
  return m;
}

uint8_t hero_move_state(ReplayParseState& state, const ReplayTick& tick, uint8_t slot, const PawnValues& pawn,
                        const MovementAbilities& m, bool alive, const TimelineVec3& velocity, uint8_t previous_state) {
  if (!alive) {
    state.previous_wall_jumps[slot] = 0;
    return 0;
  }
  const Flags f = flags_of(pawn);
  const bool on_ground = f.present ? (f.bits & 1u) : (!m.jumped && m.air_jumps < 1);
  const bool is_crouched = crouched(pawn, f);
  if (!tick.detail) {
    if (previous_state == 3 || previous_state == 4 || previous_state >= 6) return previous_state;
    return ground_state(is_crouched, on_ground, velocity);
  }
  if (state.previous_wall_jumps[slot] < m.wall_jumps) state.last_wall_jump_time[slot] = tick.game_time;
  state.previous_wall_jumps[slot] = m.wall_jumps;
  const int64_t now_tick = std::max(tick.tick, 0);
  const bool ground_dash_recent = m.last_ground_dash_tick > 0 && now_tick >= m.last_ground_dash_tick &&
                                  float(now_tick - m.last_ground_dash_tick) * tick.interval <= 0.45f;
  const bool dashing = within(tick.game_time, m.ground_dash, 0.45f) || within(tick.game_time, m.air_dash, 0.45f) ||
                       within(tick.game_time, m.dash_jump_start, 0.35f) || ground_dash_recent;
  const float since_wall_jump = tick.game_time - state.last_wall_jump_time[slot];
  const bool wall_jumping = !on_ground && since_wall_jump >= 0.0f && since_wall_jump <= 0.45f;
  if (m.mantling) return 8;
  if (m.heavy_melee) return 7;
  if (m.light_melee) return 6;
  if (dashing) return 3;
  if (wall_jumping) return 4;
  return ground_state(is_crouched, on_ground, velocity);
}

uint8_t pawn_only_move_state(const PawnValues& pawn, const TimelineVec3& velocity) {
  const bool dead = demo::field_value_i64(pawn[kPawnLifeState]).value_or(0) != 0;
  const Flags f = flags_of(pawn);
  const bool airborne = f.present && !(f.bits & 1u);
  if (dead) return 0;
  if (ducked(pawn) || (f.present && (f.bits & 2u))) return airborne ? 2 : 5;
  if (f.present) return airborne ? 2 : (horizontal_speed(velocity) > 0.6f ? 1 : 0);
  if (view_offset_crouch(pawn)) return 5;
  return horizontal_speed(velocity) > 0.6f ? 1 : 0;
}

float body_height(const PawnValues& pawn, uint8_t move_state) {
  if (const auto z = field_value_float(pawn[kPawnViewOffsetZ]); z && *z > 1.0f)
    return std::clamp(*z * 0.0254f, 0.6f, 2.6f);
  return move_state == 5 ? 1.1f : 1.65f;
}

}  // namespace vv
