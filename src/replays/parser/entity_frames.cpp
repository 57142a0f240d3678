// The entity-frame pass: soul orbs, gold, currency and idol pickups, neutral gold, thrown
// projectiles and ability objects, and the 0.08 s orb and deployable frames.
#include <algorithm>
#include <cmath>

#include "src/replays/parser/tick_handler.h"

namespace vv {

namespace {

const OrbKeys& orb_keys_of(ReplayParseState& s, const demo::EntityState& entities, const demo::Entity& e) {
  return class_keys(s.orb_keys, entities, e, resolve_orb_keys);
}

// The orb fields the pass reads, by position.
enum OrbRead : size_t {
  kOrbOutsideWorld, kOrbEffects, kOrbTeam, kOrbLaunchTime, kOrbEndAttackableTime, kOrbLaunchNum, kOrbActive,
  kOrbGoldReward, kOrbCurrencyValue, kOrbHealth, kOrbScale, kOrbCellX, kOrbCellY, kOrbCellZ, kOrbOffsetX, kOrbOffsetY,
  kOrbOffsetZ, kOrbReadCount
};
static_assert(kOrbReadCount == ReplayParseState::kOrbReads && kOrbOffsetZ == kOrbCellX + 5);

using OrbValues = std::array<const demo::FieldValue*, ReplayParseState::kOrbReads>;

[[gnu::always_inline]] inline const OrbValues& orb_values(ReplayParseState& s, const demo::Entity& e, const OrbKeys& k) {
  return s.orb_reads.of(e, [&] {
    return std::array<const ReplayKey*, ReplayParseState::kOrbReads>{
        &k.outside_world,   &k.effects,         &k.team,            &k.launch_time,       &k.end_attackable_time,
        &k.launch_num,      &k.active,          &k.gold_reward,     &k.currency_value,    &k.health,
        &k.scale,           &k.origin.cell[0],  &k.origin.cell[1],  &k.origin.cell[2],    &k.origin.offset[0],
        &k.origin.offset[1], &k.origin.offset[2]};
  });
}

float timer_or_minus_one(const demo::FieldValue* v) { return field_value_float(v).value_or(-1.0f); }

// The tests of an orb's own state, which need no position. They come before the checks every
// candidate passes, since most soul orbs are past their window; every test is pure, so the
// order changes no record.
[[gnu::always_inline]] inline bool orb_state_passes(const ReplayTick& tick, ReplayClassRole role, const OrbKeys& k,
                                                    const OrbValues& v) {
  switch (role) {
    case ReplayClassRole::SoulOrb: {
      const float launch = timer_or_minus_one(v[kOrbLaunchTime]);
      const float end = timer_or_minus_one(v[kOrbEndAttackableTime]);
      return !(!(launch > 0.0f) || tick.game_time < launch - 0.04f || tick.game_time > end + 0.04f);
    }
    case ReplayClassRole::GoldPickup: {
      const bool active = field_value_bool(v[kOrbActive]).value_or(false);
      const int64_t value =
          std::max(field_value_i64_or_zero(v[kOrbGoldReward]), field_value_i64_or_zero(v[kOrbCurrencyValue]));
      return active && value >= 1;
    }
    case ReplayClassRole::NeutralGold:
      return !(field_value_i64_or_zero(v[kOrbCurrencyValue]) < 1 ||
               (k.health && field_value_i64_or_zero(v[kOrbHealth]) < 0));
    default: return true;
  }
}

// The record of an orb that passed orb_state_passes and the common checks.
std::optional<TimelineOrb> orb_of(ReplayParseState& s, const ReplayTick& tick, const demo::Entity& e,
                                  ReplayClassRole role, const OrbValues& v, const TimelineVec3& p, uint8_t team) {
  TimelineOrb orb;
  orb.entity_index = e.index;
  orb.team = team;
  orb.position = p;
  orb.size = 1.0f;
  orb.phase = 0.5f;
  switch (role) {
    case ReplayClassRole::SoulOrb: {
      const float launch = timer_or_minus_one(v[kOrbLaunchTime]);
      const float end = timer_or_minus_one(v[kOrbEndAttackableTime]);
      // A claim since just before the launch, near the orb, means it was collected or denied.
      static const std::deque<RecentPoint> kNoPoints;
      if (consume_recent_point_near(s.orb_claim_points, kNoPoints, launch, {tick.game_time, p.x, p.y, p.z}))
        return std::nullopt;
      orb.phase = std::clamp((tick.game_time - launch) / std::max(end - launch, 0.25f), 0.0f, 1.0f);
      orb.orb_value = static_cast<uint16_t>(field_value_i64_or_zero(v[kOrbLaunchNum]));
      orb.orb_kind = 0;
      return orb;
    }
    case ReplayClassRole::GoldPickup:
      orb.orb_kind = 2;
      return orb;
    case ReplayClassRole::Idol:
      orb.orb_kind = 3;
      return orb;
    case ReplayClassRole::NeutralGold: {
      const int64_t value = field_value_i64_or_zero(v[kOrbCurrencyValue]);
      const auto own = field_value_float(v[kOrbScale]);
      const float scale = own && *own >= 0.4f && *own <= 4.0f ? *own : 1.0f;
      const float base = std::clamp(std::sqrt(static_cast<float>(value) / 420.0f), 0.18f, 1.95f);
      orb.size = std::clamp((base + 1.0f) * scale, 1.15f, 3.0f);
      orb.orb_value = static_cast<uint16_t>(std::min<int64_t>(value, 65535));
      orb.orb_kind = 1;
      return orb;
    }
    default: return std::nullopt;
  }
}

// The checks every candidate that passed orb_state_passes passes, then its orb or deployable
// record. Out of line: most orbs stop at the state test, which the walk makes inline.
[[gnu::noinline]] void orb_or_deployable(ReplayParseState& s, const ReplayTick& tick, const demo::Entity& e,
                                         const ListedEntity& l, const OrbKeys& k, const OrbValues& v) {
  const ReplayClassRole role = l.role;
  if (field_value_i64_or_zero(v[kOrbOutsideWorld]) != 0 || (field_value_i64_or_zero(v[kOrbEffects]) & 0x20)) return;
  const TimelineVec3 p = replay_world_position(field_cell_position(&v[kOrbCellX]));
  if (!in_world_box(p) || (std::fabs(p.x) < 0.25f && std::fabs(p.z) < 0.25f)) return;
  const auto team = static_cast<uint8_t>(std::clamp<int64_t>(field_value_i64_or_zero(v[kOrbTeam]), 0, 255));
  if (role == ReplayClassRole::Deployable) {
    if (auto d = ability_object_deployable(e, l.deployable_kind, k, p, team)) s.pass_deployables.push_back(*d);
  } else if (auto orb = orb_of(s, tick, e, role, v, p, team)) {
    s.pass_orbs.push_back(*orb);
  }
}

// An orb or ability object of the entity-frame pass.
[[gnu::always_inline]] inline void orb_candidate(ReplayParseState& s, const ReplayTick& tick, const demo::Entity& e,
                                                 const ListedEntity& l) {
  const OrbKeys& k = orb_keys_of(s, tick.entities, e);
  const OrbValues& v = orb_values(s, e, k);
  if (orb_state_passes(tick, l.role, k, v)) orb_or_deployable(s, tick, e, l, k, v);
}

}  // namespace

void entity_frame_step(ReplayParseState& s, const ReplayTick& tick) {
  using R = ReplayClassRole;
  while (!s.orb_claim_points.empty() && tick.game_time - s.orb_claim_points.front().time_s > 2.2f)
    s.orb_claim_points.pop_front();
  s.pass_orbs.clear();
  s.pass_orbs.reserve(24);
  s.pass_deployables.clear();
  s.pass_deployables.reserve(24);
  const EntitySlots slots = tick.entities.entities.slots;
  // The two lists feed two records, so either may go first.
  for (const ListedEntity& l : s.entity_lists.frame_objects) {
    const demo::Entity* e = active_listed(slots, l);
    if (!e) continue;
    if (l.role == R::Projectile) {
      if (auto d = projectile_deployable(s, tick, *e)) s.pass_deployables.push_back(*d);
    } else {
      orb_candidate(s, tick, *e, l);
    }
  }
  for (const ListedEntity& l : s.entity_lists.orbs)
    if (const demo::Entity* e = active_listed(slots, l)) orb_candidate(s, tick, *e, l);
  std::swap(s.current_orbs, s.pass_orbs);
  std::swap(s.current_deployables, s.pass_deployables);
  auto& orbs = s.timeline.orb_frames;
  while (replay_clock_due(s, s.next_entity_frame_time, tick.due)) {
    orbs.push_back({s.next_entity_frame_time, s.current_orbs});
    s.timeline.deployable_frames.push_back({s.next_entity_frame_time, s.current_deployables});
    s.next_entity_frame_time = static_cast<float>(orbs.size()) * 0.08f;
  }
}

}  // namespace vv
