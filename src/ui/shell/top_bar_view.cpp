/*
 * Lays out and draws the bar across the top of the window. A frame takes two passes:
 * top_bar_layout measures texts and buttons and fixes their positions without drawing, then
 * draw_top_bar puts ImGui items there and gathers the clicks for the caller. Both passes repeat
 * the same sizes as plain numbers, such as the 26 high pill, the 68 wide MATCH button and the text
 * sizes, so a change in one needs the same change in the other. top_panel stands apart from them:
 * it opens a fixed window and runs a given body inside it.
 */
#include "src/ui/shell/top_bar_view.h"

#include <fmt/format.h>
#include <imgui.h>

#include <array>
#include <utility>

#include "src/ui/components/fonts.h"
#include "src/ui/components/panel_widgets.h"

namespace vv::ui {
namespace {

// ImGui takes channels from 0 to 1, so 225 becomes about 0.88; alpha is scaled like the rest and
// the colours are not divided by it.
ImVec4 straight(Rgba c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }

// A label-only button: strong text at `size`, no fill, no border.
bool text_tab(const char* id, const std::string& label, float size, Rgba colour, bool current) {
  ImFont* strong = strong_font();
  const ImVec2 extent = sized_text_extent(label, size, 0.0f, strong);
  const ImVec2 pad = ImGui::GetStyle().FramePadding;
  // Read before the button is made, since the item moves the cursor on and the text and underline
  // still need the old place.
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  // top_bar_layout steps from tab to tab by this same width plus 6, so the padding here has to
  // match its frame_padding.
  const ImVec2 box(extent.x + 2 * pad.x, extent.y + 2 * pad.y);
  const bool clicked = ImGui::InvisibleButton(id, box);
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  auto* dl = ImGui::GetWindowDrawList();
  dl->AddText(strong, size, ImVec2(pos.x + pad.x, pos.y + pad.y), col(colour), label.c_str());
  if (current) {
    // The underline lies 3 below the box, outside the clickable area, and is 6 shorter than the
    // box at either end.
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

// The count must stay equal to that of TopBarLayout::brand_words, which the layout fills with an
// index running over this array.
constexpr std::array<std::pair<const char*, Rgba>, 2> kBrandWords{{{"VELTRANE", {255, 255, 255}}, {"LIVE", kGold}}};

}  // namespace

TopBarLayout top_bar_layout(const TopBarView& state, ImVec2 origin, ImVec2 size, float gap, ImVec2 frame_padding) {
  TopBarLayout l;
  const float row_h = size.y;
  const float right_edge = origin.x + size.x;
  // The top of a part `h` high, centred in the row: with the row at 0 and 40 high, a 26 high part
  // starts at 7.
  auto centre_y = [&](float h) { return origin.y + (row_h - h) * 0.5f; };

  // Brand tile and name.
  l.brand_icon = ImVec2(origin.x, centre_y(26));
  float x = origin.x + 26 + 4;
  ImFont* strong = strong_font();
  for (size_t i = 0; i < kBrandWords.size(); ++i) {
    const ImVec2 e = sized_text_extent(kBrandWords[i].first, 14.5f, 0.0f, strong);
    l.brand_words[i] = ImVec2(x, centre_y(e.y));
    x += e.x + gap;
  }
  // The loop has already added a gap after the last word; taking it back leaves exactly 18 between
  // brand and tabs.
  x += 18 - gap;

  // Tabs.
  for (const auto& tab : tab_list(state.active_view, state.replay_loaded, state.replay_match_id)) {
    const ImVec2 e = sized_text_extent(tab.label, 13.0f, 0.0f, strong);
    const float h = e.y + 2 * frame_padding.y;
    l.tabs.push_back({tab.view, tab.label, ImVec2(x, centre_y(h)), tab.view == state.active_view});
    x += e.x + 2 * frame_padding.x + 6;
  }

  // Right-hand group, right to left.
  float rx = right_edge;
  // `rx` is the right limit for the next part, so the order of the calls is the order on screen
  // from the right. With `rx` at 1000, a box 120 wide and a gap of 8, the button starts at 880 and
  // the next one ends at 872. The label is measured before it is moved into the button.
  auto from_right = [&](std::string label, const ButtonStyle& style) {
    const ImVec2 box = styled_button_size(label.c_str(), style);
    rx -= box.x;
    TopBarButton b{std::move(label), style, ImVec2(rx, centre_y(box.y)), box};
    rx -= gap;
    return b;
  };
  // Without the game's folder there is no live match to read and no preset to apply.
  l.launch_sets_folder = !state.game_dir_set;
  l.launch = from_right(state.game_dir_set ? "Launch Deadlock##launch" : "Set Deadlock Folder##launch",
                        accent_button_style());
  l.settings = from_right("Settings##top_settings", secondary_button_style());
  {
    // The field grows while a lookup runs to make room for the spinner, which starts 82 in: that
    // leaves 22 of 104, where the usual 88 would leave 6.
    const float w = state.lookup_pending ? 104.0f : 88.0f;
    rx -= w + 68;
    l.pill_at = ImVec2(rx, centre_y(26));
    l.pill_field_width = w;
    if (state.lookup_pending) l.spinner_at = ImVec2(l.pill_at.x + 8 + 70 + 4, l.pill_at.y + 6);
    // Centred in the 68 × 26 button to the right of the field: a text 40 wide starts 14 into it.
    const ImVec2 te = sized_text_extent("MATCH", 12.0f, 0.0f, strong);
    l.match_label_at = ImVec2(l.pill_at.x + w + (68 - te.x) * 0.5f, l.pill_at.y + (26 - te.y) * 0.5f);
    l.pill_colours = match_pill_colours(state.pill_kind, state.match_view_shown);
    rx -= gap;
  }
  // The two optional buttons come last, so their appearing never shifts launch, Settings or the
  // pill.
  if (state.missing_condebug)
    l.condebug = from_right("No -condebug##condebug", small_flag_style(kGold, premul(74, 52, 14, 225), Rgba{225, 180, 52}));
  // The first test guards the dereference, and draw_top_bar relies on it too: a set `update` means
  // that available_update holds a value.
  if (state.available_update && update_offered(state.available_update->version, state.skipped_update_version))
    l.update = from_right(fmt::format("Update v{}##update", state.available_update->version),
                          small_flag_style(kGreen, premul(16, 62, 38, 220), kGreen));
  return l;
}

TopBarClicks draw_top_bar(const TopBarLayout& l, TopBarView& state) {
  TopBarClicks out;
  auto* dl = ImGui::GetWindowDrawList();
  ImFont* strong = strong_font();
  ImGui::SetCursorScreenPos(l.brand_icon);
  icon_tile(state.textures, std::string("vt_brand_icon"), 26, 26, "VT", std::nullopt, false);
  for (size_t i = 0; i < kBrandWords.size(); ++i)
    dl->AddText(strong, 14.5f, l.brand_words[i], col(kBrandWords[i].second), kBrandWords[i].first);

  for (const TopBarTab& tab : l.tabs) {
    ImGui::SetCursorScreenPos(tab.at);
    // The id is built from the view number, so a tab keeps its identity in ImGui when its label
    // changes.
    if (text_tab(fmt::format("##tab{}", tab.view).c_str(), tab.label, 13.0f, tab.current ? Rgba{255, 255, 255} : kMutedText,
                 tab.current))
      out.tab = tab.view;
  }

  auto button = [](const TopBarButton& b) {
    ImGui::SetCursorScreenPos(b.at);
    return styled_button(b.label.c_str(), b.style);
  };
  {
    const WidgetResponse r = button(l.launch);
    if (l.launch_sets_folder) {
      if (r.hovered)
        ImGui::SetTooltip("Deadlock's folder is not set. Set it in Settings, Paths & Launch, then Launch Deadlock "
                          "appears here.");
      if (r.clicked) out.set_game_dir = true;
    } else if (r.clicked) {
      out.launch = true;
    }
  }
  if (button(l.settings).clicked) out.open_settings = true;
  {
    // The Match ID pill: entry, then the MATCH button, drawn left to right.
    const ImVec2 pos = l.pill_at;
    const float w = l.pill_field_width;
    // Field and button are two rectangles side by side, rounded only on their outer corners, so
    // together they look like one pill.
    dl->AddRectFilled(pos, ImVec2(pos.x + w, pos.y + 26), col(kBackground), 7.0f, ImDrawFlags_RoundCornersLeft);
    dl->AddRect(pos, ImVec2(pos.x + w, pos.y + 26), col(kDarkRedBorder), 7.0f, ImDrawFlags_RoundCornersLeft);
    // The pill is the field's frame: no inner border, the text inset from the pill's edge.
    ImGui::SetCursorScreenPos(ImVec2(pos.x + 2, pos.y + 3));
    ImGui::PushItemWidth(76);
    // One colour and two style variables are pushed for the entry; the pops below must match these
    // counts.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(6, 2));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    // std::string::copy writes no terminator. The zeroed buffer and the limit of 63 characters
    // supply it, and a longer entry is cut to 63.
    char buffer[64] = {};
    state.match_id_input.copy(buffer, sizeof(buffer) - 1);
    const bool submitted = ImGui::InputTextWithHint("##match_id", "Match ID...", buffer, sizeof(buffer),
                                                    ImGuiInputTextFlags_EnterReturnsTrue);
    // Copied back on every frame and not just on Enter, so a click on MATCH finds what has been
    // typed so far.
    state.match_id_input = buffer;
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("Enter a live or finished Match ID (e.g. 143414938), then press Enter or click MATCH");
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    ImGui::PopItemWidth();
    if (l.spinner_at) {
      ImGui::SameLine(0, 4);
      ImGui::SetCursorScreenPos(*l.spinner_at);
      busy_spinner(7.0f, kPaleText);
    }
    const ImVec2 bpos(pos.x + w, pos.y);
    ImGui::SetCursorScreenPos(bpos);
    // The invisible button only takes the mouse; the visible one is painted over the same area,
    // with its colours already chosen by the layout.
    const bool match_clicked = ImGui::InvisibleButton("##match_btn", ImVec2(68, 26));
    const bool hovered = ImGui::IsItemHovered();
    dl->AddRectFilled(bpos, ImVec2(bpos.x + 68, bpos.y + 26), col(l.pill_colours.fill), 7.0f, ImDrawFlags_RoundCornersRight);
    dl->AddRect(bpos, ImVec2(bpos.x + 68, bpos.y + 26), col(l.pill_colours.border), 7.0f, ImDrawFlags_RoundCornersRight);
    dl->AddText(strong, 12.0f, l.match_label_at, col(l.pill_colours.label), "MATCH");
    if (hovered) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      // Passed through "%s" so that a percent sign in the text is not read as a format.
      ImGui::SetTooltip("%s", match_button_hover_text(state.match_id_input, state.pill_kind, state.own_match_running).c_str());
    }
    out.match_button = match_clicked;
    out.match_submitted = submitted;
  }
  if (l.condebug) {
    const WidgetResponse r = button(*l.condebug);
    if (r.hovered)
      ImGui::SetTooltip("Deadlock was launched from Steam without -condebug.\nClick to copy -condebug for Steam "
                        "Launch Options, or restart Deadlock via Launch Deadlock.");
    if (r.clicked) {
      // The one click acted on here; the flag lets the caller know that it has happened.
      ImGui::SetClipboardText("-condebug");
      out.condebug_copied = true;
    }
  }
  if (l.update) {
    const WidgetResponse r = button(*l.update);
    if (r.hovered) ImGui::SetTooltip("%s", update_hover_text(state.available_update->notes).c_str());
    if (r.clicked) out.update = true;
  }
  return out;
}

// Takes the space left at the current cursor, so it has to be called between a window's Begin and
// End.
TopBarClicks draw_top_bar_strip(TopBarView& state) {
  const TopBarLayout l = top_bar_layout(state, ImGui::GetCursorScreenPos(), ImGui::GetContentRegionAvail(),
                                        ImGui::GetStyle().ItemSpacing.x, ImGui::GetStyle().FramePadding);
  return draw_top_bar(l, state);
}

float top_panel(const char* id, float y, float height, Rgba fill, Rgba stroke, float pad_x, float pad_y,
                const std::function<void()>& body) {
  const ImVec2 pad(pad_x, pad_y);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // `y` counts from the top of the main viewport, which need not be at the screen's origin.
  // Position and size apply to the next Begin.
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
  // Begin has taken up the styles by now. Popping them before the body runs keeps them from
  // windows and tooltips opened inside it.
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  body();
  const ImVec2 p0 = ImGui::GetWindowPos();
  const ImVec2 sz = ImGui::GetWindowSize();
  // The window's own clip rectangle could cut a line on its bottom edge, so it is lifted for this
  // line and restored before End.
  ImGui::GetWindowDrawList()->PushClipRectFullScreen();
  ImGui::GetWindowDrawList()->AddLine(ImVec2(p0.x, p0.y + sz.y - 0.5f), ImVec2(p0.x + sz.x, p0.y + sz.y - 0.5f),
                                      col(stroke), 1.0f);
  ImGui::GetWindowDrawList()->PopClipRect();
  ImGui::End();
  return height;
}

}  // namespace vv::ui
