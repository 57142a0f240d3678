/*
 * Draws the first-run band and reports what was clicked in this frame. The body passed to
 * top_panel fills `out` through its reference capture while the band's height comes back from the
 * same call; acting on a click is left to the caller.
 */
#include "src/ui/shell/first_run_band.h"

#include <imgui.h>

#include "src/ui/components/fonts.h"
#include "src/ui/components/widgets.h"
#include "src/ui/components/panel_widgets.h"
#include "src/ui/shell/top_bar_view.h"

namespace vv::ui {

FirstRunBand draw_first_run_band(float y, bool no_dir, bool no_account) {
  FirstRunBand out;
  out.height = top_panel("##profile_prompt", y, 42.0f, premul(74, 52, 14, 225), Rgba{225, 180, 52}, 16, 8, [&] {
    sized_text("FIRST-RUN SETUP", 10.5f, kGold, 0.0f, strong_font());
    ImGui::SameLine(0, 10);
    const char* text =
        no_dir ? "Locate your Deadlock folder to unlock live telemetry, builds, and 3D replay maps."
        : no_account
            ? "No Steam profile auto-detected \u2014 enter your SteamID64 in Settings to sync match history."
            : "Multiple Steam profiles detected \u2014 confirm your active account or Deadlock paths in Settings.";
    sized_text(text, 11.5f, Rgba{255, 255, 255});
    // Right to left: Dismiss at the right edge, the settings button before it.
    ButtonStyle dismiss{11.5f, kPaleText, Rgba{0, 0, 0, 0}, kDarkRedBorder};
    dismiss.radius = 4.0f;
    dismiss.min_size = ImVec2(0, 24);
    dismiss.hand_cursor = true;
    dismiss.strong = true;
    // Both buttons are measured before either is drawn, because they are placed from the right
    // edge inwards. Each must be measured with the style it is drawn in, or the gap of 10 would be
    // off.
    const ImVec2 dismiss_box = styled_button_size("Dismiss", dismiss);
    const ImVec2 open_box = styled_button_size("Open Setup & Settings", secondary_button_style());
    const ImVec2 origin = ImGui::GetWindowPos();
    const float right = content_right();
    const float mid = origin.y + ImGui::GetWindowHeight() * 0.5f;
    ImGui::SetCursorScreenPos(ImVec2(right - dismiss_box.x, mid - dismiss_box.y * 0.5f));
    if (styled_button("Dismiss##onboarding", dismiss).clicked) out.dismiss = true;
    ImGui::SetCursorScreenPos(ImVec2(right - dismiss_box.x - 10 - open_box.x, mid - open_box.y * 0.5f));
    // A missing folder decides the page even when the account is missing too, matching the order
    // of the texts above.
    if (secondary_button("Open Setup & Settings##onboarding").clicked) out.open_settings_page = no_dir ? 4 : 2;
  });
  return out;
}

}  // namespace vv::ui
