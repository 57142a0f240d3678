/*
 * Paints scoreboard cells onto the current ImGui window's draw list, at screen positions worked
 * out from measured text. Size and wording are settled first by helpers that draw nothing, then
 * the draw functions centre the result and paint it. The stat cell takes its place from the cursor
 * and reserves it, while the rank and games cells work inside a rectangle the caller passes. The
 * games cell leaves the cursor alone and reports hovering back, so the caller can add its own
 * card.
 */
#include "src/ui/live_match/scoreboard_cells.h"

#include <algorithm>

#include "src/ui/components/fonts.h"
#include "src/ui/components/widget_math.h"
#include "src/ui/live_match/player_chips.h"
#include "src/ui/live_match/rank_column.h"
#include "src/ui/live_match/roster_card.h"

namespace vv::ui {
namespace {


// The rectangle test is only geometric; the window test keeps a popup or another window lying on
// top from counting as a hover.
bool pointer_in(ImVec2 a, ImVec2 b) {
  return ImGui::IsMouseHoveringRect(a, b) && ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows);
}

}  // namespace

// `strong` wins over a passed `font`. Both ends of the text are given because a string_view need
// not be null-terminated.
void paint_text(ImDrawList* dl, ImVec2 at, float size, Rgba c, std::string_view t, bool strong, ImFont* font) {
  if (strong) font = strong_font();
  if (!font) font = ImGui::GetFont();
  dl->AddText(font, size, at, col(c), t.data(), t.data() + t.size());
}

float stat_cell_text_size(bool compact) { return compact ? 11.5f : 12.5f; }

// A row of 40 gives 36 and 32; a row of 30 is raised to 28 and 24, a row of 70 held to 38 and 32.
RankCellSizes rank_cell_sizes(float row_height) {
  return {std::max(28.0f, std::min(row_height - 4, 38.0f)), std::max(24.0f, std::min(row_height - 8, 32.0f))};
}

GamesCellModel games_cell_model(const RosterPlayerProfile* p) {
  if (!p) return {"\u2014", 10, kMutedText, false, std::nullopt, std::nullopt};
  // A failed history keeps the games the hero statistics gave; the reason is the hover. Without
  // them the count is unknown, as on the live board.
  if (p->history_error && p->total_games == 0)
    return {"\u2014", 10.5f, kMutedText, false, std::nullopt, *p->history_error};
  if (p->history_error)
    return {format_thousands(p->total_games), 10.5f, kWhite, true, "Games", *p->history_error};
  // No count came: unknown, not none.
  if (p->total_games == 0 && !match_counts_known(*p)) return {"\u2014", 10, kMutedText, false, std::nullopt, std::nullopt};
  // A zero gets here only when the match counts are known, so it is shown as a real "0".
  return {format_thousands(p->total_games), 10.5f, kWhite, true, "Games", std::nullopt};
}

void draw_stat_cell(ImVec2 size, std::string_view value, Rgba plain, bool highlight, Rgba highlight_colour,
                    std::string_view hover, bool compact) {
  const ImVec2 a = ImGui::GetCursorScreenPos();
  ImGui::Dummy(size);
  if (ImGui::IsItemHovered() && !hover.empty()) ImGui::SetTooltip("%.*s", static_cast<int>(hover.size()), hover.data());
  const float ts = stat_cell_text_size(compact);
  const ImVec2 e = monospace_text_extent(value, ts);
  const ImVec2 c(a.x + size.x * 0.5f, a.y + size.y * 0.5f);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Drawn before the text so that the value lands on top of the pill.
  if (highlight) draw_value_pill(dl, c, e, highlight_colour == kGreen);
  paint_text(dl, ImVec2(c.x - e.x * 0.5f, c.y - e.y * 0.5f), ts, highlight ? highlight_colour : plain, value, false,
             monospace_font());
}

void draw_rank_cell(const RosterPlayerProfile* profile, ImVec2 min, ImVec2 max, float row_height,
                    const TextureStore& textures) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, ImGui::GetStyle().ItemSpacing.y));
  const float cy = (min.y + max.y) * 0.5f;
  if (profile) {
    const RankCellSizes s = rank_cell_sizes(row_height);
    ImGui::SetCursorScreenPos(ImVec2(min.x, cy - s.box_height * 0.5f));
    draw_rank_column(*profile, max.x - min.x, s.box_height, s.icon_side, false, textures);
  } else {
    const ImVec2 e = text_extent(kRankCellLoading, 10);
    paint_text(ImGui::GetWindowDrawList(), ImVec2(min.x + 4, cy - e.y * 0.5f), 10, kMutedText, kRankCellLoading);
  }
  ImGui::PopStyleVar();
}

bool draw_games_cell(const RosterPlayerProfile* profile, ImVec2 min, ImVec2 max) {
  const GamesCellModel m = games_cell_model(profile);
  const ImVec2 e = text_extent(m.text, m.text_size, m.strong ? strong_font() : nullptr);
  const ImVec2 ce = m.caption ? text_extent(*m.caption, 8.5f) : ImVec2(0, 0);
  // A count 30 wide with a caption 20 wide makes 53, so in a cell 100 wide the line starts 23.5
  // in.
  const float w = e.x + (m.caption ? 3 + ce.x : 0);
  const float x = (min.x + max.x - w) * 0.5f, cy = (min.y + max.y) * 0.5f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  paint_text(dl, ImVec2(x, cy - e.y * 0.5f), m.text_size, m.colour, m.text, m.strong);
  // Adding the height difference lines up the bottoms of the two text boxes.
  if (m.caption) paint_text(dl, ImVec2(x + e.x + 3, cy - e.y * 0.5f + (e.y - ce.y)), 8.5f, kMutedText, *m.caption);
  const ImVec2 a(x, cy - e.y * 0.5f), b(x + w, cy + e.y * 0.5f);
  if (!pointer_in(a, b)) return false;
  // The error text takes the hover, and false keeps the caller's card from competing with it.
  if (m.hover) {
    ImGui::SetTooltip("%s", m.hover->c_str());
    return false;
  }
  return true;
}

}  // namespace vv::ui
