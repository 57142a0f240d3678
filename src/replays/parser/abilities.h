#pragma once
// Hero abilities in detail passes: the pawn's ability list, the controller's upgrade list, the
// four signature abilities with their ranks, cooldowns, charges and activations.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "src/replays/parser/tick_handler.h"

namespace vv {

// 0 without bit 16; else 1 + the set bits among 17, 18 and 19.
uint8_t ability_rank(uint32_t upgrade_bits);

// The pawn's abilities (at most 64 of the `listed` its list length gives) into `out`; the
// movement abilities also into `movement`.
void read_pawn_abilities(ReplayParseState& state, const ReplayTick& tick, const demo::Entity& pawn, uint8_t slot,
                         int64_t listed, std::vector<AbilityState>& out, std::vector<const demo::Entity*>& movement);
// The controller's ability upgrades (at most 32 with an item id, of the `listed` its upgrade
// list's length gives).
void read_ability_upgrades(ReplayParseState& state, const demo::Entity& controller, int64_t listed,
                           std::vector<AbilityUpgrade>& out);
// Signature table, ranks and their events, activations and the slot rows of one player.
// `alive` is the controller's m_bAlive, none when absent. Returns signature 3's cooldown left.
float update_signature_abilities(ReplayParseState& state, const ReplayTick& tick, uint8_t slot,
                                 std::span<const AbilityState> abilities, std::span<const AbilityUpgrade> upgrades,
                                 std::optional<bool> alive);

}  // namespace vv
