/*
 * Checks how a moment between two recorded snapshots becomes player rows and world units. Time is
 * clamped to the match first; then the two neighbouring records are blended if they look like one
 * continuous motion, and otherwise the nearer one is taken whole. The per-slot rows of the
 * scoreboard do not blend: they use the nearest frame and fill team totals it lacks from the
 * players' own rows.
 */
#include "src/replays/analytics/player_state_at.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "src/replays/analytics/minimap_frame.h"
#include "src/replays/analytics/world_entities.h"
#include "tests/support/replay_testkit/replay_testkit.h"

namespace vv {
namespace {

const TimelineBox kRowsBox = midtown_minimap_frame().box;

using testkit::TimelineBuilder;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Sets alive together with spawned, because two rows that differ in either are not blended.
PlayerFrame spawned_at(float x, float yaw = 0.0f) {
  PlayerFrame p;
  p.spawned = p.alive = true;
  p.origin = {x, 0, 0};
  p.view_yaw_deg = yaw;
  return p;
}

// Two snapshots 0.1 s apart with slot 0 set by the callers.
ReplayTimeline two_frames(const PlayerFrame& first, const PlayerFrame& second) {
  TimelineBuilder b;
  b.duration(10.0f).player(0, 2, 13, "Rook");
  b.frame(0.0f, 0.0f).row(0, [&](PlayerFrame& p) { p = first; });
  b.frame(0.1f, 0.1f).row(0, [&](PlayerFrame& p) { p = second; });
  return b.build();
}

TEST(PlayerState, NoFramesGivesDefaultRows) {
  const ReplayTimeline t = TimelineBuilder().duration(100).player(3, 3, 7, "Wren").build();
  // Without frames the slots still get default rows, with a body height of 1.65 m rather than 0.
  const PlayerRows rows = sample_player_snapshot_at(t, 5.0f);
  for (const PlayerFrame& r : rows) {
    EXPECT_EQ(r.body_height_m, 1.65f);
    EXPECT_FALSE(r.spawned);
  }
  const SlotRows s = slot_rows_at(t, 5.0f, kRowsBox);
  ASSERT_EQ(s.rows.size(), 1u);
  EXPECT_EQ(s.rows[0].name, "Wren");
  EXPECT_EQ(s.rows[0].hero_id, 7u);
  EXPECT_EQ(s.rows[0].pos_uv, (MinimapUv{0.5f, 0.5f}));
  EXPECT_EQ(s.amber_score + s.sapphire_score + s.amber_souls + s.sapphire_souls, 0u);
  // The match time is 0 here, not the 5 s asked for, since no frame supplies one.
  EXPECT_EQ(s.match_time_s, 0.0f);
}

TEST(PlayerState, ClampAndUv) {
  const ReplayTimeline t = TimelineBuilder().duration(95.5f).build();
  struct Case {
    float t, expected;
  };
  // Non-finite times go to 0, and that includes +infinity, which does not mean the end of the
  // match. Finite ones are held within 0 .. 95.5.
  for (const Case& c : {Case{kNaN, 0}, Case{kInf, 0}, Case{-kInf, 0}, Case{-1, 0}, Case{200, 95.5f}, Case{30, 30}})
    EXPECT_EQ(clamp_query_time(t, c.t), c.expected) << c.t;
  EXPECT_EQ(clamp_query_time(TimelineBuilder().duration(kNaN).build(), 5.0f), 0.0f);
  EXPECT_EQ(minimap_uv(kRowsBox, {0, 0, 0}), (MinimapUv{0.5f, 0.5f}));
  EXPECT_EQ(minimap_uv(kRowsBox, {kNaN, 0, 1}), (MinimapUv{0.5f, 0.5f}));
  EXPECT_EQ(minimap_uv(kRowsBox, {-1000, 0, 1000}), (MinimapUv{1.0f, 1.0f}));
  // u runs along z: 5.462016 m is a hundredth of the box's side, which moves the centre's 0.5 to
  // 0.51.
  EXPECT_FLOAT_EQ(minimap_uv(kRowsBox, {0, 0, 5.462016f}).u, 0.51f);
}

TEST(PlayerState, InterpolatesAcrossYawWrapAndKeepsJumpsWhole) {
  // The short way from 170 to -170 degrees is 20 degrees through 180, so halfway is 180. Blending
  // the plain numbers would give 0 and turn the player backwards.
  const ReplayTimeline t = two_frames(spawned_at(0, 170), spawned_at(1, -170));
  const PlayerFrame mid = sample_player_snapshot_at(t, 0.05f)[0];
  EXPECT_FLOAT_EQ(mid.origin.x, 0.5f);
  EXPECT_FLOAT_EQ(mid.view_yaw_deg, 180.0f);
  EXPECT_TRUE(mid.spawned);

  // Twenty metres in 0.1 s is a jump, not a run, so no position in between is made up: 0.04 s
  // shows the first row and 0.06 s the second.
  const ReplayTimeline far = two_frames(spawned_at(0, 170), spawned_at(20, -170));
  EXPECT_EQ(sample_player_snapshot_at(far, 0.04f)[0], spawned_at(0, 170));
  EXPECT_EQ(sample_player_snapshot_at(far, 0.06f)[0], spawned_at(20, -170));

  PlayerFrame dead = spawned_at(1, 0);
  dead.alive = false;
  // A change of alive also stops the blend: at 0.06 s x is the second row's 1.0, not 0.6.
  const ReplayTimeline respawn = two_frames(spawned_at(0), dead);
  EXPECT_EQ(sample_player_snapshot_at(respawn, 0.06f)[0].origin.x, 1.0f);
  EXPECT_EQ(sample_player_snapshot_at(respawn, 0.04f)[0].origin.x, 0.0f);

  // Only one side spawned: the nearer row whole, its own spawned value included.
  const ReplayTimeline appearing = two_frames(PlayerFrame{}, spawned_at(3));
  EXPECT_FALSE(sample_player_snapshot_at(appearing, 0.04f)[0].spawned);
  EXPECT_EQ(sample_player_snapshot_at(appearing, 0.06f)[0], spawned_at(3));
  // On the last frame exactly and beyond it: the last frame unchanged.
  EXPECT_EQ(sample_player_snapshot_at(t, 0.1f)[0], spawned_at(1, -170));
  EXPECT_EQ(sample_player_snapshot_at(t, 9.0f)[0], spawned_at(1, -170));
}

TEST(PlayerState, UltimateCooldownInterpolatesOnlyWithinOneSecond) {
  struct Case {
    float lo, hi, expected;
  };
  // At 0.06 s the blend factor is 0.6. From 10.0 to 9.9 this gives 9.94; from 10.0 to 8.5 the step
  // is over one second, so the nearer 8.5 is taken. The last pair would blend to 0.02, but a
  // cooldown that has reached 0 stays 0.
  for (const Case& c : {Case{10.0f, 9.9f, 9.94f}, Case{10.0f, 8.5f, 8.5f}, Case{0.05f, 0.0f, 0.0f}}) {
    PlayerFrame a = spawned_at(0), b = spawned_at(0);
    a.ult_trained = b.ult_trained = true;
    a.ult_cd_remaining_s = c.lo;
    b.ult_cd_remaining_s = c.hi;
    EXPECT_FLOAT_EQ(sample_player_snapshot_at(two_frames(a, b), 0.06f)[0].ult_cd_remaining_s, c.expected) << c.lo;
  }
}

TEST(PlayerState, IntervalBelowTheFloorIndexesByTenMilliseconds) {
  TimelineBuilder b;
  b.intervals(0.0f, 0.2f, 0.08f).duration(1.0f);
  for (int k = 0; k < 4; ++k) b.frame(k * 0.01f, 0).row(0, [&](PlayerFrame& p) { p = spawned_at(static_cast<float>(k)); });
  // An interval of 0 cannot divide the time, so 0.01 s stands in for it: 0.025 s becomes index 2
  // and a half, midway between x 2 and x 3.
  EXPECT_FLOAT_EQ(sample_player_snapshot_at(b.build(), 0.025f)[0].origin.x, 2.5f);
}

TEST(PlayerState, SlotRowsTakeTheNearestFrameAndFallBackToKillSums) {
  TimelineBuilder b;
  b.duration(10).player(0, 2, 1, "a").player(1, 3, 2, "b").player(12, 3, 3, "far");
  b.frame(0.0f, 0.0f);
  b.frame(0.1f, 7.5f, [](TimelineFrame& f) { f.sapphire_souls = 99; });
  b.row(0, [](PlayerFrame& p) {
    p = spawned_at(0);
    p.kills = 2;
    p.souls = 300;
    p.ult_trained = true;
    p.ult_cd_remaining_s = 0.05f;
  });
  b.row(1, [](PlayerFrame& p) {
    p = spawned_at(0);
    p.kills = 5;
    p.souls = 400;
  });
  // 0.06 s is nearer to the frame at 0.1 s, so its match time of 7.5 is returned unblended.
  const SlotRows s = slot_rows_at(b.build(), 0.06f, kRowsBox);
  EXPECT_EQ(s.match_time_s, 7.5f);
  EXPECT_EQ(s.amber_score, 2u);
  EXPECT_EQ(s.sapphire_score, 5u);
  // Each total falls back on its own: amber has no souls in the frame and gets its player's 300,
  // while sapphire keeps the frame's 99 although its player holds 400.
  EXPECT_EQ(s.amber_souls, 300u);
  EXPECT_EQ(s.sapphire_souls, 99u);
  ASSERT_EQ(s.rows.size(), 3u);
  // A trained ultimate with 0.05 s left already counts as ready; slot 1 has none trained.
  EXPECT_TRUE(s.rows[0].ult_ready);
  EXPECT_FALSE(s.rows[1].ult_ready);
  // Slot 12 has no row in the frame, but a listed player still gets a line with the name, zeros
  // and the centre of the map.
  EXPECT_EQ(s.rows[2].name, "far");
  EXPECT_EQ(s.rows[2].slot, 12);
  EXPECT_EQ(s.rows[2].souls, 0u);
  EXPECT_EQ(s.rows[2].pos_uv, (MinimapUv{0.5f, 0.5f}));
}

TEST(WorldEntities, BlendsMatchedUnitsWithinTwelveMetres) {
  const auto unit = [](uint32_t id, float x, float yaw, uint16_t hp) {
    return TimelineUnit{id, 1, 0, kNoObjectiveTier, 2, {x, 0, 0}, yaw, 1.0f, hp, 100};
  };
  TimelineBuilder b;
  b.duration(10);
  b.add(UnitFrame{0.0f, {unit(1, 0, 170, 100), unit(2, 0, 0, 50), unit(3, 0, 0, 10)}});
  b.add(UnitFrame{0.2f, {unit(1, 10, -170, 90), unit(2, 20, 0, 40), unit(4, 0, 0, 5)}});
  const ReplayTimeline t = b.build();

  // Position and yaw are blended, 170 plus a quarter of 20 degrees giving 175, while hp is copied
  // from the nearer record: 100, not 97.5.
  const auto early = sample_world_entities_at(t, 0.05f);  // f = 0.25
  ASSERT_EQ(early.size(), 3u);
  EXPECT_FLOAT_EQ(early[0].position.x, 2.5f);
  EXPECT_FLOAT_EQ(early[0].yaw_deg, 175.0f);
  EXPECT_EQ(early[0].hp, 100);
  EXPECT_EQ(early[1], unit(2, 0, 0, 50));  // beyond 12 m: nearer record whole
  EXPECT_EQ(early[2].entity_index, 3u);    // unmatched, kept while f < 0.5

  const auto late = sample_world_entities_at(t, 0.15f);  // f = 0.75
  ASSERT_EQ(late.size(), 2u);                            // unit 3 gone, unit 4 (only in B) not added
  EXPECT_EQ(late[0].hp, 90);
  EXPECT_EQ(late[1], unit(2, 20, 0, 40));
  // Beyond the last frame nothing is matched against an earlier one, so unit 4 appears here.
  EXPECT_EQ(sample_world_entities_at(t, 5.0f).size(), 3u);  // past the last frame: its units

  TimelineBuilder fine;
  fine.intervals(0.1f, 0.01f, 0.08f).duration(1);
  fine.add(UnitFrame{0.0f, {unit(1, 0, 0, 1)}}).add(UnitFrame{0.05f, {unit(1, 5, 0, 2)}});
  // The result is halfway between the two records although the declared spacing is 0.01 s, by
  // which 0.025 s would lie past both.
  EXPECT_FLOAT_EQ(sample_world_entities_at(fine.build(), 0.025f)[0].position.x, 2.5f);
  EXPECT_TRUE(sample_world_entities_at(TimelineBuilder().build(), 1.0f).empty());
}

}  // namespace
}  // namespace vv
