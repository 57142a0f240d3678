// The damage dropdown's layout: the bridge cut to the clip rect, the body's parts in each size,
// the player's hero, and the window's height with an empty and an overlong breakdown list.
#include <gtest/gtest.h>

#include <imgui.h>

#include "src/ui/replays/hud/breakdown_dropdown.h"
#include "tests/support/imgui/headless_imgui.h"
#include "tests/ui_replays/view_fixtures.h"

namespace vv::ui::hud {
namespace {

using test::hit;

std::vector<SlotRow> two_rows() {
  std::vector<SlotRow> rows(2);
  rows[0].slot = 0, rows[0].team = 2, rows[0].hero_id = 10, rows[0].name = "Birch";
  rows[1].slot = 1, rows[1].team = 3, rows[1].hero_id = 11, rows[1].name = "Ash";
  return rows;
}

TEST(BreakdownDropdownLayout, BridgeCutToTheClipRect) {
  const ReplayViewState v = test::view_of(test::six_player_match(10).build());
  struct Case {
    const char* what;
    ScreenRect avail;
    float bar_bottom;
    ScreenRect clip;
    std::optional<ScreenRect> button;
  };
  // With room below the bar the panel starts 1 under it and the bridge runs {4, 69, 296, 72}.
  const Case cases[] = {
      {"whole", {0, 0, 300, 600}, 70, {0, 0, 300, 600}, ScreenRect{4, 69, 296, 72}},
      {"cut", {0, 0, 300, 600}, 70, {10, 0, 200, 70.5f}, ScreenRect{10, 69, 200, 70.5f}},
      {"clipped away", {0, 0, 300, 600}, 70, {0, 80, 300, 600}, std::nullopt},
      {"only a line left", {0, 0, 300, 600}, 70, {0, 0, 300, 69}, std::nullopt},
      {"no room below the bar", {0, 0, 800, 100}, 90, {0, 0, 800, 100}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DropdownLayout l = dropdown_layout(c.avail, c.bar_bottom, 100, 130, c.clip, 0, v, *v.timeline, two_rows(), {}, nullptr);
    ASSERT_EQ(l.bridge_button.has_value(), c.button.has_value());
    if (!c.button) continue;
    EXPECT_FLOAT_EQ(l.bridge_button->min_x, c.button->min_x);
    EXPECT_FLOAT_EQ(l.bridge_button->min_y, c.button->min_y);
    EXPECT_FLOAT_EQ(l.bridge_button->max_x, c.button->max_x);
    EXPECT_FLOAT_EQ(l.bridge_button->max_y, c.button->max_y);
  }
}

// A compact dropdown scrolls its window selector and statistics strip with the chart and list.
TEST(BreakdownDropdownLayout, PartsAboveAndInTheScrollArea) {
  const ReplayViewState v = test::view_of(test::six_player_match(10).build());
  using enum DropdownPart;
  const DropdownLayout full = dropdown_layout({0, 0, 800, 600}, 70, 100, 130, {0, 0, 800, 600}, 0, v, *v.timeline, {}, {}, nullptr);
  ASSERT_FALSE(full.frame.geometry.compact);
  EXPECT_EQ(full.above_scroll, (std::vector<DropdownStep>{{WindowSelector, 5}, {StatStrip, 5}}));
  EXPECT_FLOAT_EQ(full.scroll_space, 6);
  EXPECT_EQ(full.in_scroll, (std::vector<DropdownStep>{{Chart, 0}, {List, 6}}));

  const DropdownLayout compact = dropdown_layout({0, 0, 800, 170}, 70, 100, 130, {0, 0, 800, 170}, 0, v, *v.timeline, {}, {}, nullptr);
  ASSERT_TRUE(compact.frame.geometry.compact);
  EXPECT_TRUE(compact.above_scroll.empty());
  EXPECT_FLOAT_EQ(compact.scroll_space, 2);
  EXPECT_EQ(compact.in_scroll, (std::vector<DropdownStep>{{WindowSelector, 0}, {StatStrip, 3}, {Chart, 4}, {List, 6}}));
}

// The hero from the slot's row and the assets, "Player" for a slot without a row; the totals
// over the view's window at its time.
TEST(BreakdownDropdownLayout, HeroAndTotals) {
  testkit::TimelineBuilder b = test::six_player_match(10);
  b.add(hit(2, 0, 1, 100));
  b.add(hit(8, 0, 1, 30));
  ReplayViewState v = test::view_of(b.build());
  v.current_time_s = 5;
  v.damage_window = {DamageWindowMode::MatchSoFar, 0.0f};
  const std::map<uint32_t, HeroAsset> heroes{{10, HeroAsset{.id = 10, .name = "Haze"}}};
  const ScreenRect r{0, 0, 800, 600};
  const DropdownLayout known = dropdown_layout(r, 70, 100, 130, r, 0, v, *v.timeline, two_rows(), heroes, nullptr);
  EXPECT_EQ(known.hero_id, 10u);
  EXPECT_EQ(known.hero, "Haze");
  EXPECT_EQ(known.totals.outgoing_total, 100u);  // the hit at 8 s is after the view's time

  const DropdownLayout stranger = dropdown_layout(r, 70, 100, 130, r, 7, v, *v.timeline, {}, heroes, nullptr);
  EXPECT_EQ(stranger.hero_id, 0u);
  EXPECT_EQ(stranger.hero, "Hero");
}

// The window's height after a few frames with `abilities` distinct entries in the list.
float dropdown_height(size_t abilities, float avail_height) {
  test::HeadlessImGui imgui(1480, 880);
  testkit::TimelineBuilder b = test::six_player_match(10);
  for (uint32_t a = 0; a < abilities; ++a) b.add(hit(3, 0, 1, 10 + a, 100 + a));
  ReplayViewState v = test::view_of(b.build());
  v.current_time_s = 5;
  v.damage_window = {DamageWindowMode::MatchSoFar, 0.0f};
  const ScreenRect r{0, 0, 1200, avail_height};
  std::optional<ScreenRect> area;
  for (int frame = 0; frame < 4; ++frame) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1480, 880));
    ImGui::Begin("##viewport", nullptr, ImGuiWindowFlags_NoDecoration);
    damage_breakdown_dropdown(r, 70, 100, 130, 0, v, *v.timeline, two_rows(), {}, {}, nullptr, {});
    area = stored_dropdown_area();
    ImGui::End();
    ImGui::Render();
  }
  EXPECT_TRUE(area);
  return area ? area->height() : 0;
}

// More entries than fit scroll: the window stops growing, on a roomy viewport below its own
// limit (the scroll area holds it), on a short one at that limit. An empty list keeps it shorter.
TEST(BreakdownDropdownLayout, ScrollAreaStopsGrowing) {
  for (float avail_height : {800.0f, 170.0f}) {
    SCOPED_TRACE(avail_height);
    const float limit = dropdown_frame({0, 0, 1200, avail_height}, 70, 100, 130).max_size.y;
    const float empty = dropdown_height(0, avail_height);
    const float many = dropdown_height(40, avail_height);
    EXPECT_GT(empty, 0);
    EXPECT_EQ(dropdown_height(80, avail_height), many);
    if (avail_height > 600) {
      EXPECT_LT(empty, many);
      EXPECT_LT(many, limit);
    } else {
      EXPECT_FLOAT_EQ(many, limit);
    }
  }
}

}  // namespace
}  // namespace vv::ui::hud
