#pragma once
// Small view states over small timelines for the replays view's tests.
#include <memory>

#include "src/ui/replays/model/view_state.h"
#include "tests/support/replay_testkit/replay_testkit.h"

namespace vv::test {

// Six players: Amber (team 2) at slots 0, 2, 4 and Sapphire (team 3) at 1, 3, 5, listed in
// slot order; one snapshot per second over `duration` seconds.
inline testkit::TimelineBuilder six_player_match(float duration) {
  testkit::TimelineBuilder b;
  b.match_id(4242).map("dl_midtown").duration(duration).intervals(1.0f, 0.2f, 0.08f);
  const char* names[] = {"Birch", "Ash", "Cedar", "Dune", "Elm", "Fir"};
  for (uint8_t s = 0; s < 6; ++s) b.player(s, s % 2 == 0 ? 2 : 3, 10 + s, names[s]);
  for (int i = 0; i <= static_cast<int>(duration); ++i) {
    b.frame(float(i), float(i));
    for (uint8_t s = 0; s < 6; ++s) b.row(s, [&](PlayerFrame& r) {
      r.spawned = r.alive = true;
      r.origin = {float(s), 0.0f, float(i)};
    });
  }
  return b;
}

// One damage record: kinds 0 are heroes.
inline DamageRecord hit(float t, uint8_t attacker, uint8_t victim, uint32_t amount, uint32_t ability = 0,
                        uint8_t type = 1, uint8_t attacker_kind = 0, uint8_t victim_kind = 0) {
  DamageRecord r;
  r.time_s = t;
  r.attacker_kind = attacker_kind;
  r.attacker_slot = attacker;
  r.victim_kind = victim_kind;
  r.victim_slot = victim;
  r.damage_type = type;
  r.ability_id = ability;
  r.amount = amount;
  r.hits = 1;
  return r;
}

inline ReplayViewState view_of(ReplayTimeline timeline) {
  ReplayViewState v;
  v.timeline = std::make_shared<const ReplayTimeline>(std::move(timeline));
  return v;
}

}  // namespace vv::test
