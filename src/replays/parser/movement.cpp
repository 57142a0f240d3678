/*
 * Turns a hero's pawn fields and movement-ability entities into one small movement state code.
 * read_movement_abilities gathers timers, counters and melee flags from the ability entities, and
 * hero_move_state weighs them against the pawn's flags, crouch and speed. The slot's previous
 * wall-jump count and last wall-jump time stay in ReplayParseState between calls, so calls for one
 * slot must come in time order. pawn_only_move_state is the shorter route, which reads no
 * abilities and keeps no state.
 */
#include "src/replays/parser/movement.h"

#include <algorithm>
#include <cmath>

namespace vv {

namespace {

using namespace move_state_detail;

// A start of zero or below never matches, so the -100 that timer_or gives for a missing field
// reads as not running. With a window of 0.45, a start at 100.0 matches game times from 100.0 to
// about 100.45.
bool within(float game_time, float at, float window) {
  return at > 0.0f && game_time - at >= 0.0f && game_time - at <= window;
}

float timer_or(const demo::Entity& e, const ReplayKey& k) { return entity_field_float(e, k).value_or(-100.0f); }

bool flag_or_false(const demo::Entity& e, const ReplayKey& k) { return entity_field_bool(e, k).value_or(false); }

}  // namespace

// The order must follow PawnRead, since values are picked by that enum; a misplaced key would hand
// one field's value to another field's reader.
std::array<const ReplayKey*, ReplayParseState::kPawnReads> pawn_read_keys(const PawnKeys& k) {
  return {&k.health,        &k.max_health,    &k.team,          &k.life_state,    &k.eye_angles,
          &k.client_camera, &k.velocity_x,    &k.velocity_y,    &k.velocity_z,    &k.flags,
          &k.ducked,        &k.view_offset_z, &k.origin.cell[0], &k.origin.cell[1], &k.origin.cell[2],
          &k.origin.offset[0], &k.origin.offset[1], &k.origin.offset[2], &k.abilities};
}
// Checks the count and the run of six origin entries, not the place of each key, so a swap in the
// list above still compiles.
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
      // Negative counts become 0 before the unsigned cast, which would otherwise turn -1 into a
      // huge count.
      m.wall_jumps = uint64_t(std::max<int64_t>(entity_i64_or_zero(*e, k.wall_jumps), 0));
      m.air_jumps = uint64_t(std::max<int64_t>(entity_i64_or_zero(*e, k.air_jumps), 0));
      m.dash_jump_start = timer_or(*e, k.dash_jump_start);
    } else if (name == "CCitadel_Ability_Dash" && state.dash_keys) {
      const DashKeys& k = *state.dash_keys;
      m.ground_dash = timer_or(*e, k.ground_dash);
      m.air_dash = timer_or(*e, k.air_dash);
      // Going through 32 bits restores the sign of a tick read as unsigned: 4294967295 becomes -1,
      // which hero_move_state takes as no dash.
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
  // Leaves before the wall-jump record is touched: the abilities hold defaults outside detail
  // passes, and storing their count of 0 would make the next detail pass see a new wall jump.
  if (!tick.detail) return kept_or_ground_state(is_crouched, on_ground, velocity, previous_state);
  if (state.previous_wall_jumps[slot] < m.wall_jumps) state.last_wall_jump_time[slot] = tick.game_time;
  state.previous_wall_jumps[slot] = m.wall_jumps;
  const int64_t now_tick = std::max(tick.tick, 0);
  // Finds a ground dash by tick as well as by timer: at an interval of 1/64 s, 28 ticks give
  // 0.4375 s and pass, 29 give 0.453 s and fail.
  const bool ground_dash_recent = m.last_ground_dash_tick > 0 && now_tick >= m.last_ground_dash_tick &&
                                  float(now_tick - m.last_ground_dash_tick) * tick.interval <= 0.45f;
  const bool dashing = within(tick.game_time, m.ground_dash, 0.45f) || within(tick.game_time, m.air_dash, 0.45f) ||
                       within(tick.game_time, m.dash_jump_start, 0.35f) || ground_dash_recent;
  const float since_wall_jump = tick.game_time - state.last_wall_jump_time[slot];
  const bool wall_jumping = !on_ground && since_wall_jump >= 0.0f && since_wall_jump <= 0.45f;
  // The first match wins, so a mantle hides a melee, and a melee hides a dash.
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
  // Missing flags count as on the ground, so a ducked pawn without flags gets 5, not 2.
  const bool airborne = f.present && !(f.bits & 1u);
  if (dead) return 0;
  if (ducked(pawn) || (f.present && (f.bits & 2u))) return airborne ? 2 : 5;
  if (f.present) return airborne ? 2 : (horizontal_speed(velocity) > 0.6f ? 1 : 0);
  if (view_offset_crouch(pawn)) return 5;
  return horizontal_speed(velocity) > 0.6f ? 1 : 0;
}

}  // namespace vv
