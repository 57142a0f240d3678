// Hero kills become kill events; a boss kill marks its objective destroyed or counts a mid boss.
#include <algorithm>

#include "demo/messages/game/citadel_user_messages.h"
#include "src/replays/parser/message_passes.h"
#include "src/replays/parser/tick_handler.h"

namespace vv {

// Only the victim must resolve to a player slot; a kill without a known killer is still kept.
void hero_kill_pass(ReplayParseState& s, const ReplayTick& tick, std::span<const uint8_t> payload) {
  demo::CCitadelUserMsgHeroKilled* m = &s.kill_message;
  if (!demo::decode_hero_killed_into(*m, payload)) return;
  const auto victim = owner_slot(s, m->entindex_victim);
  if (!victim || *victim >= kTimelineSlots) return;
  if (s.timeline.kills.size() >= kMaxKeptKills) return;
  std::optional<uint64_t> killer = owner_slot(s, m->entindex_attacker);
  // The scorer stands in only when the attacker has no owner at all.
  if (!killer) killer = owner_slot(s, m->entindex_scorer);
  KillEvent k;
  k.time_s = tick.time_s;
  if (killer && *killer < kTimelineSlots) k.killer_slot = static_cast<uint8_t>(*killer);
  k.victim_slot = static_cast<uint8_t>(*victim);
  for (const int32_t handle : m->entindex_assisters) {
    const auto a = owner_slot(s, handle);
    // The killer and the victim cannot assist, and the search below drops repeats: with killer 2
    // and victim 7, owners 2, 4, 4, 7 leave just 4.
    if (!a || *a >= kTimelineSlots || (killer && *a == *killer) || *a == *victim) continue;
    const auto slot = static_cast<uint8_t>(*a);
    if (std::find(k.assister_slots.begin(), k.assister_slots.end(), slot) == k.assister_slots.end())
      k.assister_slots.push_back(slot);
  }
  k.position = s.player_rows[*victim].origin;
  // Clamped before the conversion, since a negative amount would wrap to a huge unsigned one.
  k.killfeed_gold = static_cast<uint32_t>(std::max(m->killfeed_gold.value_or(0), 0));
  k.first_blood = m->first_blood.value_or(false);
  s.timeline.kills.push_back(std::move(k));
}

// The killed entity is looked up twice, independently: as a mid boss to count and as an objective
// to mark.
void boss_kill_pass(ReplayParseState& s, const ReplayTick& tick, std::span<const uint8_t> payload) {
  demo::CCitadelUserMsgBossKilled* m = &s.boss_message;
  if (!demo::decode_boss_killed_into(*m, payload) || !m->entity_killed) return;
  const auto killed = *m->entity_killed & 0x3FFF;
  // The count stops at 255 instead of going past it.
  if (const auto party = s.npc_parties.get(killed); party && party->kind == 4 && s.midboss_kills_seen < 255)
    ++s.midboss_kills_seen;
  const auto index = s.objective_index.get(killed);
  if (!index || *index >= s.timeline.objectives.size()) return;
  TimelineObjective& o = s.timeline.objectives[*index];
  // The first destruction time stands, and an objective of the patron tier is not marked here.
  if (o.objective_tier == kObjectiveTierPatron || o.destroyed_time_s) return;
  o.destroyed_time_s = tick.time_s;
}

}  // namespace vv
