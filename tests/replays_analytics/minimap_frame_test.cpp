#include "src/replays/analytics/minimap_frame.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/replay_testkit/replay_testkit.h"

namespace vv {
namespace {

using testkit::TimelineBuilder;

// A timeline on `map` with a building at `building` and a hero at `hero` (timeline frame).
ReplayTimeline on_map(const char* map, TimelineVec3 building, TimelineVec3 hero) {
  TimelineObjective o;
  o.position = building;
  TimelineBuilder b;
  b.map(map).add(o).frame(0.0f, 0.0f, [&](TimelineFrame& f) {
    f.players[0].spawned = true;
    f.players[0].origin = hero;
  });
  return b.build();
}

// dl_midtown keeps its picture's bounds whatever the recording sends; any other map gets a plain
// square that holds the game's box, every building and every body, with a margin, never
// dl_midtown's span.
TEST(MinimapFrame, EachMapHasItsOwnBox) {
  const float h = kMidtownMinimapHalfSide;
  const TimelineBox midtown{{-h, 0, -h}, {h, 0, h}};
  ReplayTimeline mid = on_map("dl_midtown", {300, 0, 0}, {0, 0, 0});
  mid.minimap_box = TimelineBox{{-10, 0, -10}, {10, 0, 10}};
  EXPECT_EQ(replay_minimap_frame(mid), (MinimapFrame{midtown, true}));

  // The tutorial map's box (-3072 .. 4096 in.) and its sapphire Patron past it, at 4864 in.
  const float in = 0.0254f;
  ReplayTimeline tutorial = on_map("new_player_basics", {4864 * in, 0, 0}, {0, 0, 10});
  tutorial.minimap_box = TimelineBox{{-3072 * in, 0, -3072 * in}, {4096 * in, 0, 4096 * in}};
  const MinimapFrame f = replay_minimap_frame(tutorial);
  EXPECT_FALSE(f.picture);
  const float side = (4864 + 3072) * in * (1 + 2 * kPlainMinimapMargin);
  EXPECT_NEAR(f.box.max.x - f.box.min.x, side, 1e-3);
  EXPECT_NEAR(f.box.max.z - f.box.min.z, side, 1e-3) << "square";
  EXPECT_NEAR((f.box.min.x + f.box.max.x) / 2, (4864 - 3072) * in / 2, 1e-3);
  EXPECT_NEAR((f.box.min.z + f.box.max.z) / 2, (4096 - 3072) * in / 2, 1e-3);
  for (const TimelineVec3 p : {TimelineVec3{4864 * in, 0, 0}, TimelineVec3{-3072 * in, 0, 4096 * in}}) {
    const MinimapUv uv = minimap_uv(f.box, p);
    EXPECT_GT(uv.u, 0.0f);
    EXPECT_LT(uv.u, 1.0f);
    EXPECT_GT(uv.v, 0.0f) << "the Patron is inside, not held at the edge";
    EXPECT_LT(uv.v, 1.0f);
  }

  // Without the game's box: what the replay's bodies and buildings span; with nothing: a plain
  // box of dl_midtown's size; one body alone: the smallest side.
  const MinimapFrame units = replay_minimap_frame(on_map("street_test", {20, 0, 40}, {-20, 0, 0}));
  EXPECT_NEAR(units.box.max.z - units.box.min.z, 40 * (1 + 2 * kPlainMinimapMargin), 1e-3);
  EXPECT_NEAR(units.box.min.x + units.box.max.x, 0, 1e-3);
  EXPECT_EQ(replay_minimap_frame(TimelineBuilder().map("street_test").build()), (MinimapFrame{midtown, false}));
  const MinimapFrame one = replay_minimap_frame(on_map("street_test", {5, 0, 5}, {5, 0, 5}));
  EXPECT_NEAR(one.box.max.x - one.box.min.x, kPlainMinimapMinSide, 1e-3);
}

TEST(MinimapFrame, UvAndGroundAreEachOthersInverse) {
  const TimelineBox box{{-10, 0, 20}, {30, 0, 60}};
  EXPECT_EQ(minimap_uv(box, {30, 0, 20}), (MinimapUv{0.0f, 0.0f}));  // the largest x at the top
  EXPECT_EQ(minimap_uv(box, {-10, 0, 60}), (MinimapUv{1.0f, 1.0f}));
  EXPECT_EQ(minimap_uv(box, {-500, 0, 500}), (MinimapUv{1.0f, 1.0f}));  // held at the edge
  EXPECT_EQ(minimap_uv(box, {NAN, 0, 0}), (MinimapUv{0.5f, 0.5f}));
  const MinimapUv uv = minimap_uv(box, {5, 0, 47});
  const auto ground = minimap_ground(box, uv);
  EXPECT_NEAR(ground[0], 5, 1e-4);
  EXPECT_NEAR(ground[1], 47, 1e-4);
}

}  // namespace
}  // namespace vv
