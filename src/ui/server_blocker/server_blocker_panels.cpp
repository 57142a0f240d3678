/*
 * Draws the blocker's status, schedule and cluster panels anew each frame from the settings and
 * models it is given. Nothing is carried out here: the status panel's buttons append requests for
 * the caller, while the other two edit the settings in place and report it through `changed`. The
 * cluster memory carries state between frames, so that chips and rows do not shift under the
 * pointer. Its pointer flag is read near the top of the cluster panel and written at the bottom,
 * so it always describes the previous frame.
 */
#include "src/ui/server_blocker/server_blocker_panels.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "src/ui/components/fonts.h"
#include "src/ui/components/widgets.h"
#include "src/ui/components/panel_widgets.h"

namespace vv::ui {
namespace {

// Text ending at `right` (the content's right edge by default) on the row just drawn.
void right_aligned(std::string_view text, float size, Rgba colour, float row_top, float right = 0.0f) {
  const ImVec2 t = sized_text_extent(text, size);
  // Zero or less stands for "not given".
  if (right <= 0.0f) right = content_right();
  // Text too long for the row starts at the cursor and runs over on the right instead of starting
  // left of the content. Painting through the draw list leaves the cursor where it was.
  const float x = std::max(ImGui::GetCursorScreenPos().x, right - t.x);
  ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), size, ImVec2(x, row_top), col(colour), text.data(),
                                      text.data() + text.size());
}

// Lays out items left to right, starting a new line when the next one does not fit.
class WrapRow {
 public:
  // Both edges are taken at construction, so the row must be created where its first item will
  // stand.
  WrapRow(float gap_x, float gap_y) : gap_x_(gap_x), gap_y_(gap_y) {
    left_ = ImGui::GetCursorScreenPos().x;
    right_ = content_right();
  }
  // Call this before each item with the item's width, and draw nothing else in between: the
  // position is worked out from the last item's rectangle. The first call only leaves the cursor
  // in place.
  void next(float width) {
    if (first_) {
      first_ = false;
      return;
    }
    const float x = ImGui::GetItemRectMax().x + gap_x_;
    // An item that ends exactly on the edge still fits. With a gap of 6, a previous item ending at
    // 300 and an edge at 400, a width of 94 stays and 95 wraps.
    if (x + width <= right_) {
      ImGui::SameLine(0.0f, gap_x_);
    } else {
      ImGui::SetCursorScreenPos(ImVec2(left_, ImGui::GetItemRectMax().y + gap_y_));
    }
  }

 private:
  float gap_x_, gap_y_, left_ = 0, right_ = 0;
  bool first_ = true;
};

ImVec2 button_size(const char* label, float size) {
  ButtonStyle s = secondary_button_style();
  s.size = size;
  return styled_button_size(label, s);
}

}  // namespace

void server_blocker_status_panel(const ServerBlockStatus& status, bool in_sync, bool block_due,
                                 std::string_view clock_text, const ServerBlockerSettings& settings,
                                 uint16_t now_minute, const platform::FirewallWording& wording,
                                 std::vector<BlockerRequest>& requests, ClusterListMemory& memory) {
  const StatusPanelModel& m =
      steady_status(status_panel_model(status, in_sync, block_due, clock_text, settings, now_minute, wording), memory);
  const float wrap = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImVec2 row = ImGui::GetCursorScreenPos();
  ImFont* strong = strong_font();
  draw_badge(row, m.badge.text, BadgeStyle{m.badge.text_colour, m.badge.fill, m.badge.stroke}, 10.5f, strong);
  // The badge is painted at a fixed position, so this empty item reserves its room in the layout.
  ImGui::Dummy(badge_extent(m.badge.text, 10.5f, strong));
  right_aligned(m.caption, 11.0f, colors::kMuted, row.y + 1.0f);
  space(6);
  sized_text(m.main_line, 12.0f, colors::kSoft, wrap);
  // The hint and the message keep their lines while absent: the buttons below stay where the
  // last click found them.
  const float line = sized_text_extent("Ag", 11.0f).y;
  space(6);
  if (m.elevation_hint)
    sized_text(*m.elevation_hint, 11.0f, colors::kGold, wrap);
  else if (m.hint_room) {
    const std::string& hint = *m.hint_room;
    // A null font keeps the current face and changes only the size. The absent hint is measured at
    // the same size and wrap width as a shown one, so a hint of two lines reserves two.
    ImGui::PushFont(nullptr, 11.0f);
    const float h = ImGui::CalcTextSize(hint.data(), hint.data() + hint.size(), false, wrap).y;
    ImGui::PopFont();
    ImGui::Dummy(ImVec2(1.0f, h));
  }
  space(4);
  if (m.message) {
    sized_text(*m.message, 11.0f, m.message_colour, wrap);
    if (!m.message_detail.empty()) sized_text(m.message_detail, 10.0f, colors::kMuted, wrap);
  } else
    ImGui::Dummy(ImVec2(1.0f, line));
  space(10);
  ImGui::PushID("blocker_buttons");
  // A click only queues a request built from the current settings.
  if (accent_button(m.primary_label.c_str()).clicked) requests.push_back(sync_now_request(settings));
  if (m.show_clear) {
    ImGui::SameLine(0.0f, 8.0f);
    if (secondary_button("Clear All Rules").clicked) requests.push_back(clear_rules_request(settings));
  }
  ImGui::SameLine(0.0f, 8.0f);
  if (secondary_button("Refresh Valve IPs").clicked) requests.push_back(commands::FetchSdrConfig{});
  ImGui::PopID();
}

bool time_of_day_picker(const char* id, const char* label, uint16_t& value) {
  const PickerParts parts = picker_parts(value);
  // The drag fields edit ints, so hour and minute are worked on as copies and `value` stays
  // untouched until an edit is applied.
  int hour = parts.hour, minute = parts.minute;
  ImGui::PushID(id);
  ImGui::BeginGroup();
  sized_text(label, 12.0f, colors::kSoft);
  ImGui::SameLine(0.0f, 4.0f);
  ImGui::SetNextItemWidth(34.0f);
  // The clamp flag also covers typed numbers: 30 entered by keyboard becomes 23.
  bool edited = ImGui::DragInt("##hr", &hour, 0.2f, 0, 23, "%02d", ImGuiSliderFlags_AlwaysClamp);
  ImGui::SameLine(0.0f, 4.0f);
  sized_text(":", 12.0f, colors::kMuted, 0.0f, strong_font());
  ImGui::SameLine(0.0f, 4.0f);
  ImGui::SetNextItemWidth(34.0f);
  // `|=` always evaluates the right side. With `||` the minute field would vanish for the frame in
  // which the hour is edited.
  edited |= ImGui::DragInt("##mn", &minute, 0.25f, 0, 59, "%02d", ImGuiSliderFlags_AlwaysClamp);
  ImGui::EndGroup();
  ImGui::PopID();
  // An edit alone is not enough for true; apply_picker must confirm it too.
  return edited && apply_picker(value, hour, minute);
}

void server_blocker_schedule_panel(ServerBlockerSettings& settings, bool& changed, uint16_t now_minute) {
  sized_text("SCHEDULE & AUTOMATION", 10.0f, colors::kMuted, 0.0f, strong_font());
  space(6);
  ImGui::PushID("blocker_schedule");
  {
    const ScopedFont bold(strong_font(), 13.0f);
    if (ImGui::Checkbox("Enable Server Blocker", &settings.enabled)) changed = true;
  }
  ImGui::PushStyleColor(ImGuiCol_Text, col(colors::kSoft));
  if (ImGui::Checkbox("Only block during scheduled local-time hours", &settings.schedule_enabled)) changed = true;
  ImGui::PopStyleColor();
  // Switching the schedule off hides these controls but leaves the stored times as they are.
  if (settings.schedule_enabled) {
    space(8);
    if (time_of_day_picker("sb_start", "Block from:", settings.start_minute_local)) changed = true;
    ImGui::SameLine(0.0f, 14.0f);
    if (time_of_day_picker("sb_end", "Until:", settings.end_minute_local)) changed = true;
    space(8);
    WrapRow row(6.0f, 4.0f);
    const ImVec2 presets = sized_text_extent("Presets:", 11.0f);
    row.next(presets.x);
    sized_text("Presets:", 11.0f, colors::kMuted);
    for (const auto& p : kSchedulePresets) {
      const std::string label(p.label);
      row.next(button_size(label.c_str(), 12.5f).x);
      // Just one of the two buttons is drawn, and a lit preset can still be clicked.
      const bool clicked = preset_lit(settings, p) ? light_button(label.c_str()).clicked
                                                   : secondary_button(label.c_str()).clicked;
      if (clicked) apply_preset(settings, p, changed);
    }
    space(4);
    // Computed after the pickers and presets, so the line already reflects an edit made in this
    // frame.
    const NowLine now = schedule_now_line(settings, now_minute);
    sized_text(now.text, 11.0f, now.colour);
  }
  ImGui::PopID();
}

void server_blocker_clusters_panel(const std::vector<SdrPopInfo>& relay_list, const DataCenterSightings& sightings,
                                   ServerBlockerSettings& settings, bool& changed, std::string& filter_text,
                                   ClusterListMemory& memory) {
  ImGui::PushID("blocker_clusters");
  const ImVec2 header = ImGui::GetCursorScreenPos();
  sized_text(clusters_header(relay_list.size()), 10.0f, colors::kMuted, 0.0f, strong_font());
  right_aligned("Keep HKG / TYO unblocked as fallback", 10.5f, colors::kMuted, header.y);
  space(4);
  // One line, whatever its text: what a tick does, before the first tick.
  {
    const std::string hint = tick_hint(settings);
    const std::string shown = fit_text(hint, 11.0f, std::max(ImGui::GetContentRegionAvail().x, 1.0f));
    sized_text(shown, 11.0f, settings.enabled ? colors::kMuted : colors::kGold);
    // The tooltip gives the full hint only when it had to be shortened. The hover test refers to
    // the text just drawn, so nothing may come between them.
    if (shown != hint && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hint.c_str());
  }
  space(6);
  // The chips as they were when the pointer came onto the list: nothing above it moves.
  if (!memory.pointer_inside) memory.shown_blocked = settings.blocked_pops;
  const std::vector<std::string>& shown = memory.shown_blocked;
  if (!shown.empty()) {
    WrapRow row(6.0f, 4.0f);
    row.next(sized_text_extent("Blocked:", 11.5f).x);
    sized_text("Blocked:", 11.5f, colors::kSoft);
    // The click is remembered and applied after the loop, so every chip of this frame is drawn
    // before the settings change.
    std::optional<std::string> marked;
    for (size_t i = 0; i < shown.size(); ++i) {
      // The index behind "##" is not displayed but keeps the ImGui ids distinct when two labels
      // are equal.
      const std::string label = chip_label(shown[i]) + "##chip" + std::to_string(i);
      row.next(button_size(label.c_str(), 12.0f).x);
      if (secondary_button(label.c_str()).clicked) marked = shown[i];
    }
    if (marked) remove_blocked(settings, *marked, changed);
    space(6);
    if (show_queue_warning(shown)) {
      sized_text(kQueueWarning, 11.0f, colors::kGold, std::max(ImGui::GetContentRegionAvail().x, 1.0f));
      space(6);
    }
  }
  // A tiny negative width stretches the field to the right edge.
  ImGui::SetNextItemWidth(-FLT_MIN);
  ImGui::InputTextWithHint("##filter", "Filter server code or city (e.g. sgp, singapore, hkg, tyo)...", &filter_text);
  space(8);
  const auto listed = steady_cluster_order(listed_clusters(relay_list, settings, sightings, filter_text), memory);
  if (listed.empty()) {
    // With no rows there is nothing to hover; a flag left true would keep the chips frozen.
    memory.pointer_inside = false;
    sized_text(kNoClusterMatch, 12.0f, colors::kMuted);
    ImGui::PopID();
    return;
  }
  const ImVec2 list_top = ImGui::GetCursorScreenPos();
  float list_right = list_top.x;
  for (const SdrPopInfo* pop : listed) {
    const bool selected = is_selected(settings, pop->code);
    const FrameStyle style = selected ? FrameStyle{{86, 22, 32}, {235, 92, 108}, 1.0f, 10, 10, 6, 6, 7}
                                      : FrameStyle{{28, 5, 8}, {106, 32, 43}, 1.0f, 10, 10, 6, 6, 7};
    // One line high, so the frame is painted first (the card's frame already splits channels).
    ImGui::PushID(pop->code.c_str());
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    // The height is known beforehand: the two margins of 6 plus one frame height, so a frame
    // height of 20 gives 32.
    const ImVec2 end(start.x + width, start.y + style.margin_top + ImGui::GetFrameHeight() + style.margin_bottom);
    list_right = std::max(list_right, end.x);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(start, end, col(style.fill), style.radius);
    dl->AddRect(start, end, col(style.stroke), style.radius, 0, style.stroke_width);
    ImGui::SetCursorScreenPos(ImVec2(start.x + style.margin_left, start.y + style.margin_top));
    {
      const ScopedContentWidth narrow(width - style.margin_right);
      // The checkbox edits a copy; toggle_cluster makes the actual change to the settings.
      bool on = selected;
      const float top = ImGui::GetCursorScreenPos().y;
      if (ImGui::Checkbox("##pick", &on)) toggle_cluster(settings, pop->code, on, changed);
      // Selection is asked again after the checkbox, so the row's text follows a click at once,
      // while the frame painted earlier changes colour on the next frame.
      const ClusterRowModel m = cluster_row_model(*pop, is_selected(settings, pop->code), sightings);
      // Centres 12-pixel text on the checkbox: a frame height of 20 moves it down by 4.
      const float text_y = top + (ImGui::GetFrameHeight() - 12.0f) * 0.5f;
      auto inline_text = [&](std::string_view t, float size, Rgba c, float gap, ImFont* font = nullptr) {
        ImGui::SameLine(0.0f, gap);
        // SameLine sets both coordinates; the x is kept and the y replaced, so all texts share one
        // line.
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, text_y));
        sized_text(t, size, c, 0.0f, font);
      };
      inline_text(m.code_text, 12.0f, m.code_colour, 8.0f, strong_font());
      inline_text(m.desc, 12.0f, colors::kWhite, 10.0f);
      if (m.log_text) inline_text(*m.log_text, 10.5f, m.log_colour, 12.0f);
      right_aligned(m.relays_text, 10.5f, colors::kMuted, text_y + 1.0f, end.x - style.margin_right);
    }
    ImGui::SetCursorScreenPos(start);
    // Covers the whole row with one item, so the next row starts below the frame wherever the
    // contents left the cursor.
    ImGui::Dummy(ImVec2(width, end.y - start.y));
    ImGui::PopID();
    space(4);
  }
  // The area spans all rows and the gaps between them, so crossing a gap does not count as
  // leaving. The last argument turns off clipping to the visible region.
  memory.pointer_inside =
      ImGui::IsMouseHoveringRect(list_top, ImVec2(list_right, ImGui::GetCursorScreenPos().y), false);
  ImGui::PopID();
}

}  // namespace vv::ui
