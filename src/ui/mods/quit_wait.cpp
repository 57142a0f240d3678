/*
 * Holds back a close request while game-config commands are unanswered, and draws the box that
 * says so. The caller runs quit_step with the current time, and the wait lives in
 * ModsState::quit_waiting_since, so it carries over between calls.
 */
#include "src/ui/mods/quit_wait.h"

#include <imgui.h>

#include "src/ui/components/panel_widgets.h"  // the palette constants only
#include "src/ui/components/widgets.h"

namespace vv::ui {

QuitStep quit_step(ModsState& mods, bool close_asked, std::chrono::steady_clock::time_point now) {
  // The first held request starts the clock; from then on close_asked is ignored, so asking again
  // neither restarts nor shortens the wait. It ends at zero outstanding commands or after
  // kQuitWaitLimit, whichever comes first.
  if (!mods.quit_waiting_since) {
    if (!close_asked || mods.commands_outstanding <= 0) return QuitStep::Nothing;
    mods.quit_waiting_since = now;
    return QuitStep::KeepOpen;
  }
  if (mods.commands_outstanding <= 0 || now - *mods.quit_waiting_since >= kQuitWaitLimit) return QuitStep::Close;
  return QuitStep::KeepOpen;
}

void draw_quit_wait() {
  // Over every window of the frame, whichever is drawn last.
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  const ImVec2 text = ImGui::CalcTextSize(kQuitWaitText.data(), kQuitWaitText.data() + kQuitWaitText.size());
  const ImVec2 centre(vp->WorkPos.x + vp->WorkSize.x * 0.5f, vp->WorkPos.y + vp->WorkSize.y * 0.5f);
  const ImVec2 min(centre.x - text.x * 0.5f - 18.0f, centre.y - text.y * 0.5f - 12.0f);
  const ImVec2 max(centre.x + text.x * 0.5f + 18.0f, centre.y + text.y * 0.5f + 12.0f);
  dl->AddRectFilled(min, max, col(colors::kCardFill), 8.0f);
  dl->AddRect(min, max, col(colors::kCardStroke), 8.0f, 0, 1.0f);
  dl->AddText(ImVec2(centre.x - text.x * 0.5f, centre.y - text.y * 0.5f), col(colors::kWhite), kQuitWaitText.data(),
              kQuitWaitText.data() + kQuitWaitText.size());
}

}  // namespace vv::ui
