// The top bar's layout step, measured in the program's faces.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/ui/shell/top_bar_view.h"
#include "tests/support/imgui/headless_imgui.h"
#include "tests/support/imgui/program_faces.h"

namespace vv::ui {
namespace {

struct Box {
  const char* name;
  float x0, y0, x1, y1;
};

// The bar of a window `window_width` wide, as the frame gives it: 48 high, padded 16 × 6.
std::vector<Box> bar_boxes(float window_width, bool everything) {
  const TextureStore textures;
  std::string input;
  std::optional<UpdateFeedInfo> update;
  if (everything) update = UpdateFeedInfo{"10.20.300", "", ""};
  const std::optional<std::string> skipped;
  TopBarView view{textures, 2, input, everything, PillKind::Idle, false, everything, update, skipped, !everything};
  ImGui::NewFrame();
  const ImGuiStyle& style = ImGui::GetStyle();
  const TopBarLayout l =
      top_bar_layout(view, ImVec2(16, 6), ImVec2(window_width - 32, 36), style.ItemSpacing.x, style.FramePadding);
  ImGui::EndFrame();
  std::vector<Box> out;
  const TopBarTab& last = l.tabs.back();
  const float tab_w = text_extent(last.label, 13.0f, strong_font()).x + 2 * style.FramePadding.x;
  out.push_back({"last tab", last.at.x, last.at.y, last.at.x + tab_w, last.at.y + 13});
  if (l.update) out.push_back({"update", l.update->at.x, l.update->at.y, l.update->at.x + l.update->size.x, l.update->at.y + l.update->size.y});
  if (l.condebug)
    out.push_back({"condebug", l.condebug->at.x, l.condebug->at.y, l.condebug->at.x + l.condebug->size.x,
                   l.condebug->at.y + l.condebug->size.y});
  out.push_back({"pill", l.pill_at.x, l.pill_at.y, l.pill_at.x + l.pill_field_width + 68, l.pill_at.y + 26});
  out.push_back({"settings", l.settings.at.x, l.settings.at.y, l.settings.at.x + l.settings.size.x, l.settings.at.y + l.settings.size.y});
  out.push_back({"launch", l.launch.at.x, l.launch.at.y, l.launch.at.x + l.launch.size.x, l.launch.at.y + l.launch.size.y});
  return out;
}

// The parts run left to right without touching, the launch button ends at the bar's right
// edge, and all of them fit its height: in the narrowest window with what a first start shows
// (no game folder), and in the window's first size with every part the bar can show (a lookup
// running, the condebug warning and an update as well). In the narrowest window that last set
// overlaps the tabs by some 65 pt.
TEST(TopBarLayout, ThePartsFitTheirRow) {
  test::HeadlessImGui imgui(1100, 680);
  test::ProgramFaces faces;
  if (!faces.installed) GTEST_SKIP() << "the DejaVu faces are not installed";
  for (const auto& [width, everything] : {std::pair{1100.0f, false}, std::pair{1480.0f, true}}) {
    const std::vector<Box> boxes = bar_boxes(width, everything);
    for (size_t i = 0; i < boxes.size(); ++i) {
      EXPECT_GE(boxes[i].y0, 6.0f) << boxes[i].name;
      EXPECT_LE(boxes[i].y1, 42.0f) << boxes[i].name;
      if (i > 0) {
        EXPECT_LT(boxes[i - 1].x1, boxes[i].x0) << width << ": " << boxes[i - 1].name << " runs into " << boxes[i].name;
      }
    }
    EXPECT_FLOAT_EQ(boxes.back().x1, width - 16) << "launch";
  }
}

// A replay left for another view keeps its tab, named after its match: the way back to it (its
// tab went with the view, so only opening it again brought it back). Without one, no such tab.
TEST(TopBarLayout, ALoadedReplayKeepsItsTab) {
  test::HeadlessImGui imgui(1100, 680);
  const TextureStore textures;
  std::string input;
  const std::optional<UpdateFeedInfo> update;
  const std::optional<std::string> skipped;
  const auto tabs = [&](bool loaded, std::optional<uint64_t> match) {
    TopBarView view{textures, 0, input, false, PillKind::Idle, false, false, update, skipped, true, loaded, match};
    ImGui::NewFrame();
    const TopBarLayout l = top_bar_layout(view, ImVec2(16, 6), ImVec2(1068, 36), 8, ImVec2(6, 4));
    ImGui::EndFrame();
    std::vector<std::pair<uint8_t, std::string>> out;
    for (const TopBarTab& t : l.tabs) out.emplace_back(t.view, t.label);
    return out;
  };
  using Tabs = std::vector<std::pair<uint8_t, std::string>>;
  EXPECT_EQ(tabs(true, 51234567),
            (Tabs{{0, "Hideout & History"}, {1, "Builds"}, {2, "Replay #51234567"}, {3, "Info"}}));
  EXPECT_EQ(tabs(true, std::nullopt)[2], (std::pair<uint8_t, std::string>{2, "Replay"}));
  EXPECT_EQ(tabs(false, std::nullopt), (Tabs{{0, "Hideout & History"}, {1, "Builds"}, {3, "Info"}}));
}

}  // namespace
}  // namespace vv::ui
