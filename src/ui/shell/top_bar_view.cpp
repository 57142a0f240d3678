#include "src/ui/shell/top_bar_view.h"

#include <fmt/format.h>
#include <imgui.h>

#include <utility>

#include "src/ui/components/fonts.h"
#include "src/ui/components/panel_widgets.h"

namespace vv::ui {
namespace {

ImVec4 straight(Rgba c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }

// A label-only button: strong text at `size`, no fill, no border.
bool text_tab(const char* id, const std::string& label, float size, Rgba colour, bool current) {
  ImFont* strong = strong_font();
  const ImVec2 extent = sized_text_extent(label, size, 0.0f, strong);
  const ImVec2 pad = ImGui::GetStyle().FramePadding;
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImVec2 box(extent.x + 2 * pad.x, extent.y + 2 * pad.y);
  const bool clicked = ImGui::InvisibleButton(id, box);
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  auto* dl = ImGui::GetWindowDrawList();
  dl->AddText(strong, size, ImVec2(pos.x + pad.x, pos.y + pad.y), col(colour), label.c_str());
  if (current) {
    const float y = pos.y + box.y + 3;
    dl->AddLine(ImVec2(pos.x + 6, y), ImVec2(pos.x + box.x - 6, y), IM_COL32_WHITE, 2.0f);
  }
  return clicked;
}

// The small warning-style buttons of the right-hand group.
ButtonStyle small_flag_style(Rgba label, Rgba fill, Rgba border) {
  ButtonStyle st{11.0f, label, fill, border};
  st.radius = 4.0f;
  st.hand_cursor = true;
  st.strong = true;
  return st;
}

}  // namespace

TopBarClicks draw_top_bar_strip(TopBarView& state) {
  TopBarClicks out;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float row_h = ImGui::GetContentRegionAvail().y;
  const float right_edge = origin.x + ImGui::GetContentRegionAvail().x;
  auto centre_y = [&](float h) { return origin.y + (row_h - h) * 0.5f; };

  // Brand tile and name.
  auto* dl = ImGui::GetWindowDrawList();
  ImGui::SetCursorScreenPos(ImVec2(origin.x, centre_y(26)));
  icon_tile(state.textures, std::string("vt_brand_icon"), 26, 26, "VT", std::nullopt, false);
  float x = origin.x + 26 + 4;
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  ImFont* strong = strong_font();
  for (auto [text, colour] : {std::pair{"VELTRANE", Rgba{255, 255, 255}}, std::pair{"LIVE", kGold}}) {
    const ImVec2 e = sized_text_extent(text, 14.5f, 0.0f, strong);
    dl->AddText(strong, 14.5f, ImVec2(x, centre_y(e.y)), col(colour), text);
    x += e.x + gap;
  }
  x += 18 - gap;

  // Tabs.
  const auto tabs = tab_list(state.active_view, false, std::nullopt);
  std::optional<uint8_t> clicked;
  for (const auto& tab : tabs) {
    const ImVec2 e = sized_text_extent(tab.label, 13.0f, 0.0f, strong);
    const float h = e.y + 2 * ImGui::GetStyle().FramePadding.y;
    ImGui::SetCursorScreenPos(ImVec2(x, centre_y(h)));
    const bool current = tab.view == state.active_view;
    if (text_tab(fmt::format("##tab{}", tab.view).c_str(), tab.label, 13.0f,
                 current ? Rgba{255, 255, 255} : kMutedText, current))
      clicked = tab.view;
    x += e.x + 2 * ImGui::GetStyle().FramePadding.x + 6;
  }

  // Right-hand group, right to left.
  float rx = right_edge;
  {
    if (state.game_dir_set) {
      const ImVec2 box = styled_button_size("Launch Deadlock", accent_button_style());
      rx -= box.x;
      ImGui::SetCursorScreenPos(ImVec2(rx, centre_y(box.y)));
      if (accent_button("Launch Deadlock##launch").clicked) out.launch = true;
    } else {
      // Without the game's folder there is no live match to read and no preset to apply.
      const ImVec2 box = styled_button_size("Set Deadlock Folder", accent_button_style());
      rx -= box.x;
      ImGui::SetCursorScreenPos(ImVec2(rx, centre_y(box.y)));
      const WidgetResponse set = accent_button("Set Deadlock Folder##launch");
      if (set.hovered)
        ImGui::SetTooltip("Deadlock's folder is not set. Set it in Settings, Paths & Launch, then Launch Deadlock "
                          "appears here.");
      if (set.clicked) out.set_game_dir = true;
    }
    rx -= gap;
  }
  {
    const ImVec2 box = styled_button_size("Settings", secondary_button_style());
    rx -= box.x;
    ImGui::SetCursorScreenPos(ImVec2(rx, centre_y(box.y)));
    if (secondary_button("Settings##top_settings").clicked) out.open_settings = true;
    rx -= gap;
  }
  {
    // The Match ID pill: entry, then the MATCH button, drawn left to right.
    const float w = state.lookup_pending ? 104.0f : 88.0f;
    rx -= w + 68;
    const ImVec2 pos(rx, centre_y(26));
    const auto kind = state.pill_kind;
    const auto colours = match_pill_colours(kind, state.match_view_shown);
    dl->AddRectFilled(pos, ImVec2(pos.x + w, pos.y + 26), col(kBackground), 7.0f, ImDrawFlags_RoundCornersLeft);
    dl->AddRect(pos, ImVec2(pos.x + w, pos.y + 26), col(kDarkRedBorder), 7.0f, ImDrawFlags_RoundCornersLeft);
    // The pill is the field's frame: no inner border, the text inset from the pill's edge.
    ImGui::SetCursorScreenPos(ImVec2(pos.x + 2, pos.y + 3));
    ImGui::PushItemWidth(76);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(6, 2));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    char buffer[64] = {};
    state.match_id_input.copy(buffer, sizeof(buffer) - 1);
    bool submitted = ImGui::InputTextWithHint("##match_id", "Match ID...", buffer, sizeof(buffer),
                                              ImGuiInputTextFlags_EnterReturnsTrue);
    state.match_id_input = buffer;
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("Enter a live or finished Match ID (e.g. 143414938), then press Enter or click MATCH");
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    ImGui::PopItemWidth();
    if (state.lookup_pending) {
      ImGui::SameLine(0, 4);
      ImGui::SetCursorScreenPos(ImVec2(pos.x + 8 + 70 + 4, pos.y + 6));
      busy_spinner(7.0f, kPaleText);
    }
    const ImVec2 bpos(pos.x + w, pos.y);
    ImGui::SetCursorScreenPos(bpos);
    const bool match_clicked = ImGui::InvisibleButton("##match_btn", ImVec2(68, 26));
    const bool hovered = ImGui::IsItemHovered();
    dl->AddRectFilled(bpos, ImVec2(bpos.x + 68, bpos.y + 26), col(colours.fill), 7.0f, ImDrawFlags_RoundCornersRight);
    dl->AddRect(bpos, ImVec2(bpos.x + 68, bpos.y + 26), col(colours.border), 7.0f, ImDrawFlags_RoundCornersRight);
    const ImVec2 te = sized_text_extent("MATCH", 12.0f, 0.0f, strong);
    dl->AddText(strong, 12.0f, ImVec2(bpos.x + (68 - te.x) * 0.5f, bpos.y + (26 - te.y) * 0.5f),
                col(colours.label), "MATCH");
    if (hovered) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      ImGui::SetTooltip("%s", match_button_hover_text(state.match_id_input, kind).c_str());
    }
    out.match_button = match_clicked;
    out.match_submitted = submitted;
    rx -= gap;
  }
  if (state.missing_condebug) {
    const auto style = small_flag_style(kGold, premul(74, 52, 14, 225), Rgba{225, 180, 52});
    const ImVec2 box = styled_button_size("No -condebug", style);
    rx -= box.x;
    ImGui::SetCursorScreenPos(ImVec2(rx, centre_y(box.y)));
    const auto r = styled_button("No -condebug##condebug", style);
    if (r.hovered)
      ImGui::SetTooltip("Deadlock was launched from Steam without -condebug.\nClick to copy -condebug for Steam "
                        "Launch Options, or restart Deadlock via Launch Deadlock.");
    if (r.clicked) {
      ImGui::SetClipboardText("-condebug");
      out.condebug_copied = true;
    }
    rx -= gap;
  }
  if (state.available_update &&
      update_offered(state.available_update->version, state.skipped_update_version)) {
    const auto style = small_flag_style(kGreen, premul(16, 62, 38, 220), kGreen);
    const std::string label = fmt::format("Update v{}##update", state.available_update->version);
    const ImVec2 box = styled_button_size(label.c_str(), style);
    rx -= box.x;
    ImGui::SetCursorScreenPos(ImVec2(rx, centre_y(box.y)));
    const auto r = styled_button(label.c_str(), style);
    if (r.hovered) ImGui::SetTooltip("%s", update_hover_text(state.available_update->notes).c_str());
    if (r.clicked) out.update = true;
    rx -= gap;
  }

  out.tab = clicked;
  return out;
}


float top_panel(const char* id, float y, float height, Rgba fill, Rgba stroke, float pad_x, float pad_y,
                const std::function<void()>& body) {
  const ImVec2 pad(pad_x, pad_y);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x, vp->Pos.y + y));
  ImGui::SetNextWindowSize(ImVec2(vp->Size.x, height));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, pad);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, straight(fill));
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                     ImGuiWindowFlags_NoScrollWithMouse;
  ImGui::Begin(id, nullptr, flags);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  body();
  const ImVec2 p0 = ImGui::GetWindowPos();
  const ImVec2 sz = ImGui::GetWindowSize();
  ImGui::GetWindowDrawList()->PushClipRectFullScreen();
  ImGui::GetWindowDrawList()->AddLine(ImVec2(p0.x, p0.y + sz.y - 0.5f), ImVec2(p0.x + sz.x, p0.y + sz.y - 0.5f),
                                      col(stroke), 1.0f);
  ImGui::GetWindowDrawList()->PopClipRect();
  ImGui::End();
  return height;
}

}  // namespace vv::ui
