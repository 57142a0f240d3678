#include "src/ui/info/info_layout.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

namespace vv::ui {

InfoSplit info_split_widths(float available_width) {
  InfoSplit s;
  s.left = std::min(440.0f, std::max(360.0f, static_cast<float>(0.31 * double(available_width))));
  s.right = std::max(available_width - s.left - 2 * kInfoDividerGap, kInfoMinRightWidth);
  return s;
}

BoonColumnWidths boon_column_widths(float panel_width) {
  static constexpr std::array<float, 8> kWeights{1.35f, 0.9f, 1.05f, 1.0f, 1.45f, 0.9f, 1.05f, 1.0f};
  const float basis = std::max(panel_width - 14.0f, 340.0f);
  BoonColumnWidths out;
  for (size_t i = 0; i < kWeights.size(); ++i) {
    out.widths[i] = std::floor(basis * kWeights[i] / 8.7f);
    out.total += out.widths[i];
  }
  return out;
}

size_t visible_stat_count(const InfoState& s) {
  return static_cast<size_t>(std::count(s.hidden_stats.begin(), s.hidden_stats.end(), false));
}

std::string showing_columns_text(const InfoState& s) {
  return fmt::format("Showing {} of {} columns", visible_stat_count(s), kHeroStatCount);
}

std::string columns_button_text(bool open) { return open ? "Columns  \u25b4" : "Columns  \u25be"; }

std::string builtin_values_text(const InfoState& s) {
  std::vector<std::string_view> names;
  for (const HeroInfoEntry& e : s.heroes) {
    if (e.is_alt) continue;
    for (size_t i = 0; i < kHeroStatCount; ++i) {
      if (i == stat_index(HeroStat::FireRate) || i == stat_index(HeroStat::GravityChange) ||
          i == stat_index(HeroStat::TechPower) || e.stats[i].kind == HeroStatKind::Missing)
        continue;
      names.push_back(e.name);
      break;
    }
  }
  if (names.empty()) return "no built-in values";
  constexpr size_t kNamed = 3;
  if (names.size() > kNamed)
    return fmt::format("built-in values for {} and {} more heroes",
                       fmt::join(names.begin(), names.begin() + kNamed, ", "), names.size() - kNamed);
  if (names.size() == 1) return fmt::format("built-in values for {} only", names[0]);
  return fmt::format("built-in values for {} and {} only", fmt::join(names.begin(), names.end() - 1, ", "),
                     names.back());
}

std::string alt_fire_button_text(const InfoState& s) {
  return s.show_all_alt_fire || !s.alt_fire_expanded.empty() ? "Hide Alt-Fire" : "Show Alt-Fire";
}

void apply_alt_fire_button(InfoState& s) {
  s.show_all_alt_fire = s.show_all_alt_fire ? false : s.alt_fire_expanded.empty();
  s.alt_fire_expanded.clear();
}

void apply_info_reset(InfoState& s) {
  s.boon_level = 0;
  s.bonus_spirit_power = 0;
  s.hero_filter.clear();
  s.sort = std::monostate{};
}

InfoRect InfoRect::empty() {
  constexpr float inf = std::numeric_limits<float>::infinity();
  return {inf, inf, -inf, -inf};
}

void apply_columns_button(InfoState& s) { s.columns_panel_open = !s.columns_panel_open; }

bool columns_panel_closes(const ColumnsPanelInput& in) {
  if (in.escape) return true;
  if (!in.press) return false;
  const auto [x, y] = *in.press;
  return !in.panel.contains(x, y) && !in.button.contains(x, y);
}

void apply_columns_panel_close(InfoState& s, const ColumnsPanelInput& in) {
  if (!s.columns_panel_open || !columns_panel_closes(in)) return;
  s.columns_panel_open = false;
  s.stat_filter.clear();
}

}  // namespace vv::ui
