// The side panel: tab strip and Drawings tab rules, previews and view labels, the Stats chart,
// the damage pieces, and one headless frame of each tab.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <limits>

#include "src/replays/annotations/annotations_file.h"
#include "src/replays/annotations/editing.h"
#include "src/ui/replays/annotations_panel/damage_bars.h"
#include "src/ui/replays/annotations_panel/damage_panel.h"
#include "src/ui/replays/annotations_panel/panel.h"
#include "src/ui/replays/model/timeline_model.h"
#include "src/ui/replays/annotations_panel/previews.h"
#include "src/ui/replays/viewport_overlay/overlay_rules.h"
#include "tests/ui_replays/view_fixtures.h"
#include "tests/support/files.h"
#include "tests/support/imgui/headless_imgui.h"

namespace vv {
namespace {

// Checks the side panel in two layers. Most cases call the panel's rule functions directly with
// hand-worked numbers: close and jump requests change a ReplayViewState, while damage hits put on
// a built timeline are binned into a chart, whose points then feed hover, cards and hero rows. The
// last two cases run the whole panel through draw_panel inside a headless ImGui context and look
// at the actions it returns and the notes left in the view. Saving shows up as an entry in a
// ReplayActions list, so an empty list means that nothing was asked to be written.
const MinimapFrame kMidtownFrame = midtown_minimap_frame();

// The fractions in the eye position matter to the label cases: 12.4 reads as 12m and -140.6 as
// -141m, so rounding can be told from cutting off. The label takes the first and third coordinates
// and leaves out the height, 3.0.
const CameraBookmark kFree{CameraMode::FreeCam, 2, {12.4f, 3.0f, -140.6f}, 30.0f, -10.0f};

using test::hit;

TEST(AnnotationsPanel, TabAndTimeTexts) {
  EXPECT_EQ(drawings_tab_label(0), "Drawings");
  EXPECT_EQ(drawings_tab_label(5), "Drawings (5)");
  struct Case {
    float t;
    const char* text;
  };
  // Seconds are cut, not rounded: 65.9 gives 1:05. Minutes do not roll over into hours, and
  // negative or NaN times read 0:00. The huge time stops at 4294967295 seconds, the largest 32-bit
  // unsigned value: 71582788 * 60 + 15.
  for (const Case c : {Case{125.7f, "2:05"}, Case{65.9f, "1:05"}, Case{3600.0f, "60:00"}, Case{0.0f, "0:00"},
                       Case{-3.0f, "0:00"}, Case{std::numeric_limits<float>::quiet_NaN(), "0:00"},
                       Case{1e12f, "71582788:15"}})
    EXPECT_EQ(annotation_time_text(c.t), c.text) << c.t;
}

TEST(AnnotationsPanel, CurrentRows) {
  TextNoteAnnotation n;
  n.time_s = 10;
  n.duration_s = 8;
  DrawingAnnotation d;
  d.time_s = 10;
  d.duration_s = 8;
  // Starting at 10 and lasting 8 seconds, a row is current from 10 to 18 with both ends included.
  for (const float t : {10.0f, 14.0f, 18.0f}) {
    EXPECT_TRUE(note_row_current(n, t)) << t;
    EXPECT_TRUE(drawing_row_current(d, t, true)) << t;
    EXPECT_FALSE(drawing_row_current(d, t, false)) << "hidden drawings are never current";
  }
  for (const float t : {9.99f, 18.01f}) {
    EXPECT_FALSE(note_row_current(n, t)) << t;
    EXPECT_FALSE(drawing_row_current(d, t, true)) << t;
  }
  // The show-for time is held between 1.5 and 30 seconds.
  EXPECT_EQ(clamp_show_for(0.5f), 1.5f);
  EXPECT_EQ(clamp_show_for(45.0f), 30.0f);
  EXPECT_EQ(clamp_show_for(6.0f), 6.0f);
  // NaN needs its own handling: each ordering comparison with it is false, so std::clamp would
  // hand it straight back.
  EXPECT_EQ(clamp_show_for(std::numeric_limits<float>::quiet_NaN()), 1.5f);
}

TEST(AnnotationsPanel, ClosingHeroTabs) {
  struct Case {
    const char* name;
    std::vector<uint8_t> tabs;
    // side_tab is 0 for Drawings, 1 for Stats and 2 for a hero tab; the slot says which hero is
    // shown and carries meaning only with 2.
    uint8_t side_tab, slot, close;
    std::vector<uint8_t> tabs_after;
    uint8_t side_tab_after, slot_after;
  };
  // Closing the shown hero falls back to the last tab still open, so {3, 5, 7} without 5 shows 7.
  // With no tab left, side_tab goes to 1 and the slot keeps its old value. Closing a tab that is
  // not shown leaves both fields alone.
  const Case cases[] = {
      {"active middle tab: the last one shows", {3, 5, 7}, 2, 5, 5, {3, 7}, 2, 7},
      {"active last tab", {3, 5, 7}, 2, 7, 7, {3, 5}, 2, 5},
      {"only tab, active: Stats", {4}, 2, 4, 4, {}, 1, 4},
      {"inactive tab keeps the active one", {3, 5, 7}, 2, 3, 7, {3, 5}, 2, 3},
      {"while Drawings shows", {3, 5}, 0, 0, 5, {3}, 0, 0},
      {"every occurrence goes", {5, 3, 5}, 2, 3, 5, {3}, 2, 3},
  };
  for (const Case& c : cases) {
    ReplayViewState v;
    v.hero_tabs = c.tabs;
    v.side_tab = c.side_tab;
    v.side_tab_slot = c.slot;
    apply_close_request(v, c.close);
    EXPECT_EQ(v.hero_tabs, c.tabs_after) << c.name;
    EXPECT_EQ(v.side_tab, c.side_tab_after) << c.name;
    EXPECT_EQ(v.side_tab_slot, c.slot_after) << c.name;
  }
}

// A request carries a camera jump, the id of a note to remove, the id of a drawing to remove, and
// a flag. The match is 2000 seconds long, which is the upper limit for jumps.
TEST(AnnotationsPanel, RequestsApplyInOrder) {
  ReplayViewState v = test::view_of(test::six_player_match(2000).build());
  v.annotations.match_key = "k";
  add_text_note(v.annotations, 125.7f, {0.5f, 0.5f}, {1, 2, 3, 255}, "push", {}, AnnotationSurface::Viewport);
  add_drawing_stroke(v.annotations, 30, DrawingStroke{{{0, 0}, {1, 1}}, {}, 3}, {}, AnnotationSurface::Viewport);
  // The ids are copied as strings because the removals below empty the lists they come from;
  // references into those lists would dangle.
  const std::string note_id = v.annotations.notes[0].id, drawing_id = v.annotations.drawings[0].id;

  struct Case {
    float jump;
    float time_after;
  };
  // Jump times are held inside the match: 5000 lands on 2000 and -3 on 0.
  for (const Case c : {Case{125.7f, 125.7f}, Case{5000, 2000}, Case{-3, 0}}) {
    ReplayActions actions;
    apply_annotation_requests(v, {AnnotationJump{c.jump, kFree}, {}, {}, false}, actions);
    EXPECT_EQ(v.current_time_s, c.time_after) << c.jump;
    EXPECT_TRUE(actions.empty()) << "a jump saves nothing";
  }
  // The bookmark's slot 2 becomes both the followed and the selected slot, even though the camera
  // itself is free.
  EXPECT_TRUE(v.free_cam);
  EXPECT_EQ(v.followed_slot, 2);
  EXPECT_EQ(v.selected_slot, 2);
  EXPECT_EQ(v.free_eye, kFree.free_eye);

  ReplayActions actions;
  // Ids that match nothing must not cause a save, so removal has to report whether it found
  // something.
  apply_annotation_requests(v, {std::nullopt, "missing", "missing", false}, actions);
  EXPECT_TRUE(actions.empty()) << "nothing removed, nothing saved";
  // Two removals and the raised flag arrive together and must still end in a single
  // SaveAnnotations.
  apply_annotation_requests(v, {std::nullopt, note_id, drawing_id, true}, actions);
  EXPECT_TRUE(v.annotations.notes.empty());
  EXPECT_TRUE(v.annotations.drawings.empty());
  ASSERT_EQ(actions.size(), 1u) << "one save for everything";
  EXPECT_TRUE(std::holds_alternative<library_actions::SaveAnnotations>(actions[0]));

  // A default view has no timeline, so there is no match length to hold the jump time against.
  ReplayViewState closed;
  closed.current_time_s = 7;
  apply_annotation_requests(closed, {AnnotationJump{100, kFree}, {}, {}, false}, actions);
  EXPECT_EQ(closed.current_time_s, 7) << "no replay open: the camera only";
  EXPECT_TRUE(closed.free_cam);
}

// Slot 3 plays hero 13, the one hero in the asset map; slot 4 plays hero 14, which is missing from
// it.
TEST(AnnotationPreview, ViewLabels) {
  const std::vector<ReplayPlayer> players = test::six_player_match(1).build().players;
  const std::map<uint32_t, HeroAsset> heroes{{13, HeroAsset{13, "Haze"}}};
  const CameraBookmark follow{CameraMode::FollowThirdPerson, 3, {}, 0, 0};
  EXPECT_EQ(annotation_view_label(AnnotationSurface::Minimap, {{0.25f, 0.75f}}, follow, players, heroes, nullptr, kMidtownFrame.box),
            "Minimap (-137m, -137m)");
  // With no points there is no position to print, so the label names only the surface.
  EXPECT_EQ(annotation_view_label(AnnotationSurface::Minimap, {}, follow, players, heroes, nullptr, kMidtownFrame.box), "Minimap overlay");
  EXPECT_EQ(annotation_view_label(AnnotationSurface::Viewport, {{0.5f, 0.5f}}, kFree, players, heroes, nullptr, kMidtownFrame.box),
            "Free Cam (12m, -141m)");
  EXPECT_EQ(annotation_view_label(AnnotationSurface::Viewport, {}, follow, players, heroes, nullptr, kMidtownFrame.box), "3rd POV \u00b7 Haze");
  // A hero the lists do not name reads as on the minimap, not by its player's name.
  EXPECT_EQ(annotation_view_label(AnnotationSurface::Viewport, {}, {CameraMode::FollowThirdPerson, 4, {}, 0, 0}, players,
                                  heroes, nullptr, kMidtownFrame.box),
            "3rd POV \u00b7 Hero 14");
  // Halves go to the even neighbour; a small negative keeps its sign.
  EXPECT_EQ(annotation_view_label(AnnotationSurface::Viewport, {}, {CameraMode::FreeCam, 0, {2.5f, 0, -0.3f}, 0, 0},
                                  players, heroes, nullptr, kMidtownFrame.box),
            "Free Cam (2m, -0m)");

  DrawingAnnotation d;
  d.surface = AnnotationSurface::Viewport;
  d.camera = kFree;
  d.strokes = {DrawingStroke{{{0, 0}, {1, 1}}, {}, 3}, DrawingStroke{{{0, 0}, {1, 1}}, {}, 3}};
  // The stroke count follows the view label and drops its plural ending at one.
  EXPECT_EQ(drawing_view_line(d, players, heroes, nullptr, kMidtownFrame.box), "Free Cam (12m, -141m) \u00b7 2 strokes");
  d.strokes.pop_back();
  EXPECT_EQ(drawing_view_line(d, players, heroes, nullptr, kMidtownFrame.box), "Free Cam (12m, -141m) \u00b7 1 stroke");
}

TEST(AnnotationPreview, ZoomWindowAndMarker) {
  struct Case {
    const char* name;
    std::vector<std::array<float, 2>> points;
    PreviewWindow window;
  };
  // A window is its width, then its left and top start. Two points at u 0.3 and 0.5 centre on 0.4,
  // so a 0.42 window starts at 0.4 - 0.21 = 0.19. For u 0.98 the start would be 0.77 and is pulled
  // back to 1 - 0.42 = 0.58, which keeps the window on the map. The point (-2, 3) is first clamped
  // to (0, 1).
  const Case cases[] = {
      {"small span: the 0.42 minimum", {{0.3f, 0.5f}, {0.5f, 0.6f}}, {0.42f, 0.19f, 0.34f}},
      {"an edge point is shifted inside", {{0.98f, 0.5f}}, {0.42f, 0.58f, 0.29f}},
      {"a wide span shows the whole map", {{0.1f, 0.5f}, {0.7f, 0.5f}}, {1.0f, 0.0f, 0.0f}},
      {"no points: the whole map", {}, {1.0f, 0.0f, 0.0f}},
      {"outside points are clamped", {{-2.0f, 3.0f}}, {0.42f, 0.0f, 0.58f}},
  };
  for (const Case& c : cases) {
    const PreviewWindow w = preview_window(c.points);
    EXPECT_NEAR(w.w, c.window.w, 1e-5f) << c.name;
    EXPECT_NEAR(w.u_start, c.window.u_start, 1e-5f) << c.name;
    EXPECT_NEAR(w.v_start, c.window.v_start, 1e-5f) << c.name;
  }

  MinimapState state;
  state.heroes.push_back(MinimapHero{{0.25f, 0.75f}, 10, 100, 100, 3, 2, true});
  // A following camera has no eye of its own here, so the marker takes the position of the hero
  // whose slot matches the bookmark, slot 3.
  const auto follow = preview_camera_marker({CameraMode::FollowThirdPerson, 3, {}, 0, 0}, state, kMidtownFrame.box);
  ASSERT_TRUE(follow);
  EXPECT_EQ(follow->uv, (std::array<float, 2>{0.25f, 0.75f}));
  EXPECT_FALSE(follow->free_camera);
  EXPECT_NEAR(follow->direction[0], -1.0f, 1e-6f) << "yaw 0 heads to -u";
  EXPECT_FALSE(preview_camera_marker({CameraMode::FollowThirdPerson, 7, {}, 0, 0}, state, kMidtownFrame.box)) << "no such hero";
  // A NaN eye falls back to the middle of the map, so no NaN reaches the drawing coordinates. Yaw
  // 90 points to -v.
  const auto nan_eye = preview_camera_marker(
      {CameraMode::FreeCam, 0, {std::numeric_limits<float>::quiet_NaN(), 0, 0}, 90, 0}, state, kMidtownFrame.box);
  ASSERT_TRUE(nan_eye);
  EXPECT_EQ(nan_eye->uv, (std::array<float, 2>{0.5f, 0.5f}));
  EXPECT_TRUE(nan_eye->free_camera);
  EXPECT_NEAR(nan_eye->direction[1], -1.0f, 1e-6f);
  // An eye far off the map sticks to the edge. World x runs against u, so -1000 gives u 1, while z
  // runs along v.
  const auto far = preview_camera_marker({CameraMode::FreeCam, 0, {-1000, 0, 1000}, 0, 0}, state, kMidtownFrame.box);
  EXPECT_EQ(far->uv, (std::array<float, 2>{1.0f, 1.0f}));

  // Map square: wider than tall → the height; the window fills it.
  const PreviewGeometry g = preview_geometry(ScreenRect{0, 0, 300, 108}, PreviewWindow{0.42f, 0.19f, 0.34f});
  // The square is 108 points on a side and centred in 300: (300 - 108) / 2 = 96.
  EXPECT_FLOAT_EQ(g.square.min_x, 96.0f);
  EXPECT_FLOAT_EQ(g.square.width(), 108.0f);
  // scale is the drawn size of the whole map. The 0.42 window fills 108 points, so scale is about
  // 257.1 and the map starts left of the square, at about 47.1. The next line checks the window's
  // bottom edge, v 0.76, the same way.
  EXPECT_NEAR(g.map.min_x + 0.19f * g.scale, g.square.min_x, 1e-3f);
  EXPECT_NEAR(g.map.min_y + (0.34f + 0.42f) * g.scale, g.square.max_y, 1e-3f);
  // About 257.1 / 260 = 0.99 here, inside the limits of 0.45 and 1.25.
  EXPECT_FLOAT_EQ(g.marker_scale, std::min(std::max(g.scale / 260.0f, 0.45f), 1.25f));
}

TEST(DamagePanel, StatsBinning) {
  testkit::TimelineBuilder b = test::six_player_match(700);
  // The arguments are time, attacker's slot, victim's slot and damage; totals are credited to the
  // attacker.
  b.add(hit(7.8f, 0, 1, 70));
  b.add(hit(20.0f, 0, 0, 500));                            // self-damage
  b.add(hit(30.0f, 1, 2, 40, 0, 1, 1, kDamageKindHero));   // a trooper's
  b.add(hit(31.0f, 1, 2, 40, 0, 1, kDamageKindHero, 3));   // to a building
  b.add(hit(550.0f, 2, 1, 1234567));
  b.add(hit(601.0f, 3, 0, 9));                             // after the window's end
  const ReplayTimeline t = b.build();

  // With no damage the axis still reaches 100, so scaling a point by y_max never divides by zero.
  const StatsChart at_zero = build_stats_chart(t, 0.0f, {});
  EXPECT_EQ(at_zero.y_max, 100u);
  for (const auto& series : at_zero.series) {
    // One more point than there are bins, because the line has a point at both ends of the window.
    ASSERT_EQ(series.size(), kStatsBins + 1);
    for (const StatsPoint& p : series) EXPECT_EQ(p.damage, 0u);
  }
  EXPECT_EQ(stats_axis_label(0.0f, 100), "0");
  EXPECT_EQ(stats_axis_label(0.5f, 100), "50");
  EXPECT_EQ(stats_axis_label(1.0f, 100), "100");

  const StatsChart early = build_stats_chart(t, 9.0f, {});
  EXPECT_EQ(early.totals[0], 70u);
  EXPECT_EQ(early.series[0][0], (StatsPoint{0.0f, 0}));
  // The points are running totals, so the last one equals the attacker's total for the window.
  EXPECT_EQ(early.series[0].back().damage, 70u);

  // The window runs from 600 - 60 = 540 to 600; the hit at 550 falls inside and the one at 601
  // outside.
  const StatsChart last60 = build_stats_chart(t, 600.0f, {DamageWindowMode::LastSeconds, 60.0f});
  EXPECT_EQ(last60.start, 540.0f);
  EXPECT_EQ(last60.end, 600.0f);
  EXPECT_EQ(last60.totals[0], 0u) << "self-damage and earlier damage left out";
  EXPECT_EQ(last60.totals[1], 0u) << "non-hero damage left out";
  EXPECT_EQ(last60.totals[2], 1234567u);
  EXPECT_EQ(last60.totals[3], 0u);
  EXPECT_EQ(last60.y_max, 1234567u);
  // Half of 1234567 is 617283.5, written in thousands with one decimal. There is no unit for
  // millions, so the top label reads 1234.6k.
  EXPECT_EQ(stats_axis_label(0.5f, last60.y_max), "617.3k");
  EXPECT_EQ(stats_axis_label(1.0f, last60.y_max), "1234.6k");
  EXPECT_EQ(replay_clock_text(t, last60.start), "9:00");
  // 30 - 60 would be negative, so the window starts at the beginning of the match.
  EXPECT_EQ(build_stats_chart(t, 30.0f, {DamageWindowMode::LastSeconds, 60.0f}).start, 0.0f);

  // A window of length 0: everything in the last bin.
  const StatsChart flat = build_stats_chart(t, 7.8f, {DamageWindowMode::LastSeconds, 0.0f});
  // Start and end are both 7.8 and the hit at exactly 7.8 still counts, so both ends are included.
  // No bin can be found by dividing by this span.
  EXPECT_EQ(flat.span, 0.0f);
  EXPECT_EQ(flat.series[0][kStatsBins - 1].damage, 0u);
  EXPECT_EQ(flat.series[0][kStatsBins].damage, 70u);

  // Players without damage get a row too. Rows go from most to least damage, so slot 2 leads and
  // the five zero totals follow in slot order.
  const auto rows = stats_hero_rows_of(last60, t.players, {}, nullptr);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0].slot, 2);
  EXPECT_EQ(rows[0].name, "Hero 12") << "named as on the minimap, not by its player";
  EXPECT_EQ(rows[1].slot, 0) << "ties by slot";
}

TEST(DamagePanel, HoverAndWindowSelector) {
  testkit::TimelineBuilder b = test::six_player_match(700);
  b.add(hit(550.0f, 2, 1, 1234567));
  const ReplayTimeline t = b.build();
  const StatsChart c = build_stats_chart(t, 600.0f, {DamageWindowMode::LastSeconds, 60.0f});
  const PlotRect plot = stats_plot_rect(0, 0, 300, 186);
  // The last point is at the window's end and equals y_max, which puts it in the plot's top right
  // corner.
  const auto end = stats_plot_point(plot, c, c.series[2].back());
  EXPECT_FLOAT_EQ(end[0], plot.right);
  EXPECT_FLOAT_EQ(end[1], plot.top);
  // One point left and two down is about 2.2 points away, inside the hover reach of 10.
  const auto hover = stats_hover(c, plot, t.players, {end[0] - 1.0f, end[1] + 2.0f});
  ASSERT_TRUE(hover);
  EXPECT_EQ(*hover, (StatsHover{2, kStatsBins}));
  const auto card = stats_hover_card(c, *hover, "Cedar of the long name", t);
  // The name keeps its first twelve characters before the ellipsis.
  EXPECT_EQ(card[0], "Cedar of the\u2026 \u00b7 1,234,567");
  EXPECT_EQ(card[1], "@ 10:00 \u00b7 Click for breakdown");
  // A point index beyond the series must not be read from it; the card uses the slot's total
  // instead.
  EXPECT_EQ(stats_hover_card(c, StatsHover{2, 99}, "Cedar", t)[0], "Cedar \u00b7 1,234,567") << "past the series: the total";
  EXPECT_FALSE(stats_hover(c, plot, t.players, {end[0], end[1] + 30.0f})) << "farther than 10";
  EXPECT_FALSE(stats_hover(c, plot, t.players, {-20.0f, 50.0f})) << "outside the grown plot";

  // Up to 65 seconds picks the first option, and 66 the second. ThisLife has no option of its own
  // and shows as the third, so turning it into an option and back gives MatchSoFar.
  EXPECT_EQ(damage_window_option({DamageWindowMode::LastSeconds, 60}), 0);
  EXPECT_EQ(damage_window_option({DamageWindowMode::LastSeconds, 65}), 0);
  EXPECT_EQ(damage_window_option({DamageWindowMode::LastSeconds, 66}), 1);
  EXPECT_EQ(damage_window_option({DamageWindowMode::MatchSoFar, 0}), 2);
  EXPECT_EQ(damage_window_option({DamageWindowMode::ThisLife, 0}), 2);
  EXPECT_EQ(damage_window_of_option(1), (DamageWindowChoice{DamageWindowMode::LastSeconds, 180}));
  EXPECT_EQ(damage_window_of_option(2), (DamageWindowChoice{DamageWindowMode::MatchSoFar, 0}));
}

TEST(DamageBars, ShareBarsAndTexts) {
  EXPECT_FALSE(stats_share_bar(0, 200, 26, 0, 0));
  EXPECT_FALSE(stats_share_bar(0, 200, 26, 50, 0)) << "largest 0: no bar";
  EXPECT_FALSE(stats_share_bar(0, 200, 26, 0, 100));
  // The bar is inset by one point on each side and ends one point above the bottom, 26, with a
  // height of 2.
  EXPECT_EQ(stats_share_bar(0, 200, 26, 100, 100), (ShareBarRect{1, 23, 199, 25})) << "full width minus 2";
  EXPECT_EQ(stats_share_bar(0, 200, 26, 1, 1000000), (ShareBarRect{1, 23, 4, 25})) << "tiny shares get 3 points";
  EXPECT_EQ(stats_share_bar(0, 200, 26, 500, 100), (ShareBarRect{1, 23, 199, 25})) << "capped at 1";
  EXPECT_EQ(hero_damage_text(1234567), "1,234,567 hero dmg");
  EXPECT_EQ(hero_damage_text(0), "0 hero dmg");
  EXPECT_EQ(team_name(2), "Amber");
  EXPECT_EQ(team_name(3), "Sapphire");
  EXPECT_EQ(team_colour(3), (ui::Rgba{76, 154, 255}));
  EXPECT_EQ(truncate_with_ellipsis("Twenty chars long!!!", 16), "Twenty chars lon\u2026");
  // The palette wraps round, so slots beyond its end still get a colour.
  EXPECT_EQ(slot_palette(13), slot_palette(1));
  EXPECT_EQ(slot_palette(1), (ui::Rgba{232, 114, 58}));
}

// Draws one complete ImGui frame and returns what the panel asked for. It needs a live
// HeadlessImGui context and a view with a timeline, which is dereferenced. The window is pinned to
// the origin at 325 by 800, so pointer positions are also positions in the panel.
ReplayActions draw_panel(ReplayViewState& view) {
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(325, 800));
  ImGui::Begin("##side", nullptr, ImGuiWindowFlags_NoDecoration);
  ReplayActions actions;
  ui::damage_panel(view, *view.timeline, {}, {}, {}, nullptr, {}, actions);
  ImGui::End();
  ImGui::Render();
  return actions;
}

TEST(DamagePanel, EachTabDrawsAFrame) {
  test::HeadlessImGui context(1480, 880);
  testkit::TimelineBuilder b = test::six_player_match(30);
  b.add(hit(7.8f, 0, 1, 70));
  ReplayViewState v = test::view_of(b.build());
  v.current_time_s = 9.0f;
  v.hero_tabs = {0, 3};
  EXPECT_TRUE(draw_panel(v).empty()) << "empty Drawings tab";
  add_text_note(v.annotations, 5, {0.5f, 0.5f}, {72, 224, 255, 255}, "Push mid", {}, AnnotationSurface::Viewport);
  add_drawing_stroke(v.annotations, 8, DrawingStroke{{{0.2f, 0.2f}, {0.6f, 0.4f}}, {255, 209, 71, 255}, 5}, kFree,
                     AnnotationSurface::Minimap);
  add_text_note(v.annotations, 8, {0.3f, 0.6f}, {72, 224, 255, 255}, "Map", {}, AnnotationSurface::Minimap);
  // ImGui lays some things out from sizes measured in the frame before, so a second frame covers
  // the settled layout as well.
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(draw_panel(v).empty());
  v.side_tab = 1;
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(draw_panel(v).empty());
  v.side_tab = 2;
  v.side_tab_slot = 0;
  // Slot 0 dealt the timeline's one hit; slot 3, shown next, dealt nothing.
  EXPECT_TRUE(draw_panel(v).empty()) << "hero tab with sources";
  v.side_tab_slot = 3;
  EXPECT_TRUE(draw_panel(v).empty()) << "hero tab without damage";
  EXPECT_EQ(v.annotations.notes.size(), 2u);
}

// Text typed into a note's field, characters above U+FFFF included, reaches the note and its
// annotations file unchanged.
TEST(DamagePanel, TypedNoteTextKeepsEveryCharacter) {
  test::HeadlessImGui context(1480, 880);
  ReplayViewState v = test::view_of(test::six_player_match(30).build());
  v.annotations.match_key = "m1";
  add_text_note(v.annotations, 5, {0.5f, 0.5f}, {72, 224, 255, 255}, "Push mid", {}, AnnotationSurface::Viewport);
  draw_panel(v);
  // The note's text field is where the pointer shows the text cursor.
  std::optional<ImVec2> field;
  // Hovering is worked out while a frame is drawn, so each pointer position needs its own
  // draw_panel before the cursor is read.
  for (float y = 0; y < 800 && !field; y += 4) {
    test::set_pointer(ImVec2(200, y), false);
    draw_panel(v);
    if (ImGui::GetMouseCursor() == ImGuiMouseCursor_TextInput) field = ImVec2(200, y);
  }
  ASSERT_TRUE(field) << "no text field in the Drawings tab";
  // Press and release go into separate frames, so that ImGui sees a click.
  for (bool down : {true, false}) {
    test::set_pointer(*field, down);
    draw_panel(v);
  }
  // Characters sent while no field has the focus would be lost, so the focus is confirmed before
  // typing.
  ASSERT_TRUE(ImGui::GetIO().WantTextInput);
  // The click left the caret somewhere inside the text; End moves it behind "Push mid" so the
  // typing is appended.
  ImGui::GetIO().AddKeyEvent(ImGuiKey_End, true);
  draw_panel(v);
  ImGui::GetIO().AddKeyEvent(ImGuiKey_End, false);
  ImGui::GetIO().AddInputCharactersUTF8(" now \xF0\x9F\x94\xA5 \xE7\xBE\x8E\xE5\x84\xAA");
  // ImGui may spread queued key and text events over several frames, hence more than one.
  for (int i = 0; i < 2; ++i) draw_panel(v);
  const std::string typed = "Push mid now \xF0\x9F\x94\xA5 \xE7\xBE\x8E\xE5\x84\xAA";  // "... 🔥 美優"
  ASSERT_EQ(v.annotations.notes.size(), 1u);
  EXPECT_EQ(v.annotations.notes[0].text, typed);

  testkit::TempDir dir;
  // The file is named after match_key, which is why "m1" finds it again below.
  ASSERT_TRUE(save_replay_annotations(dir.path(), v.annotations));
  const auto back = load_replay_annotations_file(annotations_file_path(dir.path(), "m1"));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->notes.size(), 1u);
  EXPECT_EQ(back->notes[0].text, typed);
}

}  // namespace
}  // namespace vv
