/*
 * Sums up a player's profile as a short list of coloured tags and draws such a tag.
 * build_player_chips runs through fixed rules in order, taking the peak from peak_rank and the
 * guard for newcomers from match_counts_known. player_chip_width and draw_player_chip measure the
 * label with the same size and margins, so a caller can lay chips out by width before it draws
 * them. Nothing is kept between calls.
 */
#include "src/ui/live_match/player_chips.h"

#include <fmt/format.h>
#include <imgui.h>

#include "src/ui/components/widget_math.h"

namespace vv::ui {
namespace {

// The subrank decides only within one tier: tier 9 subrank 1 beats tier 8 subrank 6. Equal badges
// give false, which is what lets Season 1 win a tie.
bool higher(const RankBadge& a, const RankBadge& b) {
  return a.tier != b.tier ? a.tier > b.tier : a.subrank > b.subrank;
}

PlayerChip chip(std::string label, std::string tooltip, Rgba text, Rgba fill, Rgba stroke) {
  return PlayerChip{std::move(label), std::move(tooltip), text, fill, stroke};
}

}  // namespace

std::optional<PeakRank> peak_rank(const RosterPlayerProfile& p) {
  // The result points into p, so it must not outlive the profile.
  const RankBadge* s1 = p.season1_rank && p.season1_rank->tier != 0 ? &*p.season1_rank : nullptr;
  const RankBadge* pre = p.pre_mm_rank && p.pre_mm_rank->tier != 0 ? &*p.pre_mm_rank : nullptr;
  if (s1 && pre) return higher(*pre, *s1) ? PeakRank{pre, "Pre-MM"} : PeakRank{s1, "Season 1"};
  if (s1) return PeakRank{s1, "Season 1"};
  if (pre) return PeakRank{pre, "Pre-MM"};
  return std::nullopt;
}

bool match_counts_known(const RosterPlayerProfile& p) { return !p.top_heroes.empty(); }

std::vector<PlayerChip> build_player_chips(const RosterPlayerProfile& p) {
  std::vector<PlayerChip> chips;
  if (const auto peak = peak_rank(p)) {
    const uint32_t t = peak->badge->tier;
    const std::string tip = fmt::format("Peaked {} ({})", peak->badge->name, peak->source);
    // Tier 9 counts only against a known current rank at least two tiers lower: 9 against 7 gives
    // the chip, 9 against 8 does not.
    if (t >= 11)
      chips.push_back(chip("ETERNUS PEAK", tip, {255, 224, 130}, premul(82, 22, 58, 235), {244, 114, 182}));
    else if (t == 10 || (t == 9 && p.rank_tier != 0 && t >= p.rank_tier + 2))
      chips.push_back(chip("HIGH PEAK RANK", tip, {220, 176, 255}, premul(54, 24, 82, 220), {186, 128, 248}));
  }
  if (!p.recent_matches.empty()) {
    const bool won = p.recent_matches.front().won;
    // Counts equal results from the front of the list and stops at the first different one: won,
    // won, lost gives 2 and no chip.
    size_t n = 0;
    while (n < p.recent_matches.size() && p.recent_matches[n].won == won) ++n;
    if (n >= 3) {
      if (won)
        chips.push_back(chip(fmt::format("WIN STREAK \u00b7 {}", n), fmt::format("Won last {} matches in a row", n),
                             kGreen, premul(16, 62, 38, 220), {44, 178, 104}));
      else
        chips.push_back(chip(fmt::format("LOSE STREAK \u00b7 {}", n), fmt::format("Lost last {} matches in a row", n),
                             kRedText, premul(92, 18, 28, 225), {235, 92, 108}));
    }
  }
  if (p.hero_win_rate) {
    const float x = *p.hero_win_rate;
    const uint32_t g = p.hero_games;
    const std::string kda = p.hero_kda ? fmt::format(" ({:.2f} KDA)", *p.hero_kda) : std::string();
    // The two brackets overlap, so the stricter one comes first. Below it, 56% over 15 games is
    // enough, while 59% over 12 games also needs a known KDA of 3 or more.
    if (x >= 70.0f && g >= 8)
      chips.push_back(chip("EXTREME WINRATE", fmt::format("{:.1f}% WR across {} games{} (70%+)", x, g, kda),
                           {255, 182, 92}, premul(84, 34, 10, 230), {251, 146, 60}));
    else if ((g >= 15 && x >= 55.0f) || (g >= 10 && g <= 14 && x >= 58.0f && p.hero_kda && *p.hero_kda >= 3.0f))
      chips.push_back(chip("STRONG HERO", fmt::format("{:.1f}% WR across {} games{}", x, g, kda), kGold,
                           premul(74, 52, 14, 225), {225, 180, 52}));
  }
  if (!p.history_error && match_counts_known(p)) {
    if (p.total_games <= 75)
      chips.push_back(chip("NEW PLAYER", fmt::format("{} total matches played", format_thousands(p.total_games)),
                           {94, 214, 255}, premul(18, 50, 68, 220), {66, 198, 232}));
    if (p.hero_games < 6)
      chips.push_back(chip("NEW HERO", fmt::format("Only {} {} on this hero", p.hero_games, p.hero_games == 1 ? "game" : "games"),
                           {147, 197, 253}, premul(24, 42, 72, 220), {96, 165, 250}));
  }
  return chips;
}

float player_chip_width(const PlayerChip& chip) { return text_extent(chip.label, 9.0f).x + 12.0f; }

WidgetResponse draw_player_chip(const PlayerChip& chip) {
  const ImVec2 e = text_extent(chip.label, 9.0f);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImVec2 size(e.x + 12.0f, e.y + 4.0f);
  // The label is the ImGui ID, so equal labels in one ID scope would clash.
  ImGui::PushID(chip.label.c_str());
  ImGui::InvisibleButton("##chip", ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
  ImGui::PopID();
  WidgetResponse r{ImGui::IsItemClicked(), ImGui::IsItemHovered(), pos, ImVec2(pos.x + size.x, pos.y + size.y)};
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(r.min, r.max, col(chip.fill_color), 4.0f);
  dl->AddRect(r.min, r.max, col(chip.stroke_color), 4.0f, 0, 1.0f);
  dl->AddText(ImGui::GetFont(), 9.0f, ImVec2(pos.x + 6.0f, pos.y + 2.0f), col(chip.text_color), chip.label.c_str());
  // Passed through "%s" because tooltips hold percent signs, as in "(70%+)".
  if (r.hovered && !chip.tooltip.empty()) ImGui::SetTooltip("%s", chip.tooltip.c_str());
  return r;
}

}  // namespace vv::ui
