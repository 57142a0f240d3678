#include "src/ui/shell/status_line_view.h"

#include <imgui.h>

namespace vv::ui {

std::optional<StatusLineLook> status_line_look(const StatusLine& line) {
  if (line.text.empty()) return std::nullopt;
  return StatusLineLook{line.text, line.ok ? kGreen : kRedText};
}

void draw_status_line(const StatusLine& line) {
  const auto look = status_line_look(line);
  if (!look) return;
  auto colour = [](Rgba c) { return ImGui::ColorConvertU32ToFloat4(IM_COL32(c.r, c.g, c.b, c.a)); };
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const float margin = 12.0f;
  const float wrap = vp->WorkSize.x * 0.6f;
  ImGui::SetNextWindowPos(ImVec2(vp->WorkPos.x + margin, vp->WorkPos.y + vp->WorkSize.y - margin), ImGuiCond_Always,
                          ImVec2(0.0f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, colour(kPopupFill));
  ImGui::PushStyleColor(ImGuiCol_Border, colour(kDarkRedBorder));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 6.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10.0f, 6.0f));
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                                     ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoFocusOnAppearing |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_AlwaysAutoResize;
  if (ImGui::Begin("##status_line", nullptr, flags)) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
    ImGui::PushStyleColor(ImGuiCol_Text, colour(look->colour));
    ImGui::TextUnformatted(look->text.c_str());
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
  }
  ImGui::End();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
}

}  // namespace vv::ui
