// Damage messages become per-tick merged damage records; a bullet's landing point finishes the
// estimated tracer it belongs to.
#include <algorithm>
#include <cmath>
#include <limits>

#include "demo/messages/game/citadel_user_messages.h"
#include "src/replays/analytics/slot_queries.h"
#include "src/replays/parser/message_passes.h"
#include "src/replays/parser/tick_handler.h"

namespace vv {

// Marks where this tick's records begin. It has to run before the tick's first damage message,
// since record_damage merges from this index on and would otherwise add new hits to an earlier
// tick's record.
void damage_pass_begin(ReplayParseState& s) { s.damage_tick_start = s.timeline.damage_records.size(); }

namespace {

EntityParty party_of(const ReplayParseState& s, const ReplayTick& tick, std::optional<int32_t> index) {
  return entity_party_by_handle(s.pawn_slots, s.pawn_slots, s.npc_parties, tick.entities, index.has_value(),
                                index.value_or(-1));
}

void record_damage(ReplayParseState& s, const ReplayTick& tick, const demo::CCitadelUserMessageDamage& m) {
  // The damage as the game counts it (its players' damage totals), not the health it took: a
  // shield's share and the blow past the last point count too.
  const int64_t amount = m.damage ? *m.damage : m.health_lost.value_or(0);
  // Messages without a positive amount leave no record, which also makes the later casts to
  // unsigned types sound.
  if (amount <= 0) return;
  DamageRecord r;
  const EntityParty attacker = party_of(s, tick, m.entindex_attacker);
  const EntityParty victim = party_of(s, tick, m.entindex_victim);
  r.attacker_kind = attacker.kind;
  r.attacker_slot = attacker.kind == kDamageKindHero ? attacker.detail : 0;
  r.victim_kind = victim.kind;
  r.victim_slot = victim.kind == kDamageKindHero ? victim.detail : 0;
  r.ability_id = m.ability_id.value_or(0);
  // 255 is the type of the share a broadcast's players had dealt before it began.
  r.damage_type =
      static_cast<uint8_t>(std::clamp(m.citadel_type.value_or(0), 0, int(kDamageTypeBeforeRecording) - 1));
  // Type 1 with hitgroup 1 or positive crit damage is stored as type 11. This comes before the
  // merge search, so such hits don't join the plain type 1 record of the same pair and ability.
  if (r.damage_type == 1 && ((m.hitgroup_id && *m.hitgroup_id == 1) || (m.crit_damage && *m.crit_damage > 0.0f)))
    r.damage_type = 11;
  const uint16_t hits = m.hits ? static_cast<uint16_t>(std::clamp(*m.hits, 1, 65535)) : 1;
  auto& records = s.timeline.damage_records;
  // Looks only at this tick's records; the min keeps the start inside the list should it be
  // shorter than the mark.
  for (size_t i = std::min(s.damage_tick_start, records.size()); i < records.size(); ++i) {
    DamageRecord& e = records[i];
    if (e.attacker_kind == r.attacker_kind && e.attacker_slot == r.attacker_slot && e.victim_kind == r.victim_kind &&
        e.victim_slot == r.victim_slot && e.ability_id == r.ability_id && e.damage_type == r.damage_type) {
      // The sum is made in 64 bits and saturates: 4294967290 plus 10 is stored as 4294967295 and
      // does not wrap to 4.
      e.amount = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(e.amount) + uint64_t(amount),
                                                          std::numeric_limits<uint32_t>::max()));
      e.hits = static_cast<uint16_t>(std::min<uint32_t>(uint32_t(e.hits) + hits, 65535));
      return;
    }
  }
  // The cap stops new records only; a hit matching a record of this tick was already merged above.
  if (records.size() >= kMaxKeptDamageRecords) return;
  r.time_s = tick.time_s;
  r.match_time_s = tick.match_clock;
  r.amount = static_cast<uint32_t>(std::min<int64_t>(amount, std::numeric_limits<uint32_t>::max()));
  r.hits = hits;
  records.push_back(r);
}

void finish_tracer(ReplayParseState& s, const ReplayTick& tick, int32_t attacker, const TimelineVec3& p) {
  s.last_bullet_hits.set(attacker, BulletHit{tick.tick, p});
  auto& pending = s.pending_tracers;
  while (!pending.empty() && int64_t(tick.tick) - pending.front().tick >= 9) pending.pop_front();
  std::optional<size_t> best;
  float best_dot = 0.0f;
  for (size_t i = 0; i < pending.size(); ++i) {
    const PendingTracer& e = pending[i];
    // The age is tested again because the trimming stops at the first young entry, and an old one
    // may stand behind it.
    if (e.shooter != attacker || int64_t(tick.tick) - e.tick >= 9) continue;
    const float dx = p.x - e.start.x, dy = p.y - e.start.y, dz = p.z - e.start.z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    // Squared distances: the point must lie 0.5 to 140 units from the start. The lower bound also
    // keeps the division by len away from zero.
    if (d2 < 0.25f || d2 > 19600.0f) continue;
    const float len = std::sqrt(d2);
    const float dot = (dx * e.direction.x + dy * e.direction.y + dz * e.direction.z) / len;
    // With a unit direction the dot is a cosine, so 0.985 allows about 10 degrees off the line;
    // the best aligned tracer wins, and on a tie the earlier one.
    if (dot > 0.985f && (!best || dot > best_dot)) {
      best = i;
      best_dot = dot;
    }
  }
  if (!best) return;
  // The index is copied out first, as the erase removes the entry holding it.
  const size_t tracer = pending[*best].tracer;
  pending.erase(*best);
  if (tracer < s.timeline.tracers.size()) s.timeline.tracers[tracer].end = p;
}

}  // namespace

void damage_pass(ReplayParseState& s, const ReplayTick& tick, std::span<const uint8_t> payload) {
  demo::CCitadelUserMessageDamage* m = &s.damage_message;
  if (!demo::decode_citadel_damage_into(*m, payload)) return;
  // Above state 7 no damage is recorded, yet the message can still finish a tracer below.
  if (s.game_state <= 7) record_damage(s, tick, *m);
  if (!m->entindex_attacker || *m->entindex_attacker < 0) return;
  // A missing type passes as type 1 here, while record_damage counts it as type 0.
  if (m->citadel_type && *m->citadel_type != 1) return;
  if (const auto p = plausible_point(m->origin)) finish_tracer(s, tick, *m->entindex_attacker & 0x3FFF, *p);
}

}  // namespace vv
