// The opened match's scoreboard measured in the program's faces at the window widths the program
// allows and at two pixels per point: every rank of the ladder fits its cell whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "src/ui/live_match/rank_column.h"
#include "src/ui/live_match/scoreboard_cells.h"
#include "src/ui/live_match/scoreboard_rows.h"
#include "src/ui/live_match/scoreboard_view.h"
#include "tests/support/imgui/headless_imgui.h"
#include "tests/support/imgui/program_faces.h"

namespace vv::ui {
namespace {

std::vector<std::string> ladder() {
  std::vector<std::string> out;
  for (const char* tier : {"Initiate", "Seeker", "Alchemist", "Arcanist", "Ritualist", "Emissary", "Archon", "Oracle",
                           "Phantom", "Ascendant", "Eternus"})
    for (const char* sub : {"I", "II", "III", "IV", "V", "VI"}) out.push_back(fmt::format("{} {}", tier, sub));
  return out;
}

TEST(ScoreboardFit, EveryRankFitsItsCellAtEveryWidthAndScale) {
  test::HeadlessImGui imgui(1480, 880);
  test::ProgramFaces faces;
  if (!faces.installed) GTEST_SKIP() << "the DejaVu faces are not installed";
  for (const float scale : {1.0f, 2.0f}) {
    ImGui::GetIO().DisplayFramebufferScale = ImVec2(scale, scale);
    ImGui::NewFrame();
    for (const float window : {1100.0f, 1280.0f, 1480.0f}) {
      // The board's room in the window: 16 pt either side, the bars above and below.
      const ScoreboardViewLayout view = scoreboard_view_layout(window - 32, 880 - 130);
      const ScoreboardColumns c = scoreboard_columns(0, view.content_width, view.content_width);
      const RankCellSizes cell = rank_cell_sizes(view.row_height);
      for (const std::string& name : ladder()) {
        RosterPlayerProfile p;
        p.rank_name = name;
        p.rank_tier = 10;
        const RankColumnModel m = rank_column_model(p, c.rank.width(), cell.box_height, cell.icon_side);
        const float room = rank_text_width(c.rank.width(), m.icon_side);
        EXPECT_EQ(fit_text(name, m.text_size, room), name)
            << name << " at " << window << " pt, scale " << scale << ": " << text_extent(name, m.text_size).x
            << " in " << room;
      }
    }
    ImGui::EndFrame();
  }
}

}  // namespace
}  // namespace vv::ui
