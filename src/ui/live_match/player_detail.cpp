/*
 * Fills the hover pop-up of a roster player, drawing into the window the caller has already
 * opened. Small functions without drawing choose the texts, cells and colours, and
 * draw_player_detail stacks them from top to bottom in a column 310 wide. Without a profile it
 * ends after the name, the visibility badge and a loading line. Text placed straight on the draw
 * list does not move the ImGui cursor, so those parts are positioned from a corner saved
 * beforehand.
 */
#include "src/ui/live_match/player_detail.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

#include "src/core/text.h"
#include "src/records/player_name.h"
#include "src/ui/components/fonts.h"
#include "src/ui/components/widget_math.h"
#include "src/ui/live_match/player_chips.h"

namespace vv::ui {
namespace {


// Counts UTF-8 characters, not bytes: the lead byte gives the length, and only one-byte characters
// are upper-cased. "haze" gives "HA". A character cut off at the end of the name is copied as far
// as it goes, since substr stops at the end.
std::string two_upper(std::string_view name) {
  std::string out;
  size_t chars = 0;
  for (size_t i = 0; i < name.size() && chars < 2; ++chars) {
    size_t len = 1;
    const auto c = static_cast<unsigned char>(name[i]);
    if (c >= 0xF0) len = 4; else if (c >= 0xE0) len = 3; else if (c >= 0xC0) len = 2;
    std::string piece(name.substr(i, len));
    if (len == 1) piece[0] = static_cast<char>(std::toupper(c));
    out += piece;
    i += len;
  }
  return out;
}

}  // namespace

VisibilityBadge steam_visibility_badge(const RosterPlayerProfile* p) {
  // Tested before the stored visibility, so the dash shows whatever value the profile still holds.
  if (p && p->visibility_failure) return {"Steam: \u2014", kMutedText};  // not known yet: asked again
  switch (p ? p->steam_visibility : SteamVisibility::Unknown) {
    case SteamVisibility::Public: return {"Steam: Public", kGreen};
    case SteamVisibility::FriendsOnly: return {"Steam: Friends Only", kGold};
    case SteamVisibility::Private: return {"Steam: Private", kRedText};
    default: return {"Steam: Unknown", kMutedText};
  }
}

std::vector<RankHistoryCell> rank_history_cells(const RosterPlayerProfile& p) {
  std::optional<RankBadge> current;
  // Tier 0 means no rank; the cell then stays empty and its fallback text is drawn instead.
  if (p.rank_tier != 0) current = RankBadge{p.rank_name, p.rank_color, p.rank_tier, p.rank_subrank};
  // The current rank is the community API's estimate from match badges. A Season 1 rank is
  // shown only when one is known: the service sends none, and "Unranked" there would be made up.
  std::vector<RankHistoryCell> cells{{"EST. RANK", current, p.rank_failed ? "\u2014" : "Unranked"}};
  if (p.season1_rank && p.season1_rank->tier != 0) cells.push_back({"SEASON 1", p.season1_rank, "Unranked"});
  cells.push_back({"PRE-MM", p.pre_mm_rank, "\u2014"});
  return cells;
}

const char* top_heroes_empty_text(const RosterPlayerProfile& p) {
  return p.hero_stats_failed ? "Hero stats could not be loaded. They are asked again by themselves."
                             : "No hero stats available";
}

std::optional<std::string> detail_level_line(uint32_t level, uint32_t objective) {
  if (level != 0 && objective != 0)
    return fmt::format("Level {}  \u2022  Objective Damage: {}", level, format_thousands(objective));
  if (level != 0) return fmt::format("Level {}", level);
  if (objective != 0) return fmt::format("Objective Damage: {}", format_thousands(objective));
  return std::nullopt;
}

Rgba top_hero_win_rate_colour(float w) {
  if (w >= 54.0f) return kGreen;
  if (w >= 48.0f) return kGold;
  return kRedText;
}

void draw_rank_history_column(const char* title, const std::optional<RankBadge>& rank, const TextureStore& textures,
                              const char* fallback, float width) {
  // The group makes the whole column one ImGui item, so the caller can read its lower edge with
  // GetItemRectMax.
  ImGui::BeginGroup();
  ImFont* strong = strong_font();
  strong_label(title, 9.5f, kMutedText);
  space(2);
  if (rank) {
    icon_tile(textures, fmt::format("rank_{}_{}", rank->tier, rank->subrank), 22, 22, "R", std::nullopt, false);
    ImGui::SameLine();
    // The 30 leaves room for the 22 wide icon and the spacing after it. A cell 98 wide leaves 68
    // for the name; the floor of 10 keeps the width positive in a very narrow one.
    strong_label(fit_text(rank->name, 11.0f, std::max(width - 30.0f, 10.0f), strong), 11.0f,
                 parse_hex_color(rank->color, kWhite));
  } else {
    sized_label(fallback, 11.0f, kMutedText);
  }
  ImGui::EndGroup();
}

void draw_player_detail(const RosterEntry& player, const RosterPlayerProfile* profile, const TextureStore& textures) {
  constexpr float kWidth = 310;
  // An item without height that holds the window open to the full width; the badge and the hero
  // texts are on the draw list and would not widen it.
  ImGui::Dummy(ImVec2(kWidth, 0));
  const ImVec2 row = ImGui::GetCursorScreenPos();
  ImFont* strong = strong_font();
  strong_label(single_line_name(shown_player_name(player.name)), 14.0f, player.is_me ? kGold : kWhite);
  const VisibilityBadge badge = steam_visibility_badge(profile);
  {
    const ImVec2 e = text_extent(badge.text, 10.5f, strong);
    // Built from the right edge leftwards, so the badge stays flush right whatever its text: 6 of
    // padding on each side, 2 above and below.
    const ImVec2 b1(row.x + kWidth, row.y + e.y + 4);
    const ImVec2 b0(b1.x - e.x - 12, row.y);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(b0, b1, col({28, 5, 8}), 4);
    dl->AddRect(b0, b1, col(badge.colour), 4, 0, 1);
    dl->AddText(strong, 10.5f, ImVec2(b0.x + 6, b0.y + 2), col(badge.colour), badge.text);
  }
  space(6);
  if (!profile) {
    ImGui::TextColored(ImVec4(kMutedText.r / 255.f, kMutedText.g / 255.f, kMutedText.b / 255.f, 1), "%s",
                       "Loading deadlock-api profile...");
    return;
  }
  {
    const ImVec2 f0 = ImGui::GetCursorScreenPos();
    const auto cells = rank_history_cells(*profile);
    // The 16 is 8 of padding on each side: two cells get 147 each, three get 98.
    const float cell = (kWidth - 16) / static_cast<float>(cells.size());
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The frame's height is known only once the columns are drawn, yet it must lie behind them.
    // The columns therefore go to channel 1 first and the frame to channel 0 afterwards; the merge
    // puts channel 0 underneath.
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    float bottom = f0.y + 8;
    for (size_t i = 0; i < cells.size(); ++i) {
      ImGui::SetCursorScreenPos(ImVec2(f0.x + 8 + cell * static_cast<float>(i), f0.y + 8));
      draw_rank_history_column(cells[i].title, cells[i].rank, textures, cells[i].fallback, cell);
      bottom = std::max(bottom, ImGui::GetItemRectMax().y);
    }
    bottom += 8;
    dl->ChannelsSetCurrent(0);
    dl->AddRectFilled(f0, ImVec2(f0.x + kWidth, bottom), col(kPopupFill), 6);
    dl->AddRect(f0, ImVec2(f0.x + kWidth, bottom), col(kDarkRedBorder), 6, 0, 1);
    dl->ChannelsMerge();
    // Drawing the cells has moved the cursor, so it is set below the frame, and the empty item
    // makes ImGui count that place in the window's size.
    ImGui::SetCursorScreenPos(ImVec2(f0.x, bottom));
    ImGui::Dummy(ImVec2(kWidth, 0));
  }
  const auto chips = build_player_chips(*profile);
  if (!chips.empty()) {
    space(6);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 4));
    float x = 0;
    for (size_t i = 0; i < chips.size(); ++i) {
      const float w = player_chip_width(chips[i]);
      // x is the width used on the current line, and the 4 matches the item spacing pushed above.
      // With 200 used, a chip of 100 stays (304) and one of 110 would reach 314, so it wraps and x
      // starts again at 0.
      if (i && x + 4 + w <= kWidth) {
        ImGui::SameLine();
        x += 4;
      } else if (i) {
        x = 0;
      }
      draw_player_chip(chips[i]);
      x += w;
    }
    ImGui::PopStyleVar();
  }
  space(8);
  strong_label("TOP 5 MOST PLAYED HEROES", 10.5f, kGold);
  space(4);
  if (profile->top_heroes.empty()) {
    sized_label(top_heroes_empty_text(*profile), 11.5f, kMutedText);
  } else {
    for (const TopHeroStat& h : profile->top_heroes) {
      const ImVec2 r0 = ImGui::GetCursorScreenPos();
      icon_tile(textures, fmt::format("hero_{}", h.hero_id), 22, 22, two_upper(h.hero_name), kDarkRedBorder, false);
      ImDrawList* dl = ImGui::GetWindowDrawList();
      const std::string name = fit_text(h.hero_name, 12.0f, 118, strong);
      dl->AddText(strong, 12.0f, ImVec2(r0.x + 28, r0.y + 4), col(kWhite), name.c_str());
      const std::string wr = fmt::format("{:.1f}% WR", h.win_rate);
      const float wr_w = text_extent(wr, 11.5f, strong).x;
      // The right-hand texts are placed from the right edge inwards: the win rate first, then the
      // games count to its left, shifted by the win rate's measured width.
      dl->AddText(strong, 11.5f, ImVec2(r0.x + kWidth - wr_w, r0.y + 4), col(top_hero_win_rate_colour(h.win_rate)),
                  wr.c_str());
      const std::string games = fmt::format("{} games  \u2022 ", h.games);
      const float g_w = text_extent(games, 11.5f).x;
      dl->AddText(ImGui::GetFont(), 11.5f, ImVec2(r0.x + kWidth - wr_w - 4 - g_w, r0.y + 4), col(kMutedText), games.c_str());
      space(2);
    }
  }
  if (auto line = detail_level_line(player.level, player.objective_damage)) {
    space(4);
    sized_label(*line, 10.5f, kPaleText);
  }
  // The same condition under which the card acts on a click on the name, so the hint does not
  // promise a click that does nothing.
  if (player.steam_id_64) {
    space(2);
    sized_label("Click player name to open in Steam client", 10.0f, kMutedText);
  }
}

}  // namespace vv::ui
