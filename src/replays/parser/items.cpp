// Item purchases and sales: per-slot item lists from the purchase messages, quick-buy marks, and
// every half second a reconciliation with the items the controllers network.
#include <algorithm>

#include "demo/messages/game/citadel_user_messages.h"
#include "src/replays/parser/message_passes.h"
#include "src/replays/parser/tick_handler.h"

namespace vv {

namespace {

// Once the list is full the change is dropped silently, but callers still update the slot's own
// items. The last field is the quick-buy mark, which starts false and is set later by
// quickbuy_pass.
void append_change(ReplayParseState& s, const ReplayTick& tick, int32_t player_slot, uint32_t item, bool removed) {
  if (s.item_changes.size() >= kMaxKeptItemChanges) return;
  s.item_changes.push_back(ReplayItemChange{tick.tick, tick.time_s, tick.match_clock, player_slot, item, removed, false});
}

}  // namespace

// Change 0 adds an item and 2 removes one; other values are ignored. The change is recorded even
// when no tracked controller matches the purchaser, in which case no slot list is touched.
void item_pass(ReplayParseState& s, const ReplayTick& tick, std::span<const uint8_t> payload) {
  demo::CCitadelUserMsgAbilitiesChanged* m = &s.item_message;
  if (!demo::decode_abilities_changed_into(*m, payload) || !m->change || (*m->change != 0 && *m->change != 2) || !m->ability_id || *m->ability_id == 0 ||
      !m->purchaser_player_slot || *m->purchaser_player_slot < 0)
    return;
  const bool sold = *m->change == 2;
  const uint32_t item = *m->ability_id;
  // The controller's entity index; 64-bit so the largest slot cannot wrap.
  if (auto slot = s.controller_slots.get(int64_t(*m->purchaser_player_slot) + 1); slot && *slot < kTimelineSlots) {
    // Holds reconcile_items off this slot while the networked list catches up with the message.
    s.last_item_message_tick[*slot] = tick.tick;
    auto& items = s.slot_items[*slot];
    if (sold) {
      // Removes the latest copy only: selling 7 from {7, 9, 7} leaves {7, 9}. A reverse iterator's
      // base is one element further on, hence the step before taking it.
      if (auto it = std::find(items.rbegin(), items.rend(), item); it != items.rend()) items.erase(std::next(it).base());
    } else {
      items.push_back(item);
    }
  }
  append_change(s, tick, *m->purchaser_player_slot, item, sold);
}

// Marks a change that is already in the list and never adds one, so the matching purchase or sale
// must have been appended first.
void quickbuy_pass(ReplayParseState& s, const ReplayTick& tick, std::span<const uint8_t> payload) {
  demo::CCitadelUserMessageItemPurchaseNotification* m = &s.quickbuy_message;
  if (!demo::decode_item_purchase_notification_into(*m, payload) || !m->userid || *m->userid < 0 || !m->ability_id || *m->ability_id == 0 || !m->quickbuy.value_or(false))
    return;
  const bool sell = m->sell.value_or(false);
  auto& changes = s.item_changes;
  // Walks back from the newest change, at most 24 of them, and marks only the first match.
  for (size_t n = 0; n < 24 && n < changes.size(); ++n) {
    ReplayItemChange& c = changes[changes.size() - 1 - n];
    if (std::abs(int64_t(c.tick) - tick.tick) <= 4 && c.purchaser_slot == *m->userid && c.item_id == *m->ability_id &&
        c.sold == sell) {
      c.quickbuy = true;
      return;
    }
  }
}

// Compares each player's held items with the networked ones as sorted lists and writes the
// differences as purchases and sales. This recovers changes for which no message was applied.
void reconcile_items(ReplayParseState& s, const ReplayTick& tick) {
  if (!replay_clock_due(s, s.next_ability_frame_time, tick.due) || !s.controller_keys) return;
  ControllerKeys& keys = *s.controller_keys;
  const auto& slots = tick.entities.entities.slots;
  for (size_t slot = 0; slot < kTimelineSlots; ++slot) {
    const SlotController& sc = s.slot_controllers[slot];
    if (!sc.seen || sc.index < 0 || size_t(sc.index) >= slots.size() || !slots[size_t(sc.index)]) continue;
    const demo::Entity& controller = *slots[size_t(sc.index)];
    // 1. The networked list.
    std::vector<uint32_t>& networked = s.networked_items;
    networked.clear();
    // A missing or negative count skips the reads and leaves the networked list empty; a huge one
    // is cut to 64.
    const int64_t n = std::min<int64_t>(entity_i64_or_zero(controller, keys.upgrades), 64);
    if (n >= 1) {
      resolve_upgrade_keys(keys, size_t(n));
      for (size_t i = 0; i < size_t(n) && i < keys.upgrade_items.size(); ++i)
        if (auto v = entity_i64(controller, keys.upgrade_items[i]); v && *v > 0 && *v <= 0xFFFFFFFF)
          networked.push_back(static_cast<uint32_t>(*v));
      std::sort(networked.begin(), networked.end());
    }
    // 2. and 3.
    std::vector<uint32_t>& held = s.held_items;
    // A sorted copy, because item_pass relies on the order of the slot's own list to find the
    // latest copy of an item.
    held.assign(s.slot_items[slot].begin(), s.slot_items[slot].end());
    std::sort(held.begin(), held.end());
    auto& pending = s.pending_slot_items[slot];
    // The first check of a player: a recording that starts mid-match (a broadcast) opens on the
    // items bought before it, with no purchase in flight to wait for.
    if (!s.slot_items_read[slot]) {
      // Set whatever the outcome, so a list is adopted without waiting at the first check only.
      s.slot_items_read[slot] = true;
      if (held.empty() && !networked.empty()) {
        for (const uint32_t item : networked) append_change(s, tick, sc.index - 1, item, false);
        s.slot_items[slot].assign(networked.begin(), networked.end());
        continue;
      }
    }
    // A message at tick 1000 blocks corrections through tick 1031. Clearing the pending list means
    // two agreeing checks are needed again afterwards.
    if (held == networked || int64_t(tick.tick) - s.last_item_message_tick[slot] <= 31) {
      pending.reset();
      continue;
    }
    // 4. Written at the second check that sees the same networked list.
    if (!pending || *pending != networked) {
      pending = networked;
      continue;
    }
    // Undoes the + 1 that item_pass applies to get from a player slot to a controller index.
    const int32_t player_slot = sc.index - 1;
    size_t a = 0, b = 0;
    // Merges the two sorted lists, pairing equal items one for one so that duplicates count. Held
    // {3, 5, 5} against networked {5, 8} writes a sale of 3, a sale of the second 5 and a purchase
    // of 8.
    while (a < held.size() || b < networked.size()) {
      if (b == networked.size() || (a < held.size() && held[a] < networked[b])) {
        append_change(s, tick, player_slot, held[a++], true);
      } else if (a == held.size() || networked[b] < held[a]) {
        append_change(s, tick, player_slot, networked[b++], false);
      } else {
        ++a, ++b;
      }
    }
    // The networked list becomes the held one, so the same differences are not written again at
    // the next check.
    s.slot_items[slot].assign(networked.begin(), networked.end());
    pending.reset();
  }
}

}  // namespace vv
