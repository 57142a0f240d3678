#pragma once
// A hero's movement state code and body height, from its pawn and movement abilities.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "src/replays/parser/tick_handler.h"

namespace vv {

// The pawn fields the player walk reads, by position.
enum PawnRead : size_t {
  kPawnHealth, kPawnMaxHealth, kPawnTeam, kPawnLifeState, kPawnEyeAngles, kPawnClientCamera, kPawnVelocityX,
  kPawnVelocityY, kPawnVelocityZ, kPawnFlags, kPawnDucked, kPawnViewOffsetZ, kPawnCellX, kPawnCellY, kPawnCellZ,
  kPawnOffsetX, kPawnOffsetY, kPawnOffsetZ, kPawnAbilities, kPawnReadCount
};
using PawnValues = std::array<const demo::FieldValue*, ReplayParseState::kPawnReads>;
// The keys of the pawn reads, in PawnRead order.
std::array<const ReplayKey*, ReplayParseState::kPawnReads> pawn_read_keys(const PawnKeys& keys);
// The values of slot's pawn, kept between ticks while its field map's layout stands.
inline const PawnValues& slot_pawn_values(ReplayParseState& state, uint8_t slot, const demo::Entity& pawn) {
  constexpr size_t n = std::tuple_size_v<decltype(state.pawn_reads)>;
  return state.pawn_reads[slot < n ? slot : slot % n].of(pawn, [&] { return pawn_read_keys(*state.pawn_keys); });
}
// The values found afresh.
PawnValues pawn_values(const PawnKeys& keys, const demo::Entity& pawn);

// Read from the movement-ability entities in detail passes; the defaults otherwise.
struct MovementAbilities {
  bool jumped = false;
  uint64_t wall_jumps = 0;
  uint64_t air_jumps = 0;
  float dash_jump_start = -100.0f;
  float ground_dash = -100.0f;
  float air_dash = -100.0f;
  int64_t last_ground_dash_tick = -1000;
  bool mantling = false;
  bool heavy_melee = false;
  bool light_melee = false;
};

MovementAbilities read_movement_abilities(const ReplayParseState& state, const ReplayTick& tick,
                                          std::span<const demo::Entity* const> entities);

// The pawn's parts of a movement state, inline for the player walk's passes between details.
namespace move_state_detail {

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

[[gnu::always_inline]] inline uint8_t ground_state(bool is_crouched, bool on_ground, const TimelineVec3& velocity) {
  if (is_crouched) return on_ground ? 5 : 2;
  if (!on_ground) return 2;
  return horizontal_speed(velocity) > 0.6f ? 1 : 0;
}

// Outside detail passes a dash, wall jump or melee state stands until the next detail pass.
[[gnu::always_inline]] inline uint8_t kept_or_ground_state(bool is_crouched, bool on_ground,
                                                          const TimelineVec3& velocity, uint8_t previous_state) {
  if (previous_state == 3 || previous_state == 4 || previous_state >= 6) return previous_state;
  return ground_state(is_crouched, on_ground, velocity);
}

}  // namespace move_state_detail

// A living or dead hero with a pawn, in the player walk; updates the slot's wall-jump record.
uint8_t hero_move_state(ReplayParseState& state, const ReplayTick& tick, uint8_t slot, const PawnValues& pawn,
                        const MovementAbilities& moves, bool alive, const TimelineVec3& velocity,
                        uint8_t previous_state);
// hero_move_state outside detail passes (no movement abilities read), inline.
[[gnu::always_inline]] inline uint8_t plain_hero_move_state(ReplayParseState& state, uint8_t slot,
                                                           const PawnValues& pawn, bool alive,
                                                           const TimelineVec3& velocity, uint8_t previous_state) {
  using namespace move_state_detail;
  if (!alive) {
    state.previous_wall_jumps[slot] = 0;
    return 0;
  }
  const Flags f = flags_of(pawn);
  // Without flags, no jump read counts as on the ground.
  const bool on_ground = !f.present || (f.bits & 1u);
  return kept_or_ground_state(crouched(pawn, f), on_ground, velocity, previous_state);
}
// The pawn walk's rules, without abilities.
uint8_t pawn_only_move_state(const PawnValues& pawn, const TimelineVec3& velocity);
inline float body_height(const PawnValues& pawn, uint8_t move_state) {
  if (const auto z = field_value_float(pawn[kPawnViewOffsetZ]); z && *z > 1.0f)
    return std::clamp(*z * 0.0254f, 0.6f, 2.6f);
  return move_state == 5 ? 1.1f : 1.65f;
}

}  // namespace vv
