/*
 * Checks the questions asked about one player slot at a given time: when the current life began,
 * what damage was dealt and taken within a window, and which items and abilities are held. The
 * answers are built by looking back from that time over events, frames and series, so later
 * records do not count. Slots without a player or without rows still get a usable answer.
 */
#include "src/replays/analytics/slot_queries.h"

#include <gtest/gtest.h>

#include <limits>

#include "tests/support/replay_testkit/replay_testkit.h"

namespace vv {
namespace {

using testkit::TimelineBuilder;
constexpr float kQuietNaN = std::numeric_limits<float>::quiet_NaN();

// Slot 0 alive in frames 0-2, dead in 3-4, alive again from 5 (one frame each 1 s).
ReplayTimeline lives() {
  TimelineBuilder b;
  b.intervals(1.0f, 0.2f, 0.08f).duration(100).player(0, 2, 1, "a");
  const bool alive[] = {true, true, true, false, false, true, true};
  for (int k = 0; k < 7; ++k)
    b.frame(static_cast<float>(k), 0).row(0, [&](PlayerFrame& p) {
      p.spawned = true;
      p.alive = alive[k];
    });
  // The kill lies between the last living frame at 2 s and the first dead one at 3 s. A dead slot
  // therefore gets the exact 2.5 s from the event, where frames alone could give only a whole
  // second.
  b.add(KillEvent{2.5f, 1, 0, {}, {}, false, 0});
  return b.build();
}

TEST(SlotQueries, LifeStart) {
  const ReplayTimeline t = lives();
  struct Case {
    uint8_t slot;
    float t;
    float expected;
  };
  const Case cases[] = {
      {0, 1.5f, 0.0f},  // never died yet
      {0, 3.5f, 2.5f},  // dead: the kill
      {0, 6.5f, 5.0f},  // alive again: the frame after the last dead one
      {0, -1.0f, 0.0f}, // before every frame, the first frame decides: alive, n < 2
      {1, 4.0f, 4.0f},  // a slot whose rows are never alive, without a kill: t itself
      {12, 3.0f, 0.0f}, // no rows for the slot and no kill of it
  };
  for (const Case& c : cases) EXPECT_EQ(slot_life_start_time(t, c.slot, c.t), c.expected) << int(c.slot) << " " << c.t;
  // A NaN time is answered with 0 even though the slot has a kill on record.
  EXPECT_EQ(slot_life_start_time(TimelineBuilder().add(KillEvent{3, 1, 4, {}, {}, false, 0}).build(), 4, kQuietNaN), 0.0f);
}

TEST(SlotQueries, DamageWindows) {
  TimelineBuilder b;
  b.duration(100).player(0, 2, 1, "a").player(1, 3, 2, "b");
  b.frame(0, 0).row(0, [](PlayerFrame& p) {
    p.spawned = p.alive = true;
    p.hero_damage = 77;
  });
  // Fills both times of the record with the same t, so a record lies wholly inside or outside a
  // window.
  const auto dmg = [](float t, uint8_t ak, uint8_t as, uint8_t vk, uint8_t vs, uint8_t type, uint32_t ability,
                      uint32_t amount, uint16_t hits) {
    return DamageRecord{t, t, ak, as, vk, vs, type, ability, amount, hits};
  };
  b.add(dmg(1.0f, 0, 0, 0, 1, 1, 10, 100, 2));     // gun to a hero
  b.add(dmg(2.0f, 0, 0, 1, 0, 2, 20, 100, 3));     // spirit to a trooper: more hits, ranks first
  b.add(dmg(3.0f, 0, 0, 0, 0, 3, 30, 999, 1));     // self damage: counted nowhere
  b.add(dmg(4.0f, 0, 1, 0, 0, 11, 40, 50, 1));     // incoming headshot
  b.add(dmg(5.0f, 2, 0, 0, 0, 9, 0, 25, 1));       // incoming from a neutral
  b.add(dmg(6.0f, 0, 0, 0, 1, 1, 10, 4294967295u, 1));  // saturates
  DamageSeries s;
  s.time_s = 2.0f;
  s.slot_values[0].souls = 5;
  // Two series points at 2 s and 8 s: a query at 5 s sees the first one and a query at 99 s sees
  // both.
  b.add(s);
  s.time_s = 8.0f;
  b.add(s);
  const ReplayTimeline t = b.build();

  const DamageWindow all = damage_window_totals(t, 0, 5.0f, DamageWindowMode::MatchSoFar);
  EXPECT_EQ(all.window_start_s, 0.0f);
  EXPECT_EQ(all.window_end_s, 5.0f);
  // The two hits of 100 make 200. The 999 of self damage is missing here and from the incoming
  // total as well.
  EXPECT_EQ(all.outgoing_total, 200u);
  EXPECT_EQ(all.outgoing_gun, 100u);
  EXPECT_EQ(all.outgoing_spirit, 100u);
  EXPECT_EQ(all.outgoing_melee, 0u);
  EXPECT_EQ(all.outgoing_to_heroes_total, 100u);
  // The headshot's 50 counts as gun damage and the neutral's 25 as other. The record at exactly 5
  // s is inside the window.
  EXPECT_EQ(all.incoming_total, 75u);
  EXPECT_EQ(all.taken_total, 75u);
  EXPECT_EQ(all.incoming_gun, 50u);
  EXPECT_EQ(all.incoming_other, 25u);
  ASSERT_EQ(all.outgoing_by_source.size(), 2u);
  // Both sources dealt 100, so the hits break the tie: 3 come before 2, although the other record
  // is earlier. The targets below are ranked in the same way.
  EXPECT_EQ(all.outgoing_by_source[0], (DamageSourceRow{20, 100, 3, 2}));
  EXPECT_EQ(all.outgoing_by_source[1], (DamageSourceRow{10, 100, 2, 1}));
  ASSERT_EQ(all.targets.size(), 2u);
  EXPECT_EQ(all.targets[0], (DamagePartyRow{100, 3, 1, 0}));
  EXPECT_EQ(all.targets[1], (DamagePartyRow{100, 2, 0, 1}));
  ASSERT_EQ(all.attackers.size(), 2u);
  EXPECT_EQ(all.attackers[0], (DamagePartyRow{50, 1, 0, 1}));
  EXPECT_EQ(all.series.size(), 1u);
  EXPECT_EQ(all.series[0].values.souls, 5u);
  // This is the counter in the player's row, not a sum of records, which would give 100.
  EXPECT_EQ(all.hero_damage, 77u);

  const DamageWindow last = damage_window_totals(t, 0, 5.0f, DamageWindowMode::LastSeconds, 1.0f);
  EXPECT_EQ(last.window_start_s, 4.0f);
  EXPECT_EQ(last.incoming_total, 75u);  // records at the start and at t both count
  EXPECT_EQ(last.outgoing_total, 0u);
  // A NaN length acts as 0 and leaves the single moment 5 s, so the record at 4 s drops out and 25
  // remains.
  const DamageWindow nan_len = damage_window_totals(t, 0, 5.0f, DamageWindowMode::LastSeconds, kQuietNaN);
  EXPECT_EQ(nan_len.window_start_s, 5.0f);
  EXPECT_EQ(nan_len.window_end_s, 5.0f);
  EXPECT_EQ(nan_len.incoming_total, 25u);
  // A window longer than the time played starts at 0, not at -45.
  EXPECT_EQ(damage_window_totals(t, 0, 5.0f, DamageWindowMode::LastSeconds, 50.0f).window_start_s, 0.0f);
  // Wrapping addition would turn 200 plus the largest 32-bit value into 199; the total stays at
  // the maximum instead.
  EXPECT_EQ(damage_window_totals(t, 0, 99.0f, DamageWindowMode::MatchSoFar).outgoing_total, 4294967295u);

  const DamageWindow far = damage_window_totals(t, 12, 99.0f, DamageWindowMode::MatchSoFar);
  EXPECT_EQ(far.outgoing_total + far.incoming_total, 0u);
  // The series keeps its points for a slot without values, filled with zeros.
  ASSERT_EQ(far.series.size(), 2u);
  EXPECT_EQ(far.series[0].values.souls, 0u);
}

TEST(SlotQueries, DetailItemsAbilitiesAndMissingPlayers) {
  TimelineBuilder b;
  b.duration(100).player(0, 2, 13, "Rook");
  b.frame(0, 0).row(0, [](PlayerFrame& p) {
    p.spawned = p.alive = true;
    p.souls = 900;
    p.level = 7;
  });
  b.add(ItemEvent{1, 1, 0, false, false, 100});
  b.add(ItemEvent{2, 2, 0, false, true, 100});
  b.add(ItemEvent{3, 3, 0, false, false, 200});
  b.add(ItemEvent{4, 4, 0, true, false, 100});   // removes the later purchase
  b.add(ItemEvent{5, 5, 0, true, false, 555});   // never bought: nothing
  b.add(ItemEvent{6, 6, 1, false, false, 300});  // another slot
  b.add(ItemEvent{50, 50, 0, false, false, 400}); // after t
  AbilityFrame f;
  f.time_s = 10.0f;
  // The record dates from 10 s with 3.0 s of cooldown left, so the query at 11.2 s must take off
  // the 1.2 s since then. At 14 s the difference is negative and held at 0.
  f.abilities[0] = {111, 0, 2, 1, 3.0f};
  // An ability id of 0 is an empty place and gives no entry, so 222 comes second in the result.
  f.abilities[1] = {0, 2, 0, 0, 0};
  f.abilities[2] = {222, 4, 1, 0, 0.0f};
  b.add(f);
  b.add(AbilityRankEvent{3, 0, 0, 0, 1, 111}).add(AbilityRankEvent{4, 0, 0, 9, 2, 999});
  // The event with id 0 finds ability 222 through the 4 that both carry. The one with 999 and 9
  // fits no held ability, and the last event belongs to slot 1.
  b.add(AbilityRankEvent{5, 0, 0, 4, 1, 0}).add(AbilityRankEvent{6, 0, 1, 0, 1, 111});
  const ReplayTimeline t = b.build();

  const SlotDetail d = slot_detail_at(t, 0, 11.2f);
  EXPECT_EQ(d.name, "Rook");
  EXPECT_EQ(d.hero_id, 13u);
  EXPECT_EQ(d.souls, 900u);
  EXPECT_EQ(d.level, 7);
  ASSERT_EQ(d.items.size(), 2u);
  // The flag is false and the time is 1, which shows that the first purchase of item 100 is the
  // one left after the removal.
  EXPECT_EQ(d.items[0], (HeldItem{100, 1, 1, false}));
  EXPECT_EQ(d.items[1].item_id, 200u);
  ASSERT_EQ(d.abilities.size(), 2u);
  EXPECT_FLOAT_EQ(d.abilities[0].cd_remaining_s, 1.8f);
  EXPECT_EQ(d.abilities[0].rank_up_times_s, (std::vector<float>{3}));
  EXPECT_EQ(d.abilities[1].ability_id, 222u);
  EXPECT_EQ(d.abilities[1].rank_up_times_s, (std::vector<float>{5}));
  EXPECT_EQ(slot_detail_at(t, 0, 14.0f).abilities[0].cd_remaining_s, 0.0f);

  const SlotDetail far = slot_detail_at(t, 12, 11.0f);
  // Names made up for missing players count from 1, so slot 12 becomes 13.
  EXPECT_EQ(far.name, "Player 13");
  EXPECT_TRUE(far.items.empty());
  EXPECT_TRUE(far.abilities.empty());
  EXPECT_EQ(far.hero_id + far.souls, 0u);
  EXPECT_EQ(slot_detail_at(t, 5, 11.0f).name, "Player 6");
}

}  // namespace
}  // namespace vv
