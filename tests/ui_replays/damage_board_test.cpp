// The damage board, the dropdown's geometry and buttons, and the progression chart.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <imgui.h>
#include <imgui_internal.h>

#include "src/replays/analytics/minimap_frame.h"
#include "src/ui/components/widget_math.h"
#include "src/ui/replays/hud/ability_bar.h"
#include "src/ui/replays/hud/breakdown_dropdown.h"
#include "src/ui/replays/hud/damage_board.h"
#include "src/ui/replays/hud/damage_pillars.h"
#include "src/ui/replays/hud/progression_chart.h"
#include "src/ui/replays/hud/replay_hud.h"
#include "tests/ui_replays/view_fixtures.h"
#include "tests/support/imgui/headless_imgui.h"

namespace vv::ui::hud {
namespace {

// Checks the damage views of the HUD from the data up. One fixture timeline feeds the per-slot
// damage sums, while sizes, labels, geometry and chart layouts are tested as plain functions of
// numbers and rows. The header and whole-HUD tests need a headless ImGui context, since they
// measure buttons or draw windows. The last test carries one view state through several frames,
// first with the dropdown and board pinned, then with both released and the pointer on the ability
// bar, so its steps depend on their order.
const TimelineBox kBoardBox = midtown_minimap_frame().box;

using test::hit;

// Slot 0 dies at 4 s and is back (alive) from 6 s; the others live throughout.
ReplayTimeline board_timeline() {
  testkit::TimelineBuilder b = test::six_player_match(10);
  // The range is half-open: a frame at 4 s is already dead, one at 6 s is alive again, so slot 0's
  // new life starts at 6 s.
  for (TimelineFrame& f : b.timeline().frames)
    if (f.time_s >= 4 && f.time_s < 6) f.players[0].alive = false;
  KillEvent death;
  death.time_s = 4.0f;
  death.killer_slot = 1;
  death.victim_slot = 0;
  b.add(death);
  b.add(hit(2, 0, 1, 100));        // before the death: not in slot 0's current life
  b.add(hit(3, 1, 0, 50));
  b.add(hit(7, 0, 1, 30, 9, 2));
  b.add(hit(7.5f, 0, 1, 20, 9, 1));  // same ability, other type: its own entry
  // This record and the next three must add nothing. Counting the 999 would lift slot 0 from 150
  // to 1149, and the two non-hero hits would give slot 2 a total of 80 instead of 0.
  b.add(hit(8, 0, 0, 999));          // self-damage
  b.add(hit(8, 2, 1, 40, 0, 1, 1));  // by a non-hero
  b.add(hit(8, 2, 1, 40, 0, 1, 0, 3));  // to a non-hero
  b.add(hit(8, 12, 1, 40));          // slot 12
  b.add(hit(9, 3, 2, 60, 5, 3));
  return b.build();
}

TEST(DamageBoard, Aggregation) {
  const ReplayTimeline t = board_timeline();
  const auto full = board_damage(t, {DamageWindowMode::MatchSoFar, 0}, 10);
  // Slot 0 sums 100 + 30 + 20 from its hits at 2, 7 and 7.5 s.
  EXPECT_EQ(full[0].total, 150u);
  EXPECT_EQ(full[1].total, 50u);
  EXPECT_EQ(full[2].total, 0u);
  EXPECT_EQ(full[3].total, 60u);
  // Sources are keyed by ability and damage type together and run from most damage to least, so
  // ability 9 fills two rows: 30 of type 2, then 20 of type 1.
  ASSERT_EQ(full[0].sources.size(), 3u);
  EXPECT_EQ(full[0].sources[0], (DamageSourceRow{0, 100, 1, 1}));
  EXPECT_EQ(full[0].sources[1], (DamageSourceRow{9, 30, 1, 2}));
  EXPECT_EQ(full[0].sources[2], (DamageSourceRow{9, 20, 1, 1}));

  // Current life: slot 0 counts only since its respawn, slot 1 keeps its own start.
  const auto life = board_damage(t, {DamageWindowMode::ThisLife, 0}, 10);
  // Only the 30 and 20 dealt after 6 s remain; the 100 at 2 s belongs to the life that ended at 4
  // s.
  EXPECT_EQ(life[0].total, 50u);
  EXPECT_EQ(life[1].total, 50u);
  // The window runs from 10 - 2.5 = 7.5 s, which leaves out the 30 dealt at 7 s.
  const auto last = board_damage(t, {DamageWindowMode::LastSeconds, 2.5f}, 10);
  EXPECT_EQ(last[0].total, 20u);  // the record at the window's start counts
  EXPECT_EQ(last[3].total, 60u);
  // A window length that is not a number selects nothing, so even the recent 60 of slot 3 is
  // dropped.
  EXPECT_EQ(board_damage(t, {DamageWindowMode::LastSeconds, std::numeric_limits<float>::quiet_NaN()}, 10)[3].total, 0u);

  const SlotRows rows = slot_rows_at(t, 10, kBoardBox);
  std::vector<SlotRow> amber, sapphire;
  for (const SlotRow& r : rows.rows) (r.team == 2 ? amber : sapphire).push_back(r);
  // Amber has slot 0's 150, Sapphire the 50 of slot 1 plus the 60 of slot 3.
  EXPECT_EQ(board_totals(full, amber, sapphire), (BoardTotals{150, 110, 150}));
  // At 1 s nobody has dealt damage yet. The teams read 0, but the peak stays at 1 rather than
  // falling to 0.
  const auto early = board_damage(t, {DamageWindowMode::MatchSoFar, 0}, 1);
  EXPECT_EQ(board_totals(early, amber, sapphire), (BoardTotals{0, 0, 1}));  // "Peak 1"
}

// A broadcast begins minutes into its match: its players' first rows hold the damage the game had
// counted by then. The full match counts it, as one source of its own; the other windows do not.
TEST(DamageBoard, ABroadcastsFullMatchCountsFromTheMatchStart) {
  ReplayTimeline t = board_timeline();
  // Raising the counter in every frame moves only its starting value. The growth between frames is
  // unchanged, so the 187 can come from nowhere but the first row: 150 + 187 = 337.
  for (TimelineFrame& f : t.frames) f.players[0].hero_damage += 187;
  const auto full = board_damage(t, {DamageWindowMode::MatchSoFar, 0}, 10);
  EXPECT_EQ(full[0].total, 337u);
  ASSERT_EQ(full[0].sources.size(), 4u);
  // The earlier damage is listed with ability 0 and a hit count of 0, because no record stands
  // behind it. Its own damage type keeps it apart from the 100 that also has ability 0.
  EXPECT_EQ(full[0].sources[0], (DamageSourceRow{0, 187, 0, kDamageTypeBeforeRecording}));
  EXPECT_EQ(damage_kind_name(kDamageTypeBeforeRecording), "Before the recording");
  EXPECT_EQ(full[1].total, 50u);  // nothing dealt before the recording
  EXPECT_EQ(board_damage(t, {DamageWindowMode::ThisLife, 0}, 10)[0].total, 50u);
  EXPECT_EQ(board_damage(t, {DamageWindowMode::LastSeconds, 2.5f}, 10)[0].total, 20u);
}

TEST(DamageBoard, Sizes) {
  // Twelve columns have 13 gaps around them: 980 - 108 - 65 leaves 807, or 67.25 for a column. The
  // smaller board below has 6 + 1 columns and 8 gaps of 3, which gives 504 / 7 = 72.
  const BoardSizes s = board_sizes(1000, 600, 6, 6);
  EXPECT_FLOAT_EQ(s.content_w, 980);
  EXPECT_FLOAT_EQ(s.legend_w, 108);
  EXPECT_FLOAT_EQ(s.gap, 5);
  EXPECT_FLOAT_EQ(s.column_w, (980 - 108 - 13 * 5) / 12.0f);
  EXPECT_FLOAT_EQ(s.list_h, 548);
  // An empty Sapphire team still holds one column.
  EXPECT_FLOAT_EQ(board_sizes(600, 400, 6, 0).column_w, (580.0f - 52 - 8 * 3) / 7);
  // Width decides here: 239 is refused although it is the taller area, and 240 is accepted at a
  // height of only 176.
  EXPECT_FALSE(board_area({0, 0, 239, 200}));
  EXPECT_TRUE(board_area({0, 0, 240, 176}));
}

TEST(BreakdownDropdown, Geometry) {
  const DropdownGeometry a = dropdown_geometry({0, 0, 300, 600}, 70, 100, 130);
  // The width is the area's 300 less a margin of 8 on both sides, and the panel starts 1 below the
  // bar's bottom at 70.
  EXPECT_FLOAT_EQ(a.width, 284);
  EXPECT_FLOAT_EQ(a.y, 71);
  EXPECT_TRUE(a.bridge);
  const DropdownGeometry b = dropdown_geometry({0, 0, 150, 600}, 70, 100, 130);
  // The width does not shrink below 180, even though the panel then ends at 188 in an area 150
  // wide.
  EXPECT_FLOAT_EQ(b.width, 180);
  EXPECT_FLOAT_EQ(b.x, 8);
  const DropdownGeometry c = dropdown_geometry({0, 0, 800, 170}, 70, 100, 130);
  // The limit is the area's height less the bar's bottom and a margin of 4: 170 - 70 - 4 = 96. An
  // area 100 high would leave 26, so the floor of 48 applies.
  EXPECT_FLOAT_EQ(c.height_limit, 96);
  EXPECT_TRUE(c.compact);
  EXPECT_FLOAT_EQ(c.margin, 4);
  EXPECT_FLOAT_EQ(dropdown_geometry({0, 0, 800, 100}, 70, 100, 130).height_limit, 48);
  // These three cases pin both thresholds: a height under 260 or a limit H under 220 makes the
  // panel compact, and exactly 260 with 220 does not.
  EXPECT_TRUE(dropdown_geometry({0, 0, 800, 259}, 25, 0, 10).compact);    // height 259, H 230
  EXPECT_TRUE(dropdown_geometry({0, 0, 800, 400}, 177, 0, 10).compact);   // H 219
  EXPECT_FALSE(dropdown_geometry({0, 0, 800, 260}, 36, 0, 10).compact);   // H 220
  // A card at the right edge: the panel's right edge stays 8 inside.
  const DropdownGeometry right = dropdown_geometry({0, 0, 800, 600}, 70, 770, 795);
  EXPECT_FLOAT_EQ(right.x + right.width, 792);
  // No room below the bar: no bridge.
  EXPECT_FALSE(dropdown_geometry({0, 0, 800, 100}, 90, 100, 130).bridge);
}

TEST(BreakdownDropdown, LabelsWindowsAndChips) {
  std::vector<SlotRow> rows(4);
  const uint8_t teams[] = {2, 3, 2, 3};
  for (uint8_t i = 0; i < 4; ++i) rows[i].slot = i, rows[i].team = teams[i];
  // The number is the row's place within its own team, not the slot: slot 3 is the second row of
  // team 3, hence "Shift+2". A slot without a row gets an empty label.
  EXPECT_EQ(hotkey_label(rows, 0), "1");
  EXPECT_EQ(hotkey_label(rows, 3), "Shift+2");
  EXPECT_EQ(hotkey_label(rows, 9), "");
  EXPECT_EQ(dropdown_subtitle("Lady Geist", 7, "Shift+2", false), "Lady Geist \u00b7 Lv 7 \u00b7 [Shift+2]");
  // The narrow form cuts the hero to 8 characters, the ellipsis included, and an empty hotkey
  // drops the bracketed part with its separator.
  EXPECT_EQ(dropdown_subtitle("Lady Geist", 7, "", true), "Lady Ge\u2026 \u00b7 Lv 7");

  DamageWindowChoice w{DamageWindowMode::LastSeconds, 60};
  w = window_options()[3].value;  // "5m" after "60s"
  size_t selected = 0;
  // Adding up the matches shows that exactly one option is highlighted, so two windows of seconds
  // are told apart by their length and not just by their mode.
  for (const WindowOption& o : window_options()) selected += window_selected(w, o.value);
  EXPECT_EQ(selected, 1u);
  EXPECT_TRUE(window_selected(w, window_options()[3].value));

  DamageWindow t;
  t.souls = 1234567;
  t.kills = 3, t.deaths = 1, t.assists = 7;
  const std::vector<StatChip> chips = stat_chips(t);
  ASSERT_EQ(chips.size(), 6u);
  EXPECT_EQ(chips[0].value, "3/1/7");
  EXPECT_EQ(chips[1].value, "1,234,567");
  EXPECT_EQ(format_thousands(999), "999");
  EXPECT_EQ(format_thousands(0), "0");
}

// The header: the player's name cut to 9 or 14 characters, the subtitle with the row's hotkey,
// a stranger's slot as "Player" of Amber; the three buttons run right to left from the edge
// without touching, the direction button naming the side shown.
TEST(BreakdownDropdown, Header) {
  test::HeadlessImGui imgui(800, 600);
  // ImGui can measure text only once a frame has begun, because that sets the current font.
  ImGui::NewFrame();
  std::vector<SlotRow> rows(2);
  rows[0].slot = 0, rows[0].team = 2, rows[0].name = "Someone Very Long Indeed";
  rows[1].slot = 1, rows[1].team = 3, rows[1].name = "Bo";
  for (bool narrow : {false, true}) {
    SCOPED_TRACE(narrow);
    const DropdownHeader h = dropdown_header(rows, 0, 12, "Haze", false, true, narrow);
    EXPECT_EQ(h.name, narrow ? "Someone \u2026" : "Someone Very \u2026");
    EXPECT_EQ(h.subtitle, dropdown_subtitle("Haze", 12, "1", narrow));
    EXPECT_TRUE(h.direction.label.starts_with(narrow ? "OUT " : "OUTGOING "));
    const std::array<float, 3> lefts = header_button_lefts(h, 500);
    // The order matches the indices of lefts. Each button must end at or before the left edge of
    // the previous one, starting from the header's edge at 500.
    const DropdownButton* order[3] = {&h.close, &h.pin, &h.direction};
    float right = 500;
    for (size_t i = 0; i < 3; ++i) {
      const float w = styled_button_size(order[i]->label.c_str(), order[i]->style).x;
      EXPECT_GE(w, order[i]->style.min_size.x) << i;
      EXPECT_LE(lefts[i] + w, right) << i;
      right = lefts[i];
    }
  }
  const DropdownHeader incoming = dropdown_header(rows, 1, 3, "Vindicta", true, false, false);
  EXPECT_EQ(incoming.name, "Bo");
  EXPECT_EQ(incoming.team, 3);
  EXPECT_TRUE(incoming.direction.label.starts_with("INCOMING "));
  // The two headers differ only in the fifth argument, the pinned state, so the pin's text colour
  // must come from it. The sixth argument picks the direction.
  EXPECT_NE(incoming.pin.style.text, dropdown_header(rows, 1, 3, "Vindicta", false, false, false).pin.style.text);
  const DropdownHeader stranger = dropdown_header(rows, 7, 1, "Player", false, true, false);
  EXPECT_EQ(stranger.name, "Player");
  EXPECT_EQ(stranger.team, 2);
  ImGui::EndFrame();
}

DamageSeriesPoint point(float clock, uint32_t hero_damage) {
  DamageSeriesPoint p;
  // Both clocks get the same value, so a chart's positions and its time labels agree.
  p.time_s = clock;
  p.match_time_s = clock;
  p.values.hero_damage = hero_damage;
  return p;
}

TEST(ProgressionChart, Layouts) {
  const ScreenRect r{0, 0, 212, 66};
  const ChartLayout empty = chart_layout(r, {}, 0);
  ASSERT_EQ(empty.texts.size(), 1u);
  EXPECT_EQ(empty.texts[0].text, "Collecting progression samples\u2026");

  const ChartLayout one = chart_layout(r, {point(30, 1234)}, 0);
  ASSERT_TRUE(one.dot);
  // A single sample has no time span to scale by, so it sits in the middle of the width, 212 / 2.
  EXPECT_FLOAT_EQ((*one.dot)[0], 106);
  EXPECT_EQ(one.texts[0].text, "1,234 @ 0:30");
  EXPECT_TRUE(one.line.empty());

  const ChartLayout zero = chart_layout(r, {point(-3.2f, 0), point(10, 0), point(20, 0)}, 0);
  // With all values 0 the peak is still 1, which puts the line on the bottom instead of dividing
  // by zero.
  EXPECT_EQ(zero.texts[0].text, "Peak 1");
  EXPECT_EQ(zero.texts[1].text, "0");
  // Negative clocks round down, not toward zero: -3.2 s becomes -4 s.
  EXPECT_EQ(zero.texts[2].text, "-0:04");
  for (const Point2& p : zero.line) EXPECT_FLOAT_EQ(p[1], 54);  // the bottom line
  // Three points make two segments, with one fill under each.
  EXPECT_EQ(zero.fills.size(), 2u);

  const ChartLayout same = chart_layout(r, {point(5, 10), point(5, 20)}, 0);
  ASSERT_EQ(same.line.size(), 2u);
  // Two samples at the same time still span the plot, from 6 inside the left edge to 6 inside the
  // right: 212 - 6 = 206.
  EXPECT_FLOAT_EQ(same.line[0][0], 6);
  EXPECT_FLOAT_EQ(same.line[1][0], 206);

  // Series 1 plots souls in its colour; out-of-range series read as 0.
  DamageSeriesPoint s = point(1, 5);
  s.values.souls = 900;
  EXPECT_EQ(series_value(s, 1), 900u);
  EXPECT_EQ(series_value(s, 9), 5u);
  // Insets of 6 on both sides use up a width of 12, so no plot is left.
  EXPECT_FALSE(chart_layout({0, 0, 12, 66}, {point(1, 1)}, 0).plot);
}

TEST(ReplayHud, HeadlessFrameWithTheDropdownAndTheBoard) {
  test::HeadlessImGui context(1480, 880);
  testkit::TimelineBuilder b = test::six_player_match(10);
  for (TimelineFrame& f : b.timeline().frames)
    for (PlayerFrame& r : f.players) r.hp = 300, r.max_hp = 500;
  for (uint8_t k : {1, 2, 3, 11}) b.add(hit(3, 0, 1, 40u * k, k, k));
  b.add(ItemEvent{1.0f, 1.0f, 0, false, true, 9});
  ReplayViewState v = test::view_of(b.build());
  v.current_time_s = 5;
  v.breakdown_slot = 0;
  v.breakdown_pinned = true;
  v.scoreboard_pinned = true;
  const TextureStore textures{{"hero_10", platform::TextureHandle{3, 4, 4}}};
  // Flipping the direction on a live view draws both lists and the switch back within one ImGui
  // context.
  for (bool outgoing : {true, false, true}) {
    v.breakdown_outgoing = outgoing;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1480, 880));
    ImGui::Begin("##viewport", nullptr, ImGuiWindowFlags_NoDecoration);
    RecordingPainter painter;
    replay_hud(painter, {0, 0, 1200, 800}, v, *v.timeline, {}, {}, nullptr, textures);
    ImGui::End();
    ImGui::Render();
    EXPECT_FALSE(painter.calls.empty());
  }
  // Drawing must leave a pinned choice in place.
  EXPECT_EQ(v.breakdown_slot, 0);

  // The pointer on the first ability slot shows its tooltip.
  v.breakdown_slot.reset();
  v.breakdown_pinned = v.scoreboard_pinned = false;
  // The time has to equal the view's current time, since the card's layout, and with it the bar's,
  // is built from this detail.
  const SlotDetail d = slot_detail_at(*v.timeline, 0, 5);
  const ScreenRect r{0, 0, 1200, 800};
  const float lim = hud_right_limit(r, v.show_minimap, false);
  const PlayerCardLayout card = player_card_layout(r, lim, v.show_minimap, d, "Birch");
  const AbilityBarPlacement bar = ability_bar_placement(card.card, 70, lim, v.show_minimap, r);
  // The four slots and three gaps are centred in the bar, and half a slot more reaches the first
  // one's middle. With a bar at 0 of width 200, slots of 40 and gaps of 4, the row is 172 wide,
  // starts at 14 and gives 34.
  const float cx = bar.x + bar.width / 2 - (4 * bar.slot + 3 * bar.gap) / 2 + bar.slot / 2;
  const float cy = bar.y + (bar.height < 60 ? 4 : 6) + bar.slot / 2;
  bool tooltip = false;
  // ImGui finds the hovered window from the windows of earlier frames, so one frame is not enough.
  // The flag is overwritten on each pass and only the last one counts.
  for (int i = 0; i < 3; ++i) {
    ImGui::GetIO().AddMousePosEvent(cx, cy);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1480, 880));
    ImGui::Begin("##viewport", nullptr, ImGuiWindowFlags_NoDecoration);
    RecordingPainter painter;
    replay_hud(painter, r, v, *v.timeline, {}, {}, nullptr, textures);
    ImGui::End();
    // A window that is no longer drawn can still be found by name, so Active is needed to tell
    // that the tooltip was submitted in this frame.
    tooltip = ImGui::FindWindowByName("##Tooltip_00") && ImGui::FindWindowByName("##Tooltip_00")->Active;
    ImGui::Render();
  }
  EXPECT_TRUE(tooltip);
}

}  // namespace
}  // namespace vv::ui::hud
