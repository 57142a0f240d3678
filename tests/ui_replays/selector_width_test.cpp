// A segmented selector is as wide as the buttons it draws, in the strong face they are drawn in:
// rows laid out from its width keep it inside them.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>

#include "src/ui/components/fonts.h"
#include "src/ui/replays/widgets/replay_widgets.h"
#include "tests/support/imgui/headless_imgui.h"

namespace vv {
namespace {

TEST(SegmentedSelector, ItsWidthIsWhatItDraws) {
  const std::filesystem::path bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  if (!std::filesystem::exists(bold)) GTEST_SKIP() << "no DejaVu Sans Bold";
  test::HeadlessImGui context(800, 200);
  ImFont* strong = ImGui::GetIO().Fonts->AddFontFromFileTTF(bold.c_str());
  ui::set_text_faces({nullptr, strong, nullptr, nullptr, nullptr});
  const std::vector<ui::SegmentOption> options{{0, "My K/D"}, {1, "Followed"}, {2, "All Kills"}};
  uint8_t value = 0;
  for (int frame = 0; frame < 2; ++frame) {  // the second frame has the glyphs
    ImGui::NewFrame();
    ImGui::Begin("row");
    const float x0 = ImGui::GetCursorScreenPos().x;
    ui::segmented_selector("scope", options, value);
    const float drawn = ImGui::GetItemRectMax().x - x0;
    const float said = ui::segmented_selector_width(options);
    ImGui::End();
    ImGui::Render();
    if (frame == 1) {
      EXPECT_FLOAT_EQ(drawn, said);
      // The labels in the strong face fit their buttons.
      float labels = 0;
      for (const auto& o : options) labels += ui::text_extent(o.label, 11.5f, strong).x;
      EXPECT_GT(said, labels);
    }
  }
  ui::set_text_faces({});
}

}  // namespace
}  // namespace vv
