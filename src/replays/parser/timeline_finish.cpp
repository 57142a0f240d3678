/*
 * Turns the parse state into the finished timeline after the last tick, and sizes the lists from
 * the replay's playback length. The finishing pass moves the timeline out of the state, ranks the
 * players by team and controller index, and builds a remap from parser slot to final slot.
 * Snapshot rows, events and ability rows follow that mapping before the lists are sorted by time.
 * The order of steps matters: item events need the remap, post-match totals need the final player
 * list, and the damage series walks damage records already in time order.
 */
#include "src/replays/parser/timeline_finish.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "src/platform/large_pages.h"
#include "src/platform/page_warmer.h"

namespace vv {

namespace {

// IEEE total order of f32 as an unsigned key.
uint32_t total_order_key(float v) {
  // Negative values have all bits inverted, so a larger magnitude sorts lower; others only get the
  // top bit set, which puts them above every negative. 1.0f (0x3F800000) becomes 0xBF800000 and
  // -1.0f (0xBF800000) becomes 0x407FFFFF. NaNs get a fixed place too, so sorting by the key keeps
  // a valid order.
  const uint32_t bits = std::bit_cast<uint32_t>(v);
  return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

// A stable sort; the lists come mostly in time order already, and are then left as they are.
// Otherwise the (key, position) pairs are sorted, which is the stable order, and the records
// then move once into it instead of at every merge step (a cast is over 100 bytes).
template <class T, class Key>
void stable_sort_by(std::vector<T>& list, Key key) {
  const auto before = [&](const T& a, const T& b) { return total_order_key(key(a)) < total_order_key(key(b)); };
  if (std::is_sorted(list.begin(), list.end(), before)) return;
  std::vector<std::pair<uint32_t, size_t>> order(list.size());
  for (size_t i = 0; i < list.size(); ++i) order[i] = {total_order_key(key(list[i])), i};
  std::sort(order.begin(), order.end());
  std::vector<T> sorted;
  sorted.reserve(list.size());
  // Each position occurs once in the order, so no record is moved from twice.
  for (const auto& [k, i] : order) sorted.push_back(std::move(list[i]));
  list = std::move(sorted);
}

template <class T>
void sort_by_time(std::vector<T>& list) {
  stable_sort_by(list, [](const T& e) { return e.time_s; });
}

size_t saturating_count(double v) {
  // The negated test sends NaN to 0 along with zero and negatives. The cap bounds the conversion,
  // since converting an out-of-range double to an integer is undefined.
  if (!(v > 0.0)) return 0;
  return v >= 1e15 ? static_cast<size_t>(1e15) : static_cast<size_t>(v);
}

// Without `reserved` the block's first large page is made whole here.
template <class T>
void try_reserve(std::vector<T>& list, size_t n, std::vector<platform::PageRange>* reserved = nullptr) {
  // The reservation is only a guess at the final size, so running out of memory or asking for too
  // many elements is swallowed and the parse goes on.
  try {
    platform::reserve_large_pages(list, n, reserved == nullptr);
    // The range spans the whole capacity, not just n records, and describes the list's block only
    // until the list reallocates.
    if (reserved) reserved->push_back({list.data(), list.capacity() * sizeof(T)});
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
}

}  // namespace

std::vector<platform::PageRange> reserve_replay_lists(ReplayParseState& state) {
  std::vector<platform::PageRange> r;
  // NaN is replaced before the clamp, because std::clamp does not turn a NaN into one of its
  // bounds.
  const double d = std::clamp(static_cast<double>(std::isnan(state.playback_time) ? 0.0f : state.playback_time), 0.0,
                              static_cast<double>(state.sample_time_limit_s));
  ReplayTimeline& t = state.timeline;
  // One record per frame interval plus 64 spare: 1800 s at 0.1 s gives about 18064.
  try_reserve(t.frames, saturating_count(d / 0.1) + 64, &r);
  try_reserve(t.unit_frames, saturating_count(d / 0.2) + 64, &r);
  try_reserve(t.objective_frames, saturating_count(d / 0.2) + 64, &r);
  try_reserve(t.orb_frames, saturating_count(d / 0.08) + 64, &r);
  try_reserve(t.deployable_frames, saturating_count(d / 0.08) + 64, &r);
  try_reserve(t.ability_frames, saturating_count(2 * d) + 64, &r);
  try_reserve(t.camp_frames, saturating_count(2 * d) + 64, &r);
  try_reserve(t.kills, 96, &r);
  // The event lists of a busy match take about one record a tick (casts about one in three):
  // room for that from the file info's tick count, within what its playback time allows.
  const size_t ticks = saturating_count(std::min(static_cast<double>(state.total_ticks), d * 128.0));
  // The fixed minimums cover short replays. A tick count of 10000 reserves 10000 tracers and 5000
  // casts, but still 32768 damage records.
  try_reserve(t.tracers, std::max<size_t>(8192, ticks), &r);
  try_reserve(t.ability_casts, std::max<size_t>(2048, ticks / 2), &r);
  try_reserve(t.world_prop_breaks, 512, &r);
  try_reserve(t.damage_records, std::max<size_t>(32768, ticks), &r);
  try_reserve(state.item_changes, 512, &r);
  try_reserve(t.ability_rank_events, 256, &r);
  return r;
}

bool cast_inside_map(const TimelineVec3& p) {
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
  // Here y is the height. The last term drops points within about 0.22 of the origin, so a
  // position of all zeros is refused although it lies inside the box.
  return std::fabs(p.x) <= 275.0f && p.y >= -30.0f && p.y <= 85.0f && std::fabs(p.z) <= 305.0f &&
         p.x * p.x + p.y * p.y + p.z * p.z > 0.05f;
}

ReplayTimeline finish_replay_timeline(ReplayParseState& state) {
  ReplayTimeline t = std::move(state.timeline);
  state.timeline = ReplayTimeline{};

  // 1. Final slots: by team, then controller entity index.
  const size_t n = std::min(state.players.size(), kTimelineSlots);
  // All players are ranked before the list is cut to n, so with too many players those last in the
  // final order drop out, not those added last.
  std::vector<size_t> order(state.players.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const ParserPlayer& pa = state.players[a];
    const ParserPlayer& pb = state.players[b];
    if (pa.player.team != pb.player.team) return pa.player.team < pb.player.team;
    return pa.controller_index < pb.controller_index;
  });
  order.resize(n);
  // The inverse of order, which maps final slot to parser slot: order {2, 0, 1} gives remap {1, 2,
  // 0}.
  std::array<uint8_t, kTimelineSlots> remap{};
  t.players.clear();
  for (size_t k = 0; k < n; ++k) {
    const size_t old = order[k];
    if (old < kTimelineSlots) remap[old] = static_cast<uint8_t>(k);
    ReplayPlayer p = state.players[old].player;
    p.slot = static_cast<uint8_t>(k);
    t.players.push_back(std::move(p));
  }
  // Values from kTimelineSlots up pass unchanged, which also keeps the lookup in bounds.
  const auto re = [&](uint8_t s) { return s < kTimelineSlots ? remap[s] : s; };
  const auto re_opt = [&](std::optional<uint8_t>& s) {
    if (s) s = re(*s);
  };

  // 2. Snapshot rows follow their players.
  for (TimelineFrame& f : t.frames) {
    // Copied first, because a row overwritten early can be the source of a later one. Slots
    // without a player get an empty row.
    const auto old = f.players;
    for (size_t k = 0; k < kTimelineSlots; ++k) f.players[k] = k < n && order[k] < kTimelineSlots ? old[order[k]] : PlayerFrame{};
  }
  // 3. Slot references.
  for (KillEvent& k : t.kills) {
    re_opt(k.killer_slot);
    k.victim_slot = re(k.victim_slot);
    for (uint8_t& a : k.assister_slots) a = re(a);
  }
  for (TracerRecord& r : t.tracers) re_opt(r.shooter_slot);
  for (AbilityCast& c : t.ability_casts) re_opt(c.caster_slot);
  for (DamageRecord& d : t.damage_records) {
    // Only a hero's number is remapped; for other kinds the field is left as it was recorded.
    if (d.attacker_kind == kDamageKindHero) d.attacker_slot = re(d.attacker_slot);
    if (d.victim_kind == kDamageKindHero) d.victim_slot = re(d.victim_slot);
  }
  for (AbilityRankEvent& e : t.ability_rank_events) e.slot = re(e.slot);
  // 4. Ability rows.
  for (AbilityFrame& f : t.ability_frames) {
    // The rows are flat, kAbilitiesPerSlot entries per player, so final slot k takes the whole
    // block of parser slot order[k].
    const auto old = f.abilities;
    for (size_t k = 0; k < kTimelineSlots; ++k)
      for (size_t a = 0; a < kAbilitiesPerSlot; ++a)
        f.abilities[k * kAbilitiesPerSlot + a] =
            k < n && order[k] < kTimelineSlots ? old[order[k] * kAbilitiesPerSlot + a] : AbilitySlotState{};
  }
  // 5. Item events: the raw purchaser slot + 1 is the controller's entity index (64-bit sum).
  t.item_events.clear();
  for (const ReplayItemChange& c : state.item_changes) {
    const auto slot = state.controller_slots.get(static_cast<int64_t>(c.purchaser_slot) + 1);
    // The lookup yields a parser slot, which still has to go through remap; a change whose
    // purchaser has no slot is dropped.
    if (!slot || *slot >= kTimelineSlots) continue;
    t.item_events.push_back({c.time_s, c.match_time_s, remap[*slot], c.sold, c.quickbuy, c.item_id});
  }
  state.item_changes = {};
  // 6. Sorting and filtering.
  sort_by_time(t.tracers);
  // The damage series below reads this list with a single forward cursor and relies on this order.
  sort_by_time(t.damage_records);
  sort_by_time(t.item_events);
  sort_by_time(t.ability_rank_events);
  stable_sort_by(t.world_prop_breaks, [](const auto& e) { return e.match_time_s; });
  std::erase_if(t.ability_casts, [](const AbilityCast& c) { return !cast_inside_map(c.origin); });
  sort_by_time(t.ability_casts);
  // 7. Post-match details.
  if (state.post_match_details) {
    const demo::MatchInfo& info = *state.post_match_details;
    if (!t.match_id) t.match_id = info.match_id;
    for (const demo::Players& mp : info.players) {
      const uint32_t a = mp.account_id.value_or(0);
      const uint32_t h = mp.hero_id.value_or(0);
      // A missing id counts as 0, and a row with neither id could match nobody.
      if (a == 0 && h == 0) continue;
      auto it = std::find_if(t.players.begin(), t.players.end(), [&](const ReplayPlayer& p) {
        return (a != 0 && p.account_id == a) || (h != 0 && p.hero_id == h);
      });
      if (it == t.players.end()) continue;
      // The larger of the parsed and the post-match total wins, so these details never lower a
      // number.
      if (mp.kills) it->kills = std::max<uint16_t>(it->kills, static_cast<uint16_t>(*mp.kills));
      if (mp.deaths) it->deaths = std::max<uint16_t>(it->deaths, static_cast<uint16_t>(*mp.deaths));
      if (mp.assists) it->assists = std::max<uint16_t>(it->assists, static_cast<uint16_t>(*mp.assists));
      if (mp.net_worth) it->net_worth = std::max(it->net_worth, *mp.net_worth);
    }
    state.post_match_details.reset();
  }
  // 8. Damage series: about every 5 s of match clock and at the last frame.
  t.damage_series.clear();
  const double d = std::clamp(static_cast<double>(std::isnan(state.playback_time) ? 0.0f : state.playback_time), 0.0,
                              static_cast<double>(state.sample_time_limit_s));
  try_reserve(t.damage_series, saturating_count(d / 5.0) + 8);
  std::array<uint32_t, kTimelineSlots> taken{};
  size_t cursor = 0;
  float next = 0.0f;
  for (size_t i = 0; i < t.frames.size(); ++i) {
    const TimelineFrame& f = t.frames[i];
    // The cursor carries over from frame to frame, so each record is added once, to the first
    // frame at or after its time.
    for (; cursor < t.damage_records.size() && t.damage_records[cursor].time_s <= f.time_s; ++cursor) {
      const DamageRecord& r = t.damage_records[cursor];
      if (r.victim_kind == kDamageKindHero && r.victim_slot < kTimelineSlots) {
        uint32_t& c = taken[r.victim_slot];
        c = c > UINT32_MAX - r.amount ? UINT32_MAX : c + r.amount;
      }
    }
    const float due = f.match_time_s + 0.0001f;
    // The last frame gets a point even when none is due, so the series ends with the final totals.
    if (i + 1 == t.frames.size() || next <= due) {
      DamageSeries s;
      s.time_s = f.time_s;
      s.match_time_s = f.match_time_s;
      for (size_t k = 0; k < kTimelineSlots; ++k) {
        const PlayerFrame& row = f.players[k];
        s.slot_values[k] = {row.souls, row.hero_damage, row.objective_damage, taken[k], row.healing_done};
      }
      t.damage_series.push_back(s);
      if (next <= due) {
        // Large clock jumps skip ahead instead of stepping; a clock beyond float steps ends the series.
        if (due - next > 50.0f) next = std::floor(due / 5.0f) * 5.0f;
        // Moves to the first mark after this frame, however many were passed: with next at 5 and a
        // clock of 12, the frame gives one point and next becomes 15.
        while (next <= due) {
          const float stepped = next + 5.0f;
          if (!(stepped > next)) {
            next = INFINITY;
            break;
          }
          next = stepped;
        }
      }
    }
  }
  // 9. Duration.
  if (state.match_end) {
    t.match_duration_s = *state.match_end;
  } else {
    float best = 0.0f;
    bool any = false;
    // The largest candidate that is not NaN is taken; the flag lets the first valid one replace
    // the initial 0 even if it is smaller.
    for (float c : {state.max_replay_time, t.frames.empty() ? 0.0f : t.frames.back().time_s, state.playback_time}) {
      if (std::isnan(c)) continue;
      best = any ? std::max(best, c) : c;
      any = true;
    }
    t.match_duration_s = best;
  }
  // 10.
  t.game_start_time_s = state.game_start_time;
  t.snapshot_interval_s = 0.1f;
  t.unit_frame_interval_s = 0.2f;
  t.entity_frame_interval_s = 0.08f;
  return t;
}

}  // namespace vv
