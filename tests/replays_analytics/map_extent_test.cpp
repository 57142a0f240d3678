/*
 * Builds one timeline in memory and checks two spans taken from it: the game's minimap box widened
 * to hold the buildings, and the extent of the placed bodies and buildings together.
 */
#include "src/replays/analytics/map_extent.h"

#include <gtest/gtest.h>

#include <limits>

#include "tests/support/replay_testkit/replay_testkit.h"

namespace vv {
namespace {

using testkit::TimelineBuilder;

TEST(MapExtent, TheBoxWidensForBuildingsAndTheExtentHoldsEveryBody) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  TimelineObjective patron;
  patron.position = {123.5f, 0.0f, 0.0f};  // past the box, as a base can stand
  TimelineObjective lost;
  lost.position = {nan, 0.0f, 0.0f};
  UnitFrame units{0.0f, {TimelineUnit{}}};
  units.units[0].position = {-20.0f, 1.0f, 30.0f};
  TimelineBuilder b;
  b.add(patron).add(lost).add(units);
  b.frame(0.0f, 0.0f, [](TimelineFrame& f) {
    f.players[0].spawned = true;
    f.players[0].origin = {10.0f, 0.0f, -40.0f};
    f.players[1].origin = {900.0f, 0.0f, 900.0f};  // not spawned: not placed
  });

  ReplayTimeline no_box = b.build();
  EXPECT_EQ(minimap_box_with_buildings(no_box), std::nullopt);
  // The building gives the largest x, the spawned player the smallest z, and the unit gives x -20,
  // y 1 and z 30. The NaN position adds nothing.
  EXPECT_EQ(replay_units_extent(no_box), (TimelineBox{{-20.0f, 0.0f, -40.0f}, {123.5f, 1.0f, 30.0f}}));

  b.minimap_box(TimelineBox{{-78.0f, 0.0f, -78.0f}, {104.0f, 0.0f, 104.0f}});
  // The box stays flat at y 0 although a unit stands at y 1; x alone grows, from 104 to 123.5.
  EXPECT_EQ(minimap_box_with_buildings(b.build()), (TimelineBox{{-78.0f, 0.0f, -78.0f}, {123.5f, 0.0f, 104.0f}}));
  EXPECT_EQ(replay_units_extent(TimelineBuilder().build()), std::nullopt);
}

}  // namespace
}  // namespace vv
