// The Info tab in headless frames: a boons row click, a stat header click, the columns panel's
// Escape and a checkbox whose hidden flag outlives the filter.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "src/ui/info/info_rows.h"
#include "src/ui/info/info_tab.h"
#include "tests/support/imgui/headless_imgui.h"

namespace vv::ui {
namespace {

constexpr float kInfoFramesW = 1600, kInfoFramesH = 1200;

struct InfoFrames : ::testing::Test {
  void SetUp() override { test::create_headless_imgui(kInfoFramesW, kInfoFramesH); }
  void TearDown() override { ImGui::DestroyContext(); }

  std::function<void()> tab() {
    return [this] { draw_info_tab(state, textures, panel_rect); };
  }
  // Clicks down a column of points from `from` by `step` until `seen` answers true.
  std::optional<ImVec2> click_until(ImVec2 from, float step, float until, const std::function<bool()>& seen) {
    for (float y = from.y; step > 0 ? y < until : y > until; y += step)
      if (test::click_frames(tab(), ImVec2(from.x, y), seen)) return ImVec2(from.x, y);
    return std::nullopt;
  }

  InfoState state = default_info_view_state();
  TextureStore textures;
  std::optional<InfoRect> panel_rect;
};

TEST_F(InfoFrames, LastBoonsRowSetsTheLevel) {
  // From the bottom up, the first row hit is the last one.
  const auto hit = click_until(ImVec2(60, kInfoFramesH - 5), -6, 0, [&] { return state.boon_level != 0; });
  ASSERT_TRUE(hit);
  EXPECT_EQ(state.boon_level, 35);
  ASSERT_TRUE(panel_rect);
  EXPECT_EQ(*panel_rect, (InfoRect{0, 0, kInfoFramesW, kInfoFramesH}));
  // Clicking it again keeps the level; the first row brings it back to 0.
  const auto first = click_until(ImVec2(60, 0), 6, kInfoFramesH, [&] { return state.boon_level == 0; });
  EXPECT_TRUE(first);
}

TEST_F(InfoFrames, StatHeaderClickSortsDescending) {
  // The right column starts at 12 + 440 + 20; its first stat header 186 px further.
  const float x = 12 + 440 + 20 + 186 + 40;
  const auto hit = click_until(ImVec2(x, 0), 4, 400,
                               [&] { return !std::holds_alternative<std::monostate>(state.sort); });
  ASSERT_TRUE(hit);
  EXPECT_EQ(state.sort, InfoSort(info_sort::ByStat{0, true}));
}

TEST_F(InfoFrames, AltFireToggleExpandsTheHero) {
  state.hero_filter = "shiv";  // Shiv in the first row, its toggle at the hero column's left
  const float x = 12 + 440 + 20 + 6 + 7;
  const auto hit = click_until(ImVec2(x, 0), 3, 400, [&] { return state.alt_fire_expanded.contains("hero_shiv"); });
  ASSERT_TRUE(hit);
  EXPECT_EQ(kAltFireToggleHoverText, "Toggle Alt-Fire weapon stats");
  EXPECT_EQ(build_info_rows(state).rows.size(), 2u);  // Shiv and its alt-fire row
}

TEST_F(InfoFrames, ClearButtonEmptiesTheHeroFilter) {
  state.hero_filter = "sh";
  // The "×" sits at the right end of the toolbar, 12 px in from the display's edge.
  const auto hit = click_until(ImVec2(kInfoFramesW - 12 - 6, 0), 2, 60, [&] { return state.hero_filter.empty(); });
  EXPECT_TRUE(hit);
}

TEST_F(InfoFrames, EscapeClosesTheColumnsPanel) {
  state.columns_panel_open = true;
  state.stat_filter = "dps";
  test::pointer_frame(tab(), ImVec2(5, 5), false);
  EXPECT_TRUE(state.columns_panel_open);
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Escape, true);
  test::pointer_frame(tab(), ImVec2(5, 5), false);
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Escape, false);
  EXPECT_FALSE(state.columns_panel_open);
  EXPECT_EQ(state.stat_filter, "");
}

TEST_F(InfoFrames, HiddenFlagOutlivesTheFilter) {
  std::array<bool, kHeroStatCount> hidden{};
  std::string filter = "sustained";
  const auto panel = [&] { draw_stat_filter_panel(filter, hidden); };
  // The only checkbox is Sustained DPS; click along its row until it unchecks.
  bool found = false;
  for (float y = 0; y < 200 && !found; y += 3)
    found = test::click_frames(panel, ImVec2(8, y), [&] { return hidden[1]; });
  ASSERT_TRUE(found);
  EXPECT_EQ(std::count(hidden.begin(), hidden.end(), true), 1);
  filter.clear();
  test::pointer_frame(panel, ImVec2(500, 500), false);
  EXPECT_TRUE(hidden[1]);
}

}  // namespace
}  // namespace vv::ui
