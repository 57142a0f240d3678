/*
 * Turns a player's recent matches into ten small coloured bars and draws them in one row.
 * form_slots settles the colour of each bar and whether it reacts, and the drawing walks those
 * slots, going back to the matches by the same index for the tooltip. Nothing is kept between
 * frames.
 */
#include "src/ui/live_match/form_strip.h"

#include <fmt/format.h>
#include <imgui.h>

#include "src/ui/components/rank_labels.h"

namespace vv::ui {

std::vector<FormSlot> form_slots(const std::vector<RecentMatch>& matches) {
  std::vector<FormSlot> slots;
  for (size_t i = 0; i < 10; ++i) {
    if (i < matches.size())
      slots.push_back({matches[i].won ? kGreen : kRedText, true});
    else
      slots.push_back({{76, 22, 30}, false});
  }
  return slots;
}

// Minutes are not carried into hours: 3725 seconds give "62:05".
std::string format_match_duration(uint32_t seconds) { return fmt::format("{}:{:02}", seconds / 60, seconds % 60); }

std::string form_score_line(const RecentMatch& m, std::string_view time_ago) {
  return fmt::format("Score: {} / {} / {}  \u2022  {}  \u2022  {} (#{})", m.kills, m.deaths, m.assists,
                     format_match_duration(m.duration_s), time_ago, m.match_id);
}

void draw_recent_form_strip(const std::vector<RecentMatch>& matches, float bar_width, float bar_height, float gap,
                            bool mirrored, const TextureStore& textures) {
  const std::vector<FormSlot> slots = form_slots(matches);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float total = 10 * bar_width + 9 * gap;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (size_t i = 0; i < slots.size(); ++i) {
    const float offset = static_cast<float>(i) * (bar_width + gap);
    // With bars 6 wide and a gap of 2 the total is 78: unmirrored, slot 0 starts at 72, slot 1 at
    // 64 and slot 9 at 0.
    const float x = mirrored ? origin.x + offset : origin.x + total - bar_width - offset;
    const ImVec2 a(x, origin.y), b(x + bar_width, origin.y + bar_height);
    dl->AddRectFilled(a, b, col(slots[i].colour), 2.0f);
    if (!slots[i].reacts || !ImGui::IsMouseHoveringRect(a, b) || !ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows))
      continue;
    // The inset is half the line's thickness, so the outline stays inside the bar.
    dl->AddRect(ImVec2(a.x + 0.75f, a.y + 0.75f), ImVec2(b.x - 0.75f, b.y - 0.75f), IM_COL32_WHITE, 2.0f, 0, 1.5f);
    // The index is in range because only slots made from a match have reacts set.
    const RecentMatch& m = matches[i];
    ImGui::BeginTooltip();
    icon_tile(textures, fmt::format("hero_{}", m.hero_id), 28, 28, "H", std::nullopt, false);
    ImGui::SameLine();
    ImGui::BeginGroup();
    sized_label(m.hero_name, ImGui::GetFontSize(), {255, 255, 255});
    ImGui::SameLine();
    sized_label(m.won ? "WIN" : "LOSS", ImGui::GetFontSize(), m.won ? kGreen : kRedText);
    sized_label(form_score_line(m, format_time_ago(m.start_time)), 12.0f, kMutedText);
    ImGui::EndGroup();
    ImGui::EndTooltip();
  }
  // Draw list calls do not move the layout cursor, so the strip's room is reserved here.
  ImGui::Dummy(ImVec2(total, bar_height));
}

}  // namespace vv::ui
