/*
 * Draws the status strip along the bottom of the main viewport's work area and decides how long
 * its message lasts. draw_status_strip is the per-frame entry: it restarts the clock when the line
 * differs from the one last seen, clears a line that has faded out or was dismissed, and asks for
 * further frames while a success is showing. The age it works out sets the text's opacity. An
 * error does not age and stays until it is closed or replaced.
 */
#include "src/ui/shell/status_line_view.h"

#include <imgui.h>

#include <algorithm>

#include <fmt/format.h>

#include "src/core/player_message.h"
#include "src/ui/components/widgets.h"

namespace vv::ui {

std::optional<StatusLineLook> status_line_look(const StatusLine& line) {
  if (line.text.empty()) return std::nullopt;
  return StatusLineLook{line.text, line.ok ? kGreen : kRedText};
}

float status_line_alpha(const StatusLine& line, double age_s) {
  if (!line.ok) return 1.0f;
  if (age_s <= kStatusSuccessHoldS) return 1.0f;
  // Falls in a straight line from 1 at the end of the hold time to 0 once the fade time has passed
  // as well; halfway through the fade it is 0.5. Later ages are clamped to 0, which
  // draw_status_strip takes as expired.
  return static_cast<float>(std::clamp(1.0 - (age_s - kStatusSuccessHoldS) / kStatusFadeS, 0.0, 1.0));
}

bool draw_status_line(const StatusLine& line, double age_s) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const ImVec2 pos(vp->WorkPos.x, vp->WorkPos.y + vp->WorkSize.y - kStatusStripHeight);
  ImGui::SetNextWindowPos(pos);
  ImGui::SetNextWindowSize(ImVec2(vp->WorkSize.x, kStatusStripHeight));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::ColorConvertU32ToFloat4(col(Rgba{30, 7, 11})));
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoNav |
                                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoSavedSettings |
                                     ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollWithMouse |
                                     ImGuiWindowFlags_NoBringToFrontOnFocus;
  bool closed = false;
  ImGui::Begin("##status_line", nullptr, flags);
  // Begin has already used these values, so they are popped at once and do not reach the widgets
  // and tooltips below. The count must equal the number of style pushes above.
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(4);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddLine(pos, ImVec2(pos.x + vp->WorkSize.x, pos.y), col(kDarkRedBorder));
  if (const auto look = status_line_look(line)) {
    const float alpha = status_line_alpha(line, age_s);
    constexpr float kSize = 12.0f;
    const ButtonStyle close_style{13.0f, kMutedText, Rgba{0, 0, 0, 0}, Rgba{0, 0, 0, 0}, 0.0f, 4.0f};
    // Measured ahead of drawing because the text has to leave room for it; label and style must
    // stay the same as in the styled_button call below.
    const ImVec2 close_size = styled_button_size("\u00d7##status_close", close_style);
    const float right = pos.x + vp->WorkSize.x - 12.0f;
    // What remains after 12 px on either side, the button and an 8 px gap. A strip 800 px wide
    // with a 20 px button leaves 748; a very narrow one is held at 0.
    const float text_w = std::max(0.0f, right - close_size.x - 8.0f - (pos.x + 12.0f));
    // A player's message shows its sentence; the technical text after it is the hover.
    const std::string_view sentence = split_player_message(look->text).sentence;
    const std::string shown = fit_text(sentence, kSize, text_w);
    const float text_h = text_extent(shown, kSize).y;
    Rgba c = look->colour;
    // Only the text fades; the close button keeps its full colour and works until the line is
    // cleared.
    c.a = static_cast<uint8_t>(std::clamp(alpha, 0.0f, 1.0f) * 255.0f);
    ImGui::SetCursorScreenPos(ImVec2(pos.x + 12.0f, pos.y + (kStatusStripHeight - text_h) * 0.5f));
    sized_label(shown, kSize, c);
    if (ImGui::IsItemHovered()) {
      // The sentence whole, wrapped, with the program's own detail; a request's raw text stays out.
      if (!line.detail.empty()) wrapped_tooltip(fmt::format("{}\n\n{}", sentence, line.detail));
      else if (shown != sentence) wrapped_tooltip(sentence);
    }
    ImGui::SetCursorScreenPos(ImVec2(right - close_size.x, pos.y + (kStatusStripHeight - close_size.y) * 0.5f));
    const WidgetResponse close = styled_button("\u00d7##status_close", close_style);
    if (close.hovered) ImGui::SetTooltip("Dismiss");
    closed = close.clicked;
  }
  ImGui::End();
  return closed;
}

void draw_status_strip(ShellState& shell, StatusLine& status, platform::GuiContext& gui,
                       std::chrono::steady_clock::time_point now) {
  // An equal line set again while the first still shows does not restart the clock. After a clear,
  // the next frame records the empty line, so the same message arriving later counts as new.
  if (status != shell.status_seen) {
    shell.status_seen = status;
    shell.status_since = now;
  }
  const double age = std::chrono::duration<double>(now - shell.status_since).count();
  // Cleared before drawing, so a line that has faded out does not leave its close button on the
  // strip for another frame.
  if (!status.text.empty() && status_line_alpha(status, age) <= 0.0f) status = {};
  if (draw_status_line(status, age)) status = {};
  // Asked for during the hold time too, since the age is only looked at when a frame is drawn.
  if (!status.text.empty() && status.ok) gui.request_repaint();  // the fade
}

}  // namespace vv::ui
