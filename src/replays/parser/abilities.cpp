/*
 * Turns one player's ability list and upgrade list into the four signature slots kept in the parse
 * state. The two readers produce the vectors that update_signature_abilities takes; it settles the
 * slot's ability ids, raises ranks, queues activations and rebuilds the rows. Activations come
 * from comparing this tick's cooldowns and charges with the values stored at the last update, so a
 * player's updates must run in tick order.
 */
#include "src/replays/parser/abilities.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace vv {

// 0x30000 has bits 16 and 17 and gives 2, 0xF0000 gives 4, and 0xE0000 gives 0 because bit 16 is
// missing.
uint8_t ability_rank(uint32_t bits) {
  if (!(bits & 0x10000u)) return 0;
  return static_cast<uint8_t>(1 + std::popcount(bits & 0xE0000u));
}

namespace {

// Abilities whose cooldown moves without a cast.
constexpr uint32_t kNoActivation[] = {629925354u,  715762406u,  1033019133u, 1080948381u, 1233782561u,
                                      1469918191u, 1593133799u, 3296031213u, 4179229681u};

bool is_movement_class(std::string_view name) {
  return name == "CCitadel_Ability_Jump" || name == "CCitadel_Ability_Dash" || name == "CCitadel_Ability_Mantle" ||
         name == "CCitadel_Ability_HoldMelee";
}

const AbilityKeys& ability_keys_of(ReplayParseState& state, const demo::EntityState& entities, const demo::Entity& e) {
  return class_keys(state.ability_keys, entities, e, resolve_ability_keys);
}

float finite_or_zero(const demo::Entity& e, const ReplayKey& k) { return entity_field_float(e, k).value_or(0.0f); }

// None means the id is not listed, which differs from an entry with zero bits. With duplicate ids
// the first entry wins.
std::optional<uint32_t> upgrade_bits_of(std::span<const AbilityUpgrade> upgrades, uint32_t id) {
  for (const AbilityUpgrade& u : upgrades)
    if (u.item_id == id) return u.bits;
  return std::nullopt;
}

}  // namespace

// state.pawn_keys must hold a value before the call. Entries are appended to both vectors, which
// are not cleared here.
void read_pawn_abilities(ReplayParseState& state, const ReplayTick& tick, const demo::Entity& pawn, uint8_t slot,
                         int64_t listed, std::vector<AbilityState>& out, std::vector<const demo::Entity*>& movement) {
  PawnKeys& keys = *state.pawn_keys;
  int64_t n = listed;
  if (n <= 0) return;
  n = std::min<int64_t>(n, 64);
  // Has to come before the loop, which indexes ability_items up to n.
  resolve_ability_list_keys(keys, size_t(n));
  for (size_t i = 0; i < size_t(n); ++i) {
    const auto handle = entity_u32(pawn, keys.ability_items[i]);
    const demo::Entity* e = handle ? demo::entity_by_handle(tick.entities, *handle) : nullptr;
    if (!e || !e->class_name) continue;
    // Recorded before the id check below, so an ability entity without a subclass id is still tied
    // to its player; the same holds for the movement list.
    state.ability_slots.set(e->index, slot);
    const std::string_view class_name = *e->class_name;
    if (is_movement_class(class_name)) movement.push_back(e);
    const AbilityKeys& k = ability_keys_of(state, tick.entities, *e);
    const int64_t id = std::max<int64_t>(entity_i64_or_zero(*e, k.subclass), 0);
    if (id == 0) continue;
    AbilityState a;
    a.class_name = class_name;
    a.slot = entity_i64_or_zero(*e, k.slot);
    a.ability_id = static_cast<uint32_t>(id);
    a.cooldown_start = finite_or_zero(*e, k.cooldown_start);
    a.cooldown_end = finite_or_zero(*e, k.cooldown_end);
    a.stopped_remaining = finite_or_zero(*e, k.stopped_remaining);
    // The packed info holds the upgrade bits in its high half; a build that sends the bits alone
    // (bit 0 trained, bits 1 to 3 the upgrades) gets them moved there.
    a.upgrade_bits = k.upgrade_info || !k.upgrade_bits
                         ? static_cast<uint32_t>(std::max<int64_t>(entity_i64_or_zero(*e, k.upgrade_info), 0))
                         : static_cast<uint32_t>(std::clamp<int64_t>(entity_i64_or_zero(*e, k.upgrade_bits), 0, 0xFFFF))
                               << 16;
    // Clamped so that a count outside 16 bits saturates instead of wrapping to the other sign.
    a.charges = static_cast<int16_t>(std::clamp<int64_t>(entity_i64_or_zero(*e, k.charges), -32768, 32767));
    a.trigger = class_name == "CCitadelBaseTriggerAbility";
    out.push_back(a);
  }
}

void read_ability_upgrades(ReplayParseState& state, const demo::Entity& controller, int64_t listed,
                           std::vector<AbilityUpgrade>& out) {
  ControllerKeys& keys = *state.controller_keys;
  int64_t n = listed;
  if (n < 1) return;
  n = std::min<int64_t>(n, 32);
  resolve_ability_upgrade_keys(keys, size_t(n));
  for (size_t i = 0; i < size_t(n); ++i) {
    const auto& [item_key, bits_key] = keys.ability_upgrade_items[i];
    const int64_t item = std::max<int64_t>(entity_i64_or_zero(controller, item_key), 0);
    const int64_t bits = std::max<int64_t>(entity_i64_or_zero(controller, bits_key), 0);
    // An entry with an item but zero bits is kept: being listed at all decides which ability holds
    // a signature slot.
    if (item != 0) out.push_back({static_cast<uint32_t>(item), static_cast<uint32_t>(bits)});
  }
}

float update_signature_abilities(ReplayParseState& state, const ReplayTick& tick, uint8_t slot,
                                 std::span<const AbilityState> abilities, std::span<const AbilityUpgrade> upgrades,
                                 std::optional<bool> alive) {
  SignatureAbilities& sig = state.signatures[slot];
  // C. Signature table.
  for (const AbilityState& a : abilities) {
    // Only slots 0, 2, 4 and 6 pass, and they map to indices 0 to 3; slot 4 is index 2.
    if (a.trigger || a.slot < 0 || a.slot > 6 || a.slot % 2) continue;
    uint32_t& cur = sig.ids[size_t(a.slot / 2)];
    if (cur == 0) {
      cur = a.ability_id;
    } else if (!upgrade_bits_of(upgrades, cur) && upgrade_bits_of(upgrades, a.ability_id)) {
      // Two abilities can share a slot. The stored one gives way only if it has no upgrade entry
      // and the newcomer has one, so the choice does not flip back.
      cur = a.ability_id;
    }
  }
  // D. Per signature index.
  for (size_t i = 0; i < kAbilitiesPerSlot; ++i) {
    const uint32_t id = sig.ids[i];
    if (id == 0) continue;
    const AbilityState* entry = nullptr;
    for (const AbilityState& a : abilities)
      if (a.ability_id == id) {
        entry = &a;
        break;
      }
    // If the stored id is not in the pawn's list, the ability now in that slot supplies cooldown
    // and charges; index 1 looks for slot 2.
    if (!entry)
      for (const AbilityState& a : abilities)
        if (!a.trigger && a.slot == int64_t(2 * i)) {
          entry = &a;
          break;
        }
    const auto upgrade = upgrade_bits_of(upgrades, id);
    const uint8_t upgrade_rank = upgrade ? ability_rank(*upgrade) : 0;
    uint8_t rank = sig.ranks[i];
    if (entry && entry->ability_id == id) {
      // The controller's entry takes precedence over the pawn's bits. Taking the maximum with the
      // stored rank means a rank never falls.
      rank = std::max(upgrade ? upgrade_rank : ability_rank(entry->upgrade_bits), rank);
    } else if (upgrade) {
      rank = std::max(rank, upgrade_rank);
    }
    // A jump from rank 1 to 3 within one tick gives a single event, with rank 3.
    if (rank > sig.ranks[i]) {
      state.timeline.ability_rank_events.push_back(
          AbilityRankEvent{tick.time_s, tick.match_clock, slot, uint8_t(2 * i), rank, id});
      sig.ranks[i] = rank;
    }
    // A negative stored charge count blocks detection. An absent alive flag counts as alive.
    if (entry && sig.previous_charges[i] >= 0 && alive != std::optional<bool>(false) &&
        std::find(std::begin(kNoActivation), std::end(kNoActivation), id) == std::end(kNoActivation)) {
      // A start moving from 100.0 to 112.0 at game time 112.1 counts; the same start first seen at
      // 114.0 is too old.
      const bool started = sig.previous_cooldown_start[i] + 0.08f < entry->cooldown_start &&
                           std::fabs(tick.game_time - entry->cooldown_start) <= 1.25f;
      const bool extended =
          tick.game_time + 0.15f < entry->cooldown_end && sig.previous_cooldown_end[i] + 0.45f < entry->cooldown_end;
      const bool spent = sig.previous_charges[i] != 0 && entry->charges >= 0 && entry->charges < sig.previous_charges[i];
      // The 0.35 s gap keeps one cast's signals from counting twice. apply_activations writes
      // last_activation_time, so it must run between updates.
      if ((started || extended || spent) && tick.time_s - sig.last_activation_time[i] >= 0.35f)
        state.activations.push_back({entry->class_name, slot, uint8_t(i), id, i == 3});
    }
    float remaining = 0.0f;
    int16_t charges = sig.rows[i].charges;
    if (entry) {
      // Stored only after the comparisons above, which need the old values. Without an entry they
      // stay as they were.
      sig.previous_cooldown_start[i] = entry->cooldown_start;
      sig.previous_cooldown_end[i] = entry->cooldown_end;
      sig.previous_charges[i] = entry->charges;
      // A stopped cooldown reports its frozen remainder. Otherwise an end of 130 at game time 118
      // leaves 12 s, and a past end leaves 0.
      remaining = entry->stopped_remaining > 0.0f ? entry->stopped_remaining
                                                  : std::max(entry->cooldown_end - tick.game_time, 0.0f);
      charges = entry->charges;
    }
    sig.rows[i] = AbilitySlotState{id, uint8_t(2 * i), rank, charges, remaining};
  }
  return sig.rows[3].cd_remaining_s;
}

}  // namespace vv
