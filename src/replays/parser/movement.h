#pragma once
// A hero's movement state code and body height, from its pawn and movement abilities.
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

// A living or dead hero with a pawn, in the player walk; updates the slot's wall-jump record.
uint8_t hero_move_state(ReplayParseState& state, const ReplayTick& tick, uint8_t slot, const PawnValues& pawn,
                        const MovementAbilities& moves, bool alive, const TimelineVec3& velocity,
                        uint8_t previous_state);
// The pawn walk's rules, without abilities.
uint8_t pawn_only_move_state(const PawnValues& pawn, const TimelineVec3& velocity);
float body_height(const PawnValues& pawn, uint8_t move_state);

}  // namespace vv
