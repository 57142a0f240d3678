// The replay the game recorded itself, as the replays view draws it: on its own map (the tutorial
// map new_player_basics), in a box that holds every unit, never on dl_midtown, its neutrals too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "src/replays/analytics/map_extent.h"
#include "src/replays/analytics/match_state_at.h"
#include "src/replays/analytics/minimap_frame.h"
#include "src/replays/parser/replay_parser.h"
#include "src/ui/replays/map_results.h"
#include "src/ui/replays/minimap/minimap_markers.h"
#include "src/ui/replays/replay_image_batch.h"
#include "tests/support/files.h"
#include "tests/support/recorded_replay.h"
#include "tests/support/replay_error_print.h"
#include "tests/ui_replays/replays_rig.h"

namespace vv {
namespace {

bool inside(MinimapUv uv) { return uv.u > 0.0f && uv.u < 1.0f && uv.v > 0.0f && uv.v < 1.0f; }

TEST(RecordedReplayView, ItIsDrawnOnItsOwnMapWithEveryUnitInsideTheBox) {
  const auto dem = testkit::recorded_replay_path(VV_SOURCE_DIR);
  NEED_RECORDED_REPLAY(dem);
  testkit::TempDir data("vv_recorded_view_");
  const ReplayResult t = parse_replay(dem, data.path(), std::nullopt, nullptr);
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->map_name, "new_player_basics");

  // A plain box (the program has no picture of the map), holding the game's box.
  const MinimapFrame frame = replay_minimap_frame(*t);
  EXPECT_FALSE(frame.picture);
  ASSERT_TRUE(t->minimap_box);
  EXPECT_LE(frame.box.min.x, t->minimap_box->min.x);
  EXPECT_LE(frame.box.min.z, t->minimap_box->min.z);
  EXPECT_GE(frame.box.max.x, t->minimap_box->max.x);
  EXPECT_GE(frame.box.max.z, t->minimap_box->max.z);

  // Every hero of every snapshot, every unit and every building falls inside it, none held at its
  // edge (on dl_midtown's span they were squeezed into the middle third) ...
  size_t placed = 0;
  for (const TimelineFrame& f : t->frames) {
    const MinimapState m = timeline_state_at(*t, f.time_s, frame.box);
    for (const MinimapHero& h : m.heroes) EXPECT_TRUE(inside(h.pos_uv)) << "hero " << int(h.slot) << " at " << f.time_s;
    for (const MinimapObjective& o : m.objectives) EXPECT_TRUE(inside(o.uv)) << "building " << o.entity_index;
    for (const MinimapMinion& u : m.minions) EXPECT_TRUE(inside(u.uv)) << "trooper " << u.entity_index;
    placed += m.heroes.size() + m.objectives.size() + m.minions.size();
  }
  EXPECT_GT(placed, 0u);
  for (const UnitFrame& f : t->unit_frames)
    for (const TimelineUnit& u : f.units) EXPECT_TRUE(inside(minimap_uv(frame.box, u.position))) << u.entity_index;

  // ... and the box is not three times wider than what the units span.
  const std::optional<TimelineBox> spread = replay_units_extent(*t);
  ASSERT_TRUE(spread);
  const float units = std::max(spread->max.x - spread->min.x, spread->max.z - spread->min.z);
  EXPECT_LT(frame.box.max.x - frame.box.min.x, 3 * units);
  EXPECT_LT(frame.box.max.z - frame.box.min.z, 3 * units);

  // The two bases mirror about game (0, 896): the amber and sapphire Patrons sit either side of it
  // on the map, at equal distances.
  const MinimapUv mirror = minimap_uv(frame.box, {896 * 0.0254f, 0, 0});
  std::vector<MinimapUv> patrons;
  for (const TimelineObjective& o : t->objectives)
    if (o.objective_tier == kObjectiveTierPatron) patrons.push_back(minimap_uv(frame.box, o.position));
  ASSERT_EQ(patrons.size(), 2u);
  EXPECT_NEAR(patrons[0].v + patrons[1].v, 2 * mirror.v, 1e-3);
  EXPECT_NEAR(patrons[0].u + patrons[1].u, 2 * mirror.u, 1e-3);

  // The dl_midtown picture is not asked for, and the 3D view bakes the replay's own map.
  const std::map<uint32_t, HeroAsset> no_heroes;
  const std::map<uint32_t, ItemAsset> no_items;
  for (const ReplayImageRequest& r : build_replay_image_batch({&*t, no_heroes, no_items, nullptr, {}}))
    EXPECT_NE(r.key, kMapMinimapTextureKey);
  test::ReplaysRig rig;
  rig.replays.view.timeline = std::make_shared<const ReplayTimeline>(*t);
  request_map_bake(rig.replays, {}, rig.sender);
  const auto sent = rig.commands_of<commands::ReplayAssetJob>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<replay_jobs::BakeMap>(sent[0].job).map, "new_player_basics");
}

// Its game rules send no camp list: its three neutral creatures (one camp) and its Sinner's
// Sacrifice are drawn on the minimap from the units themselves, each with its hover text.
TEST(RecordedReplayView, ItsNeutralsStandOnTheMinimapWithoutACampList) {
  const auto dem = testkit::recorded_replay_path(VV_SOURCE_DIR);
  NEED_RECORDED_REPLAY(dem);
  testkit::TempDir data("vv_recorded_view_");
  const ReplayResult t = parse_replay(dem, data.path(), std::nullopt, nullptr);
  ASSERT_TRUE(t) << t.error();
  ASSERT_TRUE(t->camps.empty());
  const MinimapFrame frame = replay_minimap_frame(*t);
  const MinimapState m = timeline_state_at(*t, t->match_duration_s, frame.box);
  ASSERT_EQ(m.neutrals.size(), 4u);
  const auto sacrifices = std::ranges::count_if(m.neutrals, &MinimapNeutral::sinners_sacrifice);
  EXPECT_EQ(sacrifices, 1);
  std::vector<uint16_t> health;
  for (const MinimapNeutral& n : m.neutrals) {
    EXPECT_TRUE(inside(n.uv)) << n.entity_index;
    if (!n.sinners_sacrifice) health.push_back(n.max_hp);
  }
  std::ranges::sort(health);
  EXPECT_EQ(health, (std::vector<uint16_t>{200, 500, 1760}));
  // The three creatures stand within a few metres of each other: one camp.
  for (const MinimapNeutral& a : m.neutrals)
    for (const MinimapNeutral& b : m.neutrals) {
      if (a.sinners_sacrifice || b.sinners_sacrifice) continue;
      EXPECT_LT(std::hypot((a.uv.u - b.uv.u) * (frame.box.max.x - frame.box.min.x),
                           (a.uv.v - b.uv.v) * (frame.box.max.z - frame.box.min.z)),
                12.0f);
    }

  MarkerContext ctx;
  ctx.map = {0, 0, 400, 400};
  ui::RecordingPainter painter;
  const std::vector<MarkerRegion> regions = paint_minimap_markers(painter, m, ctx);
  EXPECT_EQ(std::ranges::count(regions, std::string("mm_neutral"), &MarkerRegion::id), 4);
  EXPECT_EQ(std::ranges::count(regions, std::string("Sinner's Sacrifice — 500/500 HP"), &MarkerRegion::text), 1);
}

}  // namespace
}  // namespace vv
