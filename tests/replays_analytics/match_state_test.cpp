/*
 * Asks small hand-built timelines for the match state at one moment and compares the objectives,
 * camps, mid boss, minions and heroes in it. For objectives, a recorded sample decides, and the
 * destroyed time counts where no sample covers them. Waits are measured in match time, which a
 * frame can set apart from the replay time used for the query.
 */
#include "src/replays/analytics/match_state_at.h"

#include <gtest/gtest.h>

#include "src/replays/analytics/minimap_frame.h"
#include "tests/support/replay_testkit/replay_testkit.h"

namespace vv {
namespace {

const TimelineBox kStateBox = midtown_minimap_frame().box;

using testkit::TimelineBuilder;

// Places the unit at the origin, the centre of the midtown box. The hp is what tells a living mid
// boss from a dead one below.
TimelineUnit unit(uint32_t id, uint8_t kind, uint16_t hp) {
  return TimelineUnit{id, kind, 0, kNoObjectiveTier, 2, {0, 0, 0}, 0, 1, hp, 1000};
}

TEST(MatchState, ObjectivesWithoutSamplesFallAtTheirDestroyedTime) {
  TimelineBuilder b;
  b.duration(100);
  b.add(TimelineObjective{7, 4, 3, 1, {0, 0, 0}, 5000, 40.0f});
  b.add(TimelineObjective{8, 2, 2, 0, {0, 0, 0}, 3000, std::nullopt});
  const ReplayTimeline t = b.build();
  struct Case {
    float c;
    bool first_alive;
  };
  // The moment of destruction already counts as fallen: at 39.9 s the first objective has its full
  // 5000 hp, at 40.0 s it has 0. The second has no destroyed time and stands throughout.
  for (const Case& k : {Case{39.9f, true}, Case{40.0f, false}, Case{99.0f, false}}) {
    const MinimapState m = timeline_state_at(t, k.c, kStateBox);
    ASSERT_EQ(m.objectives.size(), 2u);
    EXPECT_EQ(m.objectives[0].alive, k.first_alive) << k.c;
    EXPECT_EQ(m.objectives[0].hp, k.first_alive ? 5000 : 0);
    EXPECT_EQ(m.objectives[0].max_hp, 5000);
    EXPECT_TRUE(m.objectives[1].alive);
    EXPECT_EQ(m.objectives[1].hp, 3000);
  }
  EXPECT_EQ(objective_kind_name(4), "Patron");
  EXPECT_EQ(objective_kind_name(0), "LaneGuardian");
}

TEST(MatchState, SamplesByPositionAndTheFirstFrameBeforeAll) {
  TimelineBuilder b;
  b.duration(100);
  b.add(TimelineObjective{7, 0, 3, 1, {0, 0, 0}, 5000, std::nullopt});
  b.add(TimelineObjective{8, 1, 2, 0, {0, 0, 0}, 3000, 10.0f});
  // This sample carries 9, which neither objective has, yet its 1234 hp reaches objective 0:
  // samples pair with objectives by their place in the list.
  b.add(ObjectiveFrame{5.0f, 0, {ObjectiveSample::make(9, true, 2, 1234, 5000)}});
  b.add(ObjectiveFrame{6.0f, 0, {ObjectiveSample::make(0, false, 0, 0, 5000), ObjectiveSample::make(1, true, 1, 7, 3000)}});
  const ReplayTimeline t = b.build();
  const MinimapState before = timeline_state_at(t, 1.0f, kStateBox);
  EXPECT_EQ(before.objectives[0].hp, 1234);
  EXPECT_EQ(before.objectives[0].phase, 2);
  EXPECT_TRUE(before.objectives[1].alive);  // beyond the frame's samples: standing until 10 s
  const MinimapState later = timeline_state_at(t, 20.0f, kStateBox);
  EXPECT_FALSE(later.objectives[0].alive);
  EXPECT_EQ(later.objectives[1].hp, 7);
  EXPECT_TRUE(later.objectives[1].alive);  // the sample holds even after the destroyed time
}

TEST(MatchState, CampsAndTheMidBoss) {
  TimelineBuilder b;
  b.duration(100);
  // Replay time 0 is match time 50 here, so the waits below are taken from 50: 45 - 50 is held at
  // 0 and 80 - 50 gives 30.
  b.frame(0, 50.0f);
  b.add(TimelineCamp{{1, 0, 0}, false}).add(TimelineCamp{{2, 0, 0}, true}).add(TimelineCamp{{3, 0, 0}, false});
  // Samples follow the full camp list, mid boss included: 45 belongs to camp 0, 80 to the flagged
  // camp 1, and camp 2 has none. The state's own camp list leaves the mid boss out but keeps the
  // original indices 0 and 2.
  b.add(CampFrame{0.0f, 50.0f, 2, 1, 3, {CampStateSample{false, 45.0f}, CampStateSample{false, 80.0f}}});
  const ReplayTimeline no_unit = b.build();
  const MinimapState m = timeline_state_at(no_unit, 0.0f, kStateBox);
  ASSERT_EQ(m.camps.size(), 2u);
  EXPECT_EQ(m.camps[0].camp_index, 0u);
  EXPECT_EQ(m.camps[0].respawn_in_s, 0.0f);  // respawn time passed: never negative
  EXPECT_EQ(m.camps[1].camp_index, 2u);      // beyond the samples: -1, not alive, wait 0
  EXPECT_EQ(m.camps[1].next_spawn_time_s, -1.0f);
  EXPECT_FALSE(m.camps[1].alive);
  EXPECT_EQ(m.camps[1].respawn_in_s, 0.0f);
  EXPECT_EQ(m.midboss_next_spawn_time_s, 80.0f);
  EXPECT_EQ(m.midboss_respawn_in_s, 30.0f);
  EXPECT_FALSE(m.midboss_spawned);
  EXPECT_EQ(m.midboss_kills, 2);
  EXPECT_EQ(m.amber_rejuvs, 1);
  EXPECT_EQ(m.sapphire_rejuvs, 3);

  TimelineBuilder with_unit = TimelineBuilder();
  with_unit.timeline() = no_unit;
  // The unit of kind 7 is the mid boss: its presence sets the wait to 0 although the camp frame
  // still says 80, and its 0 hp makes it dead. Of the other two, kind 1 counts as a minion and
  // kind 9 does not.
  with_unit.add(UnitFrame{0.0f, {unit(5, 7, 0), unit(6, 1, 50), unit(7, 9, 1)}});
  const MinimapState dead_boss = timeline_state_at(with_unit.build(), 0.0f, kStateBox);
  EXPECT_TRUE(dead_boss.midboss_spawned);
  EXPECT_FALSE(dead_boss.midboss_alive);
  EXPECT_EQ(dead_boss.midboss_respawn_in_s, 0.0f);
  EXPECT_EQ(dead_boss.minions_count, 1u);
  EXPECT_EQ(dead_boss.minions[0].entity_index, 6u);

  TimelineBuilder bare;
  // With nothing but this unit in the timeline, the same 0 hp no longer marks the mid boss as
  // dead.
  bare.duration(10).add(UnitFrame{0.0f, {unit(5, 7, 0)}});
  const MinimapState unflagged = timeline_state_at(bare.build(), 0.0f, kStateBox);
  EXPECT_TRUE(unflagged.midboss_spawned);
  EXPECT_TRUE(unflagged.midboss_alive);
  EXPECT_EQ(unflagged.midboss_uv, (MinimapUv{0.5f, 0.5f}));
}

TEST(MatchState, HeroesOnlyWhenSpawned) {
  TimelineBuilder b;
  b.duration(10).player(0, 2, 13, "a").player(1, 3, 6, "b").player(14, 3, 1, "c");
  b.frame(0, 0).row(1, [](PlayerFrame& p) {
    p.spawned = true;
    p.hp = 300;
  });
  // The hero id comes from the player list and the hp from the row in the frame. Slot 0 has a row
  // that never spawned, so it is left out.
  const MinimapState m = timeline_state_at(b.build(), 0.0f, kStateBox);
  ASSERT_EQ(m.heroes.size(), 1u);
  EXPECT_EQ(m.heroes[0].slot, 1);
  EXPECT_EQ(m.heroes[0].hero_id, 6u);
  EXPECT_EQ(m.heroes[0].hp, 300);
  // Without frames there is no match time to read, so the query time is reported instead.
  EXPECT_EQ(timeline_state_at(TimelineBuilder().duration(10).build(), 4.0f, kStateBox).match_time_s, 4.0f);
}

}  // namespace
}  // namespace vv
