// The minimap painters: lane anchors and matching, routes and splines, the camera cone, note
// pins and the two gauges, against the recording painter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "src/ui/replays/minimap/minimap_painters.h"

namespace vv {
namespace {

using ui::PaintCall;
using Kind = ui::PaintCall::Kind;

// Calls the minimap geometry and drawing helpers directly and compares their results with worked
// numbers. Objectives become lane anchors, anchors are matched into routes, and routes are drawn
// as splines; the cone, note pin, gauge, ring and schematic map are tested separately. The
// painting tests read a RecordingPainter's call list by position, so the order of drawing is part
// of what they pin down. This map rectangle is offset from the origin and 200 units on a side, so
// a uv lands at (100 + 200u, 200 + 200v) and a forgotten offset shows up as a wrong coordinate.
const ScreenRect kPaintMap{100, 200, 300, 400};  // 200 × 200
constexpr float kPi = std::numbers::pi_v<float>;

// Builds a living objective; kind is stored as objective_tier, where these tests use 0 for lane
// guardians, 1 for base guardians, 2 for walkers and 4 for a Patron. Lane 0 stands for no assigned
// lane.
MinimapObjective objective(float u, float v, uint8_t team, uint8_t kind, uint8_t lane = 0) {
  MinimapObjective o;
  o.uv = {u, v};
  o.team = team;
  o.objective_tier = kind;
  o.lane = lane;
  o.alive = true;
  return o;
}

// The pointers refer to elements of p.calls, so they dangle once the list is cleared or grows;
// finish painting before calling this. Order of recording is kept.
std::vector<const PaintCall*> calls_of(const ui::RecordingPainter& p, Kind kind) {
  std::vector<const PaintCall*> out;
  for (const PaintCall& c : p.calls)
    if (c.kind == kind) out.push_back(&c);
  return out;
}

TEST(MinimapPainters, BaseGuardiansPairWhenClose) {
  const struct {
    float second_u;
    std::vector<LaneAnchor> expected;
  } cases[] = {
      {0.33f, {{{0.315f, 0.80f}, 1}}},                      // 0.03 apart: one anchor at the midpoint
      {0.35f, {{{0.30f, 0.80f}, 1}, {{0.35f, 0.80f}, 0}}},  // 0.05 apart: both stay
  };
  for (const auto& c : cases) {
    // The right-hand guardian is listed first, so the expected order also proves the sort by u.
    // The third belongs to team 3 and must be left out when team 2 is collected.
    const std::vector<MinimapObjective> objs{objective(c.second_u, 0.80f, 2, 1, 0), objective(0.30f, 0.80f, 2, 1, 1),
                                             objective(0.9f, 0.1f, 3, 1, 1)};
    const LaneAnchors a = collect_lane_anchors(objs, 2);
    ASSERT_EQ(a.base_guardians.size(), c.expected.size()) << c.second_u;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_NEAR(a.base_guardians[i].uv[0], c.expected[i].uv[0], 1e-6) << c.second_u;
      EXPECT_NEAR(a.base_guardians[i].uv[1], c.expected[i].uv[1], 1e-6);
      EXPECT_EQ(a.base_guardians[i].lane, c.expected[i].lane);
    }
  }
}

TEST(MinimapPainters, AnchorBasesAndSorting) {
  // No Patron: the fixed bases; a Patron's place otherwise; walkers sorted by u.
  EXPECT_EQ(collect_lane_anchors({}, 2).base, (Uv{0.44f, 0.874f}));
  EXPECT_EQ(collect_lane_anchors({}, 3).base, (Uv{0.56f, 0.126f}));
  const std::vector<MinimapObjective> objs{objective(0.6f, 0.2f, 3, 4), objective(0.7f, 0.3f, 3, 2, 3),
                                           objective(0.2f, 0.3f, 3, 2, 1)};
  const LaneAnchors a = collect_lane_anchors(objs, 3);
  EXPECT_EQ(a.base, (Uv{0.6f, 0.2f}));
  ASSERT_EQ(a.walkers.size(), 2u);
  EXPECT_EQ(a.walkers[0].lane, 1);
  EXPECT_EQ(a.walkers[1].lane, 3);
}

TEST(MinimapPainters, MatchingSameLaneFirstThenNearest) {
  const std::vector<LaneAnchor> walkers{{{0.2f, 0.7f}, 1}, {{0.5f, 0.7f}, 0}, {{0.8f, 0.7f}, 3}};
  const std::vector<LaneAnchor> guardians{{{0.45f, 0.6f}, 3}, {{0.55f, 0.6f}, 2}, {{0.9f, 0.6f}, 5}};
  // Results are indexed by walker. The lane 3 pair is about 0.36 apart, so the 0.25 limit does not
  // apply to a lane match. The first walker is about 0.27 from the nearest guardian, too far even
  // if that one were free, and stays empty.
  const auto m = match_lane_anchors(walkers, guardians);
  ASSERT_EQ(m.size(), 3u);
  // Lane 3 takes its own guardian although another is nearer; lane 1 has none within 0.25
  // left but the lane-0 walker takes the nearest free one in the second pass.
  EXPECT_EQ(m[2], (Uv{0.45f, 0.6f}));
  EXPECT_FALSE(m[0]);
  EXPECT_EQ(m[1], (Uv{0.55f, 0.6f}));
}

TEST(MinimapPainters, CatmullRomThroughItsPoints) {
  const std::vector<ui::Point2> two{{0, 0}, {60, 30}};
  const auto curve = catmull_rom_points(two);
  // Six steps per segment plus the starting point: one segment gives 7 points, three give 19. A
  // single point comes back alone.
  ASSERT_EQ(curve.size(), 7u);
  EXPECT_EQ(curve.front(), two.front());
  EXPECT_EQ(curve.back(), two.back());
  EXPECT_NEAR(curve[3][0], 30.0f, 1e-4);  // halfway on a straight segment
  EXPECT_EQ(catmull_rom_points({{0, 0}, {1, 1}, {2, 0}, {3, 1}}).size(), 19u);
  EXPECT_EQ(catmull_rom_points({{5, 5}}).size(), 1u);
}

TEST(MinimapPainters, RoutesFixedOrFromObjectives) {
  // No walkers, or unequal walker counts: the fixed three routes per team.
  for (const auto& objs : {std::vector<MinimapObjective>{},
                           std::vector<MinimapObjective>{objective(0.2f, 0.7f, 2, 2, 1)}}) {
    // With one Amber walker against none for Sapphire, lanes cannot be paired, so the second input
    // must give the same routes as the empty one.
    const LaneRoutes r = lane_routes(objs);
    ASSERT_EQ(r.amber.size(), 3u);
    ASSERT_EQ(r.sapphire.size(), 3u);
    EXPECT_EQ(r.amber[1].back(), (Uv{0.5f, 0.5f}));
    EXPECT_EQ(r.sapphire[0].front(), (Uv{0.56f, 0.126f}));
  }
  // Three walkers per team; lane 1 has lane guardians on both sides, lane 2 only on Amber's.
  std::vector<MinimapObjective> objs;
  for (uint8_t lane = 1; lane <= 3; ++lane) {
    const float u = 0.25f * lane;
    objs.push_back(objective(u, 0.75f, 2, 2, lane));
    objs.push_back(objective(u + 0.02f, 0.25f, 3, 2, lane));
  }
  objs.push_back(objective(0.20f, 0.6f, 2, 0, 1));
  objs.push_back(objective(0.30f, 0.4f, 3, 0, 1));
  objs.push_back(objective(0.55f, 0.6f, 2, 0, 2));
  objs.push_back(objective(0.40f, 0.85f, 2, 1, 2));
  const LaneRoutes r = lane_routes(objs);
  ASSERT_EQ(r.amber.size(), 3u);
  ASSERT_EQ(r.sapphire.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(r.amber[i].back()[1], 0.5f);
    // Both halves of a lane must end on the same point at v = 0.5, or the drawn lane would have a
    // gap in the middle.
    EXPECT_EQ(r.amber[i].back(), r.sapphire[i].back());
  }
  EXPECT_NEAR(r.amber[0].back()[0], 0.25f, 1e-6);          // halfway between 0.20 and 0.30
  EXPECT_NEAR(r.amber[1].back()[0], (0.55f + 0.52f) / 2, 1e-6);  // Sapphire's walker stands in
  // Amber lane 2: base, its base guardian, walker, lane guardian, end.
  ASSERT_EQ(r.amber[1].size(), 5u);
  EXPECT_EQ(r.amber[1][1], (Uv{0.40f, 0.85f}));
  EXPECT_EQ(r.sapphire[2].size(), 3u);  // base, walker, end
}

TEST(MinimapPainters, SplinesDrawUnderlayThenLine) {
  ui::RecordingPainter p;
  paint_lane_splines(p, kPaintMap, 2.0f, 2, {{{0.0f, 0.0f}, {1.0f, 1.0f}}, {{0.5f, 0.5f}}});
  ASSERT_EQ(p.calls.size(), 2u);  // the one-point route draws nothing
  EXPECT_EQ(p.calls[0].color, (ui::Rgba{0x0A, 0x0C, 0x10, 0x9B}));
  EXPECT_FLOAT_EQ(p.calls[0].width, 5.4f);
  EXPECT_EQ(p.calls[1].color, ui::premul(0xC3, 0x8F, 0x2F, 0xD6));
  // The dark underlay is 2.3 wider than the line, so it shows as a 1.15 border on both sides.
  EXPECT_FLOAT_EQ(p.calls[1].width, 3.1f);
  EXPECT_EQ(p.calls[1].points.size(), 7u);
  EXPECT_EQ(p.calls[1].points.back(), (ui::Point2{300, 400}));
  p.calls.clear();
  paint_lane_splines(p, kPaintMap, 0.0f, 3, {{{0.0f, 0.0f}, {1.0f, 1.0f}}});
  EXPECT_TRUE(p.calls.empty());
}

TEST(MinimapPainters, CameraCone) {
  ui::RecordingPainter p;
  CameraMarker m;
  m.uv = {0.5f, 0.5f};
  m.direction = {0.0f, -1.0f};
  m.half_angle = 0.5f;
  m.free_camera = true;
  paint_camera_cone(p, kPaintMap, m, 1.0f);
  const auto poly = calls_of(p, Kind::PolygonFilled);
  ASSERT_EQ(poly.size(), 1u);
  // The apex at the camera comes first, then seven rim points; indices 1 and 7 are the rim's ends,
  // where the two edge lines must finish.
  ASSERT_EQ(poly[0]->points.size(), 8u);
  EXPECT_EQ(poly[0]->points[0], (ui::Point2{200, 300}));
  // The middle rim point lies 28 points straight up.
  EXPECT_NEAR(poly[0]->points[4][0], 200.0f, 1e-3);
  EXPECT_NEAR(poly[0]->points[4][1], 272.0f, 1e-3);
  const auto lines = calls_of(p, Kind::Line);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]->points[1], poly[0]->points[1]);
  EXPECT_EQ(lines[1]->points[1], poly[0]->points[7]);
  EXPECT_EQ(p.calls.back().color, ui::kGold);
  EXPECT_FLOAT_EQ(p.calls.back().width, 2.2f);
}

TEST(MinimapPainters, NotePinLabelAndBox) {
  EXPECT_EQ(note_pin_label(std::string(22, 'a')), std::string(22, 'a'));
  // The ellipsis replaces the last two of 23 characters, so the label stays 22 characters long.
  EXPECT_EQ(note_pin_label(std::string(23, 'a')), std::string(21, 'a') + "…");

  TextNoteAnnotation note;
  note.text = "push mid";
  note.color_rgba = {10, 200, 30, 40};
  note.screen_pos = {1.0f, 0.5f};  // the right edge
  ui::RecordingPainter p;
  paint_note_pin(p, kPaintMap, note, true);
  ASSERT_EQ(p.calls.size(), 5u);
  // The note's own alpha of 40 is ignored, so a faint colour still gives a visible pin.
  EXPECT_EQ(p.calls[0].color, (ui::Rgba{10, 200, 30, 255}));  // opaque
  EXPECT_FLOAT_EQ(p.calls[0].width, 4.5f);
  // Text 8 × 4.75 = 38 wide at 9.5 points: box 48 × 14.5, kept 3 points inside the right edge.
  const PaintCall& box = p.calls[2];
  EXPECT_FLOAT_EQ(box.points[1][0], 297.0f);
  EXPECT_FLOAT_EQ(box.points[0][0], 249.0f);
  EXPECT_FLOAT_EQ(box.points[0][1], 300.0f - 7.25f);
  EXPECT_EQ(p.calls[4].text, "push mid");
  EXPECT_FLOAT_EQ(p.calls[4].width, 9.5f);
  // The text starts 5 right of the box's left edge (249 + 5) and 2.5 below its top (292.75 + 2.5),
  // so it moves with the box when that is pushed inwards.
  EXPECT_EQ(p.calls[4].points[0], (ui::Point2{254.0f, 295.25f}));
}

TEST(MinimapPainters, DiamondGaugeFill) {
  const struct {
    float f;
    bool filled;
    float clip_top;
  } cases[] = {{0.01f, false, 0}, {0.5f, true, 50.0f}, {1.0f, true, 40.0f}};
  for (const auto& c : cases) {
    ui::RecordingPainter p;
    // The diamond spans y 40 to 60 and fills from the bottom: the clip's top is 60 − 20f, so 0.5
    // gives 50 and 1 gives 40. The clip's lower edge lies 1 past the bottom tip. At 0.01 no clip
    // is pushed and one polygon remains.
    paint_diamond_gauge(p, {50, 50}, 10, c.f, {1, 2, 3}, {4, 5, 6}, 1.4f);
    const auto clips = calls_of(p, Kind::PushClip);
    ASSERT_EQ(clips.size(), c.filled ? 1u : 0u) << c.f;
    EXPECT_EQ(calls_of(p, Kind::PolygonFilled).size(), c.filled ? 2u : 1u);
    if (c.filled) {
      EXPECT_FLOAT_EQ(clips[0]->points[0][1], c.clip_top);
      EXPECT_FLOAT_EQ(clips[0]->points[1][1], 61.0f);
    }
    // The outline comes last so that the fill cannot cover it.
    EXPECT_EQ(p.calls.back().kind, Kind::Path);
    EXPECT_EQ(p.calls.back().color, (ui::Rgba{14, 16, 20}));
  }
}

TEST(MinimapPainters, RingSector) {
  ui::RecordingPainter p;
  // Equal start and end angles enclose nothing, so even the requested outline is skipped.
  paint_ring_sector(p, {0, 0}, 5, 10, 1.0f, 1.0f, {1, 2, 3}, true, {{9, 9, 9}, 1.0f});
  EXPECT_TRUE(p.calls.empty());

  paint_ring_sector(p, {0, 0}, 5, 10, 0.0f, kPi, {0, 0, 0, 0}, true, {{9, 9, 9}, 1.2f});
  ASSERT_EQ(p.calls.size(), 1u);  // a transparent fill: the outline only
  EXPECT_EQ(p.calls[0].kind, Kind::Path);
  // 21 points along each of the two arcs, joined into one closed path.
  EXPECT_EQ(p.calls[0].points.size(), 42u);
  EXPECT_TRUE(p.calls[0].closed);

  p.calls.clear();
  paint_ring_sector(p, {0, 0}, 5, 10, 0.0f, 0.5f * kPi, {1, 2, 3}, false, {});
  ASSERT_EQ(p.calls.size(), 1u);
  const PaintCall& mesh = p.calls[0];
  EXPECT_EQ(mesh.points.size(), 42u);
  // 20 steps of two triangles each, 40 × 3 indices. Inner and outer points alternate, so the last
  // outer point is vertex 41, also the highest index allowed.
  EXPECT_EQ(mesh.indices.size(), 120u);
  EXPECT_NEAR(mesh.points[41][0], 0.0f, 1e-4);  // outer_20 a quarter turn on: straight down
  EXPECT_NEAR(mesh.points[41][1], 10.0f, 1e-4);
  EXPECT_EQ(*std::ranges::max_element(mesh.indices), 41);
}

TEST(MinimapPainters, SchematicMap) {
  ui::RecordingPainter p;
  paint_schematic_map(p, kPaintMap);
  ASSERT_FALSE(p.calls.empty());
  EXPECT_EQ(p.calls[0].color, (ui::Rgba{0x16, 0x1A, 0x22}));
  EXPECT_EQ(calls_of(p, Kind::Line).size(), 14u);
  EXPECT_EQ(calls_of(p, Kind::Rect).size(), 12u);
  const auto discs = calls_of(p, Kind::CircleFilled);
  ASSERT_EQ(discs.size(), 2u);
  // The fixed Sapphire base (0.56, 0.126) on this map: 100 + 112 = 212 and 200 + 25.2 = 225.2.
  EXPECT_NEAR(discs[0]->points[0][0], 212.0f, 1e-3);  // Sapphire first
  EXPECT_NEAR(discs[0]->points[0][1], 225.2f, 1e-3);
  EXPECT_FLOAT_EQ(discs[1]->width, 17.0f);
}

}  // namespace
}  // namespace vv
