/*
 * Computes widths and toolbar texts for the Info tab and applies its toolbar clicks, all without
 * drawing. The width and text functions only read what they are given, while the apply_ functions
 * change the InfoState passed in. The Alt-Fire button's text and its click rule rest on the same
 * two fields, so they must change together.
 */
#include "src/ui/info/info_layout.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include "src/ui/info/stat_columns.h"

namespace vv::ui {

InfoSplit info_split_widths(float available_width) {
  InfoSplit s;
  // A width of 1000 gives 310, raised to 360, which leaves 620 on the right after the two gaps.
  // The 0.31 share itself applies from about 1161 to 1419.
  s.left = std::min(440.0f, std::max(360.0f, static_cast<float>(0.31 * double(available_width))));
  s.right = std::max(available_width - s.left - 2 * kInfoDividerGap, kInfoMinRightWidth);
  return s;
}

BoonColumnWidths boon_column_widths(float panel_width) {
  static constexpr std::array<float, 8> kWeights{1.35f, 0.9f, 1.05f, 1.0f, 1.45f, 0.9f, 1.05f, 1.0f};
  // The weights add up to 8.7, so dividing by it turns each into its share of the basis; changing
  // a weight means changing that sum too. A panel of 300 uses the basis 340, and its first column
  // gets floor(340 * 1.35 / 8.7) = 52.
  const float basis = std::max(panel_width - 14.0f, 340.0f);
  BoonColumnWidths out;
  for (size_t i = 0; i < kWeights.size(); ++i) {
    out.widths[i] = std::floor(basis * kWeights[i] / 8.7f);
    out.total += out.widths[i];
  }
  // The total sums the floored widths, so it can fall short of the basis by a few units.
  return out;
}

size_t visible_stat_count(const InfoState& s) {
  return static_cast<size_t>(std::count(s.hidden_stats.begin(), s.hidden_stats.end(), false));
}

std::string showing_columns_text(const InfoState& s) {
  return fmt::format("Showing {} of {} columns", visible_stat_count(s), kHeroStatCount);
}

std::string columns_button_text(bool open) { return open ? "Columns  \u25b4" : "Columns  \u25be"; }

namespace {

// A column as the notice names it: its label on one line, without its unit.
std::string column_name(size_t stat) {
  std::string label(STAT_COLUMNS[stat].label);
  std::replace(label.begin(), label.end(), '\n', ' ');
  // Cuts from the last opening bracket, and only when the label ends with a closing one, so a
  // bracket in mid-label stays.
  if (const size_t unit = label.rfind(" ("); unit != std::string::npos && label.ends_with(")")) label.erase(unit);
  return label;
}

// "A", "A and B", "A, B and C".
std::string and_list(const std::vector<std::string>& items) {
  // An empty list has to leave here, because end() - 1 and back() below need at least one item.
  if (items.size() <= 1) return items.empty() ? std::string() : items.front();
  return fmt::format("{} and {}", fmt::join(items.begin(), items.end() - 1, ", "), items.back());
}

// At most three names, then "and {n} more heroes".
std::string hero_list(const std::vector<std::string_view>& names) {
  constexpr size_t kNamed = 3;
  if (names.size() > kNamed)
    return fmt::format("{} and {} more heroes", fmt::join(names.begin(), names.begin() + kNamed, ", "),
                       names.size() - kNamed);
  return and_list(std::vector<std::string>(names.begin(), names.end()));
}

}  // namespace

std::string builtin_values_text(const InfoState& s) {
  std::vector<const HeroInfoEntry*> heroes;
  for (const HeroInfoEntry& e : s.heroes)
    if (!e.is_alt) heroes.push_back(&e);
  const auto has = [](const HeroInfoEntry& e, size_t i) { return e.stats[i].kind != HeroStatKind::Missing; };
  // The columns with a value for every hero, and each hero's other columns, grouped by the set.
  std::vector<size_t> everywhere;
  // all_of is true for an empty list, so without the check on heroes each column would count as
  // held by every hero.
  for (size_t i = 0; i < kHeroStatCount; ++i)
    if (!heroes.empty() && std::all_of(heroes.begin(), heroes.end(), [&](const HeroInfoEntry* e) { return has(*e, i); }))
      everywhere.push_back(i);
  std::vector<std::pair<std::vector<size_t>, std::vector<std::string_view>>> groups;  // columns, heroes
  for (const HeroInfoEntry* e : heroes) {
    std::vector<size_t> own;
    for (size_t i = 0; i < kHeroStatCount; ++i)
      if (has(*e, i) && std::find(everywhere.begin(), everywhere.end(), i) == everywhere.end()) own.push_back(i);
    if (own.empty()) continue;
    // Both vectors were filled in ascending column order, so plain equality finds the same set.
    // Groups stay in the order in which their first hero appears.
    auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& x) { return x.first == own; });
    if (g == groups.end()) groups.push_back({own, {e->name}});
    else g->second.push_back(e->name);
  }
  std::vector<std::string> parts;
  for (const auto& [columns, names] : groups) {
    std::vector<std::string> labels;
    for (size_t i : columns) labels.push_back(column_name(i));
    // A hero's own columns never overlap the shared ones, so the two sizes can be added to test
    // for full coverage.
    const bool all = columns.size() + everywhere.size() == kHeroStatCount;
    parts.push_back(fmt::format("{} for {}", all ? std::string("all columns") : and_list(labels), hero_list(names)));
  }
  if (!everywhere.empty() && !parts.empty()) {
    std::vector<std::string> labels;
    for (size_t i : everywhere) labels.push_back(column_name(i));
    parts.push_back(fmt::format("{} for every hero", and_list(labels)));
  } else if (!everywhere.empty()) {
    std::vector<std::string> labels;
    for (size_t i : everywhere) labels.push_back(column_name(i));
    return fmt::format("built-in values: {} for every hero, nothing else", and_list(labels));
  }
  if (parts.empty()) return "no built-in values";
  return fmt::format("built-in values: {}", fmt::join(parts, "; "));
}

std::string alt_fire_button_text(const InfoState& s) {
  return s.show_all_alt_fire || !s.alt_fire_expanded.empty() ? "Hide Alt-Fire" : "Show Alt-Fire";
}

void apply_alt_fire_button(InfoState& s) {
  // The set is read before it is cleared: with one hero expanded and the flag off, the flag stays
  // off and the clearing below hides that hero.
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
  // The reversed bounds make contains fail for any point.
  constexpr float inf = std::numeric_limits<float>::infinity();
  return {inf, inf, -inf, -inf};
}

void apply_columns_button(InfoState& s) { s.columns_panel_open = !s.columns_panel_open; }

bool columns_panel_closes(const ColumnsPanelInput& in) {
  if (in.escape) return true;
  if (!in.press) return false;
  // A press on the button is left to apply_columns_button, which flips the same flag; closing here
  // too would work against that flip.
  const auto [x, y] = *in.press;
  return !in.panel.contains(x, y) && !in.button.contains(x, y);
}

void apply_columns_panel_close(InfoState& s, const ColumnsPanelInput& in) {
  // A closed panel returns first, so presses elsewhere do not empty the filter text.
  if (!s.columns_panel_open || !columns_panel_closes(in)) return;
  s.columns_panel_open = false;
  s.stat_filter.clear();
}

}  // namespace vv::ui
