/*
 * Draws the Info tab from scratch each frame with Dear ImGui, reading and writing the InfoState it
 * is handed. Control descends from draw_info_tab to the split and then to the right column, where
 * the toolbar reports its button's rectangle and the columns panel, drawn later in the same frame,
 * hangs from it. The control rows use RowFlow, which computes screen positions itself, so a widget
 * has to be submitted straight after the place call made for it. Widgets change the state at once,
 * so an edit in the toolbar already affects what is drawn after it in that frame.
 */
#include "src/ui/info/info_tab.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cstdint>

#include "src/ui/components/failure_notice.h"
#include "src/ui/info/boons_table.h"
#include "src/ui/info/info_paint.h"
#include "src/ui/info/info_table.h"
#include "src/ui/info/stat_columns.h"

namespace vv::ui {

namespace {

constexpr Rgba kTabFill{31, 27, 24};
constexpr Rgba kSpiritText{194, 136, 240};
constexpr Rgba kShowAllText{118, 218, 172};
constexpr Rgba kPanelFill{28, 25, 22};
constexpr float kFilterBoxWidth = 150.0f;
constexpr float kStatPanelWidth = 270.0f;
constexpr float kStatListMaxHeight = 340.0f;

// ImGui style colours are floats from 0 to 1, so each 0 to 255 channel is divided by 255: 51
// becomes 0.2.
ImVec4 v4(Rgba c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }

// Widgets placed left to right in a band of fixed height, each centred vertically; with `wrap`
// a widget that does not fit starts a new band below.
class RowFlow {
 public:
  RowFlow(float height, bool wrap) : height_(height), wrap_(wrap) {
    // The origin and the right edge are read once, here, so the flow must be built while the
    // cursor stands at the left end of the row.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    left_ = x_ = at.x;
    top_ = at.y;
    right_ = at.x + ImGui::GetContentRegionAvail().x;
    spacing_ = ImGui::GetStyle().ItemSpacing;
  }
  // Moves the cursor to where a widget of `size` goes.
  ImVec2 place(ImVec2 size) {
    // The very first widget is never wrapped, so one wider than the row does not leave an empty
    // band above it. With left 0, right 300 and x_ at 260, a widget 56 wide would end at 316 and
    // so goes to x 0 of the next band.
    if (wrap_ && !first_ && x_ + size.x > right_) {
      x_ = left_;
      top_ += height_ + spacing_.y;
    }
    first_ = false;
    // Half of the spare height goes above the widget: 14 high in a band of 22 sits 4 below the
    // top.
    const ImVec2 at(x_, top_ + (height_ - size.y) * 0.5f);
    ImGui::SetCursorScreenPos(at);
    // The advance trusts the size passed in, not what ImGui then draws, so callers must pass the
    // widget's real size or the next one overlaps or drifts.
    x_ += size.x + spacing_.x;
    return at;
  }
  // Comes on top of the item spacing that place has already added, and is lost when the next
  // widget wraps, because a new band restarts at left_.
  void gap(float w) { x_ += w; }
  float top() const { return top_; }
  float right() const { return right_; }
  float height() const { return height_; }
  // Leaves the cursor `after` below the last band.
  void finish(float after) {
    // top_ has moved down with each wrap, so wrapped bands are counted: two bands 20 high, spacing
    // 4 and `after` 8 leave the cursor 52 below the start.
    ImGui::SetCursorScreenPos(ImVec2(left_, top_ + height_ + after));
    extend_content_to_cursor();
  }

 private:
  float height_, left_ = 0, right_ = 0, x_ = 0, top_ = 0;
  bool wrap_;
  bool first_ = true;
  ImVec2 spacing_;
};

// Text at a fractional size is painted: PushFont rounds its size to whole pixels.
void label(RowFlow& row, std::string_view text, float size, Rgba colour) {
  row.place(text_extent(text, size));
  sized_label(text, size, colour);
}

// A transparent, borderless button whose text is underlined.
bool underlined_button(RowFlow& row, const char* text, float size, Rgba colour) {
  const ImVec2 e = text_extent(text, size);
  const ImVec2 at = row.place(e);
  // The invisible button takes the clicks while the text and line are only painted. The text is
  // also its ImGui ID, so two such buttons in the same ID scope need different texts.
  const bool clicked = ImGui::InvisibleButton(text, e);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  info_paint::text(dl, at, size, colour, text);
  const float y = at.y + e.y;
  dl->AddLine(ImVec2(at.x, y), ImVec2(at.x + e.x, y), col(colour), 1.0f);
  return clicked;
}

void spirit_icon(RowFlow& row) {
  const ImVec2 at = row.place(ImVec2(14, 14));
  // The badge is only painted, so the Dummy is what makes it an ImGui item of the size that place
  // reserved.
  ImGui::Dummy(ImVec2(14, 14));
  const ImVec2 c(at.x + 7, at.y + 7);
  info_paint::plus_badge(ImGui::GetWindowDrawList(), c, 6.325f, 3.96f, 1.3f);
}

ButtonStyle columns_button_style() {
  ButtonStyle s{12.0f, kWhite, kBackground, kSecondaryBorder, 1.0f, 4.0f};
  s.hand_cursor = true;
  return s;
}

ButtonStyle small_button_style() {
  ButtonStyle s{11.8f, kWhite, kBackground, kDarkRedBorder, 1.0f, 4.0f};
  s.hand_cursor = true;
  return s;
}

bool small_button_in(RowFlow& row, const char* text) {
  // Measured with the same style that info_small_button draws with, which keeps the reserved room
  // equal to the drawn button.
  row.place(styled_button_size(text, small_button_style()));
  return info_small_button(text).clicked;
}

// The columns panel under its button, then its closing rule.
void draw_columns_panel(InfoState& state, const InfoRect& button) {
  // Set without a condition, so the panel is put back 4 below the button every frame and follows
  // it when the layout moves.
  ImGui::SetNextWindowPos(ImVec2(button.x0, button.y1 + 4));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 10));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 6.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, v4(kPanelFill));
  ImGui::PushStyleColor(ImGuiCol_Border, v4(kSecondaryBorder));
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse |
                                     ImGuiWindowFlags_NoScrollbar;
  ImGui::Begin("##info_columns_panel", nullptr, flags);
  // Begin has already taken these values, so popping them now keeps the panel's look from being
  // inherited by its content.
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
  draw_stat_filter_panel(state.stat_filter, state.hidden_stats);
  // Read before End, while the panel is still the current window; afterwards the same calls would
  // describe the window around it.
  const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
  ImGui::End();

  ColumnsPanelInput in;
  // With repeat off, holding Escape down counts as a single press.
  in.escape = ImGui::IsKeyPressed(ImGuiKey_Escape, false);
  in.panel = {pos.x, pos.y, pos.x + size.x, pos.y + size.y};
  in.button = button;
  // A press of any mouse button counts. They share one position, so several presses in a frame
  // write the same value, and without a valid mouse position no press is recorded.
  for (int b = 0; b < ImGuiMouseButton_COUNT; ++b)
    if (ImGui::IsMouseClicked(b) && ImGui::IsMousePosValid()) in.press = {ImGui::GetIO().MousePos.x, ImGui::GetIO().MousePos.y};
  apply_columns_panel_close(state, in);
}

}  // namespace

void draw_info_tab(InfoState& state, const TextureStore& textures, std::optional<InfoRect>& panel_rect) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // Taken before BeginChild, while the cursor and the available size still belong to the enclosing
  // panel.
  panel_rect = InfoRect{pos.x, pos.y, pos.x + avail.x, pos.y + avail.y};
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12, 10));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, v4(kTabFill));
  ImGui::BeginChild("##info_tab", avail, ImGuiChildFlags_AlwaysUseWindowPadding,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  // BeginChild has already used the fill and the padding, so they are dropped here and do not
  // reach the windows nested inside.
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  draw_info_split(state, textures);
  ImGui::EndChild();
}

void draw_info_split(InfoState& state, const TextureStore& textures) {
  const ImVec2 r0 = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // BeginChild reads a negative height as a distance from the lower edge, and the divider would be
  // drawn upwards, so the height stops at zero.
  const float height = std::max(avail.y, 0.0f);
  const InfoSplit split = info_split_widths(avail.x);
  // These stay pushed until the second BeginChild so that both columns get no padding or border.
  // Child windows opened by the boons table inherit them too, unless it pushes its own.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0.0f);
  ImGui::BeginChild("##info_left", ImVec2(split.left, height), ImGuiChildFlags_None,
                    ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  draw_boons_table(state, split.left);
  ImGui::EndChild();

  // The gap is used on both sides, measured from line_x, so the 1 wide line takes its width out of
  // the right-hand gap.
  const float line_x = r0.x + split.left + kInfoDividerGap;
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(line_x, r0.y), ImVec2(line_x + 1, r0.y + height),
                                            col(kDarkRedBorder));
  ImGui::SetCursorScreenPos(ImVec2(line_x + kInfoDividerGap, r0.y));
  ImGui::BeginChild("##info_right", ImVec2(split.right, height), ImGuiChildFlags_None,
                    ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar(3);
  draw_info_view(state, textures);
  ImGui::EndChild();
}

void draw_info_view(InfoState& state, const TextureStore& textures) {
  // Holds no area until draw_info_toolbar fills it in, which is why the toolbar has to run before
  // the columns panel.
  InfoRect button = InfoRect::empty();
  if (state.game_data_error) {
    // Why the game's own values are missing, and which heroes the built-in ones cover.
    AssetFailureNotice notice = asset_failure_notice("Game data", *state.game_data_error);
    notice.title += " \u2014 " + builtin_values_text(state);
    // The 20 is a margin of 10 on either side; in a column narrower than that the width stops at
    // zero.
    const float w = std::max(0.0f, ImGui::GetContentRegionAvail().x - 20.0f);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // The height is measured first because the background must enter the draw list before the text
    // to lie beneath it. The 16 is 8 above and 8 below.
    const float h = failure_notice_height(notice, w, 0.92f, 2) + 16.0f;
    ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + w + 20.0f, p.y + h), col(Rgba{52, 12, 19, 236}), 6.0f);
    ImGui::SetCursorScreenPos(ImVec2(p.x + 10.0f, p.y + 8.0f));
    ImGui::BeginGroup();
    failure_notice(notice, w, 0.92f, 2);
    ImGui::EndGroup();
    ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + h + 6.0f));
  }
  draw_info_toolbar(state, button);
  draw_boon_controls(state);
  if (state.columns_panel_open) draw_columns_panel(state, button);
  draw_info_table(state, textures);
}

void draw_info_toolbar(InfoState& state, InfoRect& columns_button) {
  RowFlow row(ImGui::GetFrameHeight(), false);
  const std::string text = columns_button_text(state.columns_panel_open) + "##info_columns";
  row.place(styled_button_size(text.c_str(), columns_button_style()));
  const WidgetResponse b = styled_button(text.c_str(), columns_button_style());
  columns_button = {b.min.x, b.min.y, b.max.x, b.max.y};
  if (b.clicked) apply_columns_button(state);
  label(row, showing_columns_text(state), 11.5f, kMutedText);
  // The button is submitted, and takes room in the row, only when show_all_offered holds, because
  // && stops before it otherwise.
  if (show_all_offered(state) && underlined_button(row, "Show all", 11.5f, kShowAllText))
    set_all_hidden(state.hidden_stats, false);
  // Placed from the right edge inwards, outside the left-to-right flow. It moves the cursor
  // freely, since finish sets the position from the row's own band.
  draw_hero_filter_box(state.hero_filter, row.right(), row.top(), row.height());
  row.finish(6);
}

void draw_hero_filter_box(std::string& hero_filter, float right, float top, float height) {
  const ImGuiStyle& style = ImGui::GetStyle();
  // x walks leftwards. With right 500, a clear button 18 wide and spacing 8, the button starts at
  // 482 and the box at 324; with an empty filter there is no button and the box starts at 350.
  float x = right;
  if (!hero_filter.empty()) {
    const char* clear = "\u00d7##info_clear_filter";
    // SmallButton drops the vertical frame padding but keeps the horizontal, so the height is just
    // the font size while the width counts the padding twice.
    const ImVec2 size(ImGui::CalcTextSize("\u00d7").x + 2 * style.FramePadding.x, ImGui::GetFontSize());
    x -= size.x;
    ImGui::SetCursorScreenPos(ImVec2(x, top + (height - size.y) * 0.5f));
    // A click empties the string before the box below receives it. The room for the button is
    // still taken in this frame, so the box shifts right only in the next one.
    if (ImGui::SmallButton(clear)) hero_filter.clear();
    x -= style.ItemSpacing.x;
  }
  x -= kFilterBoxWidth;
  ImGui::SetCursorScreenPos(ImVec2(x, top + (height - ImGui::GetFrameHeight()) * 0.5f));
  ImGui::SetNextItemWidth(kFilterBoxWidth);
  ImGui::InputTextWithHint("##info_hero_filter", "Filter heroes...", &hero_filter);
}

void draw_boon_controls(InfoState& state) {
  RowFlow row(ImGui::GetFrameHeight(), true);
  label(row, "Boons:", 12.0f, kWhite);
  row.place(ImVec2(48, ImGui::GetFrameHeight()));
  ImGui::SetNextItemWidth(48);
  // At 0.15 per pixel, about 7 pixels of dragging change the level by one.
  ImGui::DragInt("##info_boon_level", &state.boon_level, 0.15f, 0, static_cast<int>(kMaxInfoBoonLevel), "%d",
                 ImGuiSliderFlags_AlwaysClamp);
  if (ImGui::IsItemHovered() || ImGui::IsItemActive())  // a typed value past the range is kept at its end
    ImGui::SetTooltip("Boons from 0 to %u (the game's most); drag, or Ctrl+click to type. A larger number counts as %u.",
                      kMaxInfoBoonLevel, kMaxInfoBoonLevel);
  row.gap(8);
  spirit_icon(row);
  label(row, "Bonus Spirit Power:", 12.0f, kSpiritText);
  row.place(ImVec2(56, ImGui::GetFrameHeight()));
  ImGui::SetNextItemWidth(56);
  // Each pixel of dragging is worth 2, and ImGui rounds dragged values to the precision of the
  // format, so "%.0f" gives whole numbers.
  ImGui::DragFloat("##info_bonus_spirit", &state.bonus_spirit_power, 2.0f, 0.0f, kMaxBonusSpiritPower, "%.0f",
                   ImGuiSliderFlags_AlwaysClamp);
  row.gap(6);
  if (small_button_in(row, "Reset")) apply_info_reset(state);
  if (small_button_in(row, "Max Boons")) state.boon_level = static_cast<int32_t>(kMaxInfoBoonLevel);
  const std::string alt = alt_fire_button_text(state) + "##info_alt_fire";
  if (small_button_in(row, alt.c_str())) apply_alt_fire_button(state);
  label(row, "Values update automatically", 11.0f, kMutedText);
  row.finish(8);
}

WidgetResponse info_small_button(const char* text) { return styled_button(text, small_button_style()); }

void draw_stat_filter_panel(std::string& stat_filter, std::array<bool, kHeroStatCount>& hidden_stats) {
  ImGui::SetNextItemWidth(kStatPanelWidth);
  ImGui::InputTextWithHint("##info_stat_filter", "Filter stats...", &stat_filter);
  space(6);
  // Both buttons act on every stat, including those the filter currently keeps out of the list.
  if (ImGui::Button("Select all")) set_all_hidden(hidden_stats, false);
  ImGui::SameLine();
  if (ImGui::Button("Hide all")) set_all_hidden(hidden_stats, true);
  space(6);
  // Computed after the filter box, so a typed character narrows the list in the same frame.
  const std::vector<StatPanelGroup> groups = stat_panel_groups(stat_filter);
  // AutoResizeY fits the list to its content and this constraint stops it at kStatListMaxHeight,
  // past which it scrolls. Equal minimum and maximum widths pin the width.
  ImGui::SetNextWindowSizeConstraints(ImVec2(kStatPanelWidth, 0), ImVec2(kStatPanelWidth, kStatListMaxHeight));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::BeginChild("##info_stat_list", ImVec2(kStatPanelWidth, 0), ImGuiChildFlags_AutoResizeY,
                    ImGuiWindowFlags_NoBackground);
  ImGui::PopStyleVar();
  // Groups without a match are left out by stat_panel_groups, so an empty list means that nothing
  // matched at all.
  if (groups.empty()) sized_label(kNoStatsMatchText, 11.5f, kMutedText);
  for (const StatPanelGroup& g : groups) {
    sized_label(stat_group_heading(g.group), 11.5f, stat_group_colour(g.group));
    for (size_t i : g.stats) {
      // The stat's index in the suffix keeps the checkbox IDs distinct even if two labels were the
      // same.
      const std::string text = stat_checkbox_label(STAT_COLUMNS[i]) + "##info_stat_" + std::to_string(i);
      // The array stores what is hidden while the box shows what is visible, so the value is
      // inverted on the way in and again on the way out.
      bool checked = !hidden_stats[i];
      if (ImGui::Checkbox(text.c_str(), &checked)) hidden_stats[i] = !checked;
    }
    space(6);
  }
  ImGui::EndChild();
}

}  // namespace vv::ui
