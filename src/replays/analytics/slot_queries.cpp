/*
 * Answers questions about one player slot of a replay as of a time t. The damage-window and detail
 * queries first pass t through clamp_query_time, read the player's counters from the sampled
 * snapshot, and take the rest from the timeline's time-stamped lists. For damage, small helpers
 * fold one record at a time into class totals, source rows and party rows, which are sorted once
 * at the end. The code binary-searches damage_records and stops early in item_events, so both
 * lists must be in ascending time order.
 */
#include "src/replays/analytics/slot_queries.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "src/replays/analytics/player_state_at.h"

namespace vv {

namespace {

const auto kTimeOf = [](const auto& record) { return record.time_s; };

enum class DamageClass { Gun, Spirit, Melee, Other };

// Unlisted type codes fall into Other, so their amounts still count and the four classes add up to
// the total as long as nothing saturates.
DamageClass damage_class(uint8_t type) {
  switch (type) {
    case 1:
    case 11:
      return DamageClass::Gun;
    case 2:
    case 7:
      return DamageClass::Spirit;
    case 3:
      return DamageClass::Melee;
    default:
      return DamageClass::Other;
  }
}

void add_class(uint32_t& gun, uint32_t& spirit, uint32_t& melee, uint32_t& other, uint8_t type, uint32_t amount) {
  switch (damage_class(type)) {
    case DamageClass::Gun:
      gun = add_saturating(gun, amount);
      break;
    case DamageClass::Spirit:
      spirit = add_saturating(spirit, amount);
      break;
    case DamageClass::Melee:
      melee = add_saturating(melee, amount);
      break;
    case DamageClass::Other:
      other = add_saturating(other, amount);
      break;
  }
}

// Rows are keyed by ability and damage type together, so one ability that deals two types gets two
// rows. A new row starts at zero and then takes the record like an existing one.
void add_source(std::vector<DamageSourceRow>& rows, const DamageRecord& d) {
  auto it = std::find_if(rows.begin(), rows.end(), [&](const DamageSourceRow& r) {
    return r.ability_id == d.ability_id && r.damage_type == d.damage_type;
  });
  if (it == rows.end()) it = rows.insert(rows.end(), DamageSourceRow{d.ability_id, 0, 0, d.damage_type});
  it->damage = add_saturating(it->damage, d.amount);
  it->hits = add_saturating(it->hits, d.hits);
}

void add_party(std::vector<DamagePartyRow>& rows, uint8_t kind, uint8_t slot, const DamageRecord& d) {
  // Heroes are told apart by slot; records of another kind share one row per kind, with slot 0.
  const uint8_t key_slot = kind == kDamageKindHero ? slot : 0;
  auto it = std::find_if(rows.begin(), rows.end(),
                         [&](const DamagePartyRow& r) { return r.party_kind == kind && r.slot == key_slot; });
  if (it == rows.end()) it = rows.insert(rows.end(), DamagePartyRow{0, 0, kind, key_slot});
  it->damage = add_saturating(it->damage, d.amount);
  it->hits = add_saturating(it->hits, d.hits);
}

void sort_sources(std::vector<DamageSourceRow>& rows) {
  // No two rows share both ability and type, so there are no ties and the result is the same on
  // each run although std::sort is not stable.
  std::sort(rows.begin(), rows.end(), [](const DamageSourceRow& a, const DamageSourceRow& b) {
    if (a.damage != b.damage) return a.damage > b.damage;
    if (a.hits != b.hits) return a.hits > b.hits;
    if (a.ability_id != b.ability_id) return a.ability_id < b.ability_id;
    return a.damage_type < b.damage_type;
  });
}

void sort_parties(std::vector<DamagePartyRow>& rows) {
  std::sort(rows.begin(), rows.end(), [](const DamagePartyRow& a, const DamagePartyRow& b) {
    if (a.damage != b.damage) return a.damage > b.damage;
    if (a.hits != b.hits) return a.hits > b.hits;
    if (a.party_kind != b.party_kind) return a.party_kind < b.party_kind;
    return a.party_kind == kDamageKindHero && a.slot < b.slot;
  });
}

}  // namespace

uint32_t hero_damage_before_recording(const ReplayTimeline& timeline, uint8_t slot) {
  if (timeline.frames.empty() || slot >= kTimelineSlots) return 0;
  return timeline.frames.front().players[slot].hero_damage;
}

// A dead slot gives its latest death in the kill list, a slot with no dead frame behind it gives
// 0, and a respawned one gives the first frame after its last dead frame. For frames at 0, 10, 20
// and 30 s with the slot dead only at 10 and t = 25, the frame at 20 is current, the walk back
// stops at 10, and 20 is returned.
float slot_life_start_time(const ReplayTimeline& timeline, uint8_t slot, float t) {
  std::optional<float> death;
  // Walks from the back so that the latest death at or before t is met first.
  for (size_t i = timeline.kills.size(); i-- > 0;) {
    const KillEvent& k = timeline.kills[i];
    if (k.victim_slot == slot && k.time_s <= t) {
      death = k.time_s;
      break;
    }
  }
  // min(death, t), with t NaN giving death.
  const auto death_or_t = [&](float d) { return std::isnan(t) ? d : std::fmin(d, t); };
  if (timeline.frames.empty() || slot >= kTimelineSlots) return death_or_t(death.value_or(0.0f));
  const size_t n = count_at_or_before(timeline.frames, t, kTimeOf);
  const size_t k = n == 0 ? 0 : n - 1;
  if (!timeline.frames[k].players[slot].alive) return death ? death_or_t(*death) : t;
  if (n < 2) return 0.0f;
  for (size_t j = k; j-- > 0;) {
    const PlayerFrame& row = timeline.frames[j].players[slot];
    // Rows that have not spawned are passed over, so the wait before a first spawn is not taken
    // for a death.
    if (row.spawned && !row.alive) return timeline.frames[j + 1].time_s;
  }
  return 0.0f;
}

// Counters such as souls and kills are those at the window's end whatever the mode; the damage
// sums and rows follow the window. An out-of-range slot gets the window's times and a series of
// default points, but no sums.
DamageWindow damage_window_totals(const ReplayTimeline& timeline, uint8_t slot, float t, DamageWindowMode mode,
                                  float length_s) {
  DamageWindow w;
  w.slot = slot;
  const float end = clamp_query_time(timeline, t);
  if (slot < kTimelineSlots) {
    const PlayerFrame r = sample_player_snapshot_at(timeline, end)[slot];
    w.souls = r.souls;
    w.hero_damage = r.hero_damage;
    w.objective_damage = r.objective_damage;
    w.hero_healing = r.hero_healing;
    w.self_healing = r.self_healing;
    w.healing_done = r.healing_done;
    w.last_hits = r.last_hits;
    w.denies = r.denies;
    w.level = r.level;
    w.kills = r.kills;
    w.deaths = r.deaths;
    w.assists = r.assists;
  }
  float start = 0.0f;
  if (mode == DamageWindowMode::ThisLife) {
    start = slot_life_start_time(timeline, slot, end);
  } else if (mode == DamageWindowMode::LastSeconds) {
    // A length that is NaN, infinite, zero or negative becomes 0, which leaves a window of the
    // single instant end.
    const float s = std::isfinite(length_s) && length_s > 0.0f ? length_s : 0.0f;
    start = std::fmax(end - s, 0.0f);
  }
  start = std::fmin(start, end);
  w.window_start_s = start;
  w.window_end_s = end;

  // The series runs from the beginning of the recording up to end, not from the window's start.
  const size_t series_n = count_at_or_before(timeline.damage_series, end, kTimeOf);
  w.series.reserve(series_n);
  for (size_t i = 0; i < series_n; ++i) {
    const DamageSeries& s = timeline.damage_series[i];
    w.series.push_back({s.time_s, s.match_time_s, slot < kTimelineSlots ? s.slot_values[slot] : DamageSeriesSlot{}});
  }
  if (slot >= kTimelineSlots) return w;

  const auto& records = timeline.damage_records;
  // Both ends count: for a window of 70 to 100, records at exactly 70 and 100 are included.
  const auto first = std::lower_bound(records.begin(), records.end(), start,
                                      [](const DamageRecord& d, float v) { return d.time_s < v; });
  const auto last = std::upper_bound(first, records.end(), end,
                                     [](float v, const DamageRecord& d) { return v < d.time_s; });
  for (auto it = first; it != last; ++it) {
    const DamageRecord& d = *it;
    const bool by_me = d.attacker_kind == kDamageKindHero && d.attacker_slot == slot;
    const bool to_me = d.victim_kind == kDamageKindHero && d.victim_slot == slot;
    // Damage a slot deals to itself is left out of both directions.
    if (by_me && to_me) continue;
    if (by_me) {
      w.outgoing_total = add_saturating(w.outgoing_total, d.amount);
      add_class(w.outgoing_gun, w.outgoing_spirit, w.outgoing_melee, w.outgoing_other, d.damage_type, d.amount);
      add_source(w.outgoing_by_source, d);
      if (d.victim_kind == kDamageKindHero) {
        w.outgoing_to_heroes_total = add_saturating(w.outgoing_to_heroes_total, d.amount);
        add_source(w.outgoing_to_heroes_by_source, d);
      }
      add_party(w.targets, d.victim_kind, d.victim_slot, d);
    }
    if (to_me) {
      w.incoming_total = add_saturating(w.incoming_total, d.amount);
      add_class(w.incoming_gun, w.incoming_spirit, w.incoming_melee, w.incoming_other, d.damage_type, d.amount);
      add_source(w.incoming_by_source, d);
      add_party(w.attackers, d.attacker_kind, d.attacker_slot, d);
    }
  }
  sort_sources(w.outgoing_by_source);
  sort_sources(w.outgoing_to_heroes_by_source);
  sort_sources(w.incoming_by_source);
  sort_parties(w.targets);
  sort_parties(w.attackers);
  w.taken_total = w.incoming_total;
  return w;
}

SlotDetail slot_detail_at(const ReplayTimeline& timeline, uint8_t slot, float t) {
  SlotDetail out;
  out.slot = slot;
  const float a = clamp_query_time(timeline, t);
  const ReplayPlayer* player = nullptr;
  if (slot < kTimelineSlots) {
    for (const ReplayPlayer& p : timeline.players) {
      if (p.slot == slot) {
        player = &p;
        break;
      }
    }
  }
  if (player) {
    out.name = player->name;
    out.hero_id = player->hero_id;
    out.team = player->team;
  } else {
    // Names count from 1, so slot 3 without a player entry becomes "Player 4".
    out.name = fmt::format("Player {}", static_cast<unsigned>(slot) + 1);
  }
  if (slot >= kTimelineSlots) return out;

  const PlayerFrame r = sample_player_snapshot_at(timeline, a)[slot];
  out.souls = r.souls;
  out.hp = r.hp;
  out.max_hp = r.max_hp;
  out.alive = r.alive;
  out.level = r.level;

  for (const ItemEvent& e : timeline.item_events) {
    // The first event later than the query ends the loop; written this way round, a NaN time ends
    // it too.
    if (!(e.time_s <= a)) break;
    if (e.slot != slot) continue;
    if (!e.removed) {
      out.items.push_back({e.item_id, e.time_s, e.match_time_s, e.quickbuy});
      continue;
    }
    // A removal drops the copy gained last: gaining 7, 9, 7 and then removing 7 leaves the first 7
    // and the 9. A removal with no match changes nothing.
    for (size_t i = out.items.size(); i-- > 0;) {
      if (out.items[i].item_id == e.item_id) {
        out.items.erase(out.items.begin() + static_cast<ptrdiff_t>(i));
        break;
      }
    }
  }

  if (!timeline.ability_frames.empty()) {
    const AbilityFrame& frame = timeline.ability_frames[last_at_or_before(timeline.ability_frames, a, kTimeOf)];
    const float since = std::fmax(a - frame.time_s, 0.0f);
    const size_t ranks = count_at_or_before(timeline.ability_rank_events, a, kTimeOf);
    for (size_t k = 0; k < kAbilitiesPerSlot; ++k) {
      const AbilitySlotState& s = frame.abilities[slot * kAbilitiesPerSlot + k];
      if (s.ability_id == 0) continue;
      AbilityDetail d;
      for (size_t i = 0; i < ranks; ++i) {
        const AbilityRankEvent& e = timeline.ability_rank_events[i];
        // Either match is enough, so a rank-up counts if its ability id or its ability slot fits.
        if (e.slot == slot && (e.ability_id == s.ability_id || e.ability_slot == s.ability_slot))
          d.rank_up_times_s.push_back(e.time_s);
      }
      // A frame at 40 s with 12 s left gives 7 s at 45, and 0 at 55, where the difference is -3.
      const float u = s.cd_remaining_s - since;
      d.cd_remaining_s = s.cd_remaining_s > 0.0f && u > 0.0f ? u : 0.0f;
      d.ability_id = s.ability_id;
      d.charges = s.charges;
      d.ability_slot = s.ability_slot;
      d.rank = s.rank;
      out.abilities.push_back(std::move(d));
    }
  }
  return out;
}

}  // namespace vv
