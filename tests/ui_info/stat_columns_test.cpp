// The stat columns: the columns panel's filter and list, the row order of a sorted table, the
// room rules of a cell; and the boons table's cells and row colours.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "src/info/hero_info_data.h"
#include "src/ui/info/boons_table.h"
#include "src/ui/info/stat_columns.h"

namespace vv::ui {
namespace {

std::vector<size_t> matching_stats(std::string_view filter) {
  std::vector<size_t> out;
  for (const StatPanelGroup& g : stat_panel_groups(filter)) out.insert(out.end(), g.stats.begin(), g.stats.end());
  return out;
}

TEST(StatColumns, KeysFollowTheStatIndex) {
  for (size_t i = 0; i < kHeroStatCount; ++i) EXPECT_EQ(STAT_COLUMNS[i].key, hero_stat_key(i)) << i;
}

TEST(StatColumns, Filter) {
  struct Case {
    const char* filter;
    std::vector<size_t> stats;
  };
  std::vector<size_t> all(kHeroStatCount);
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  const Case cases[] = {
      {"", all},
      {"   ", all},
      {"dps", {0, 1}},
      {"tech", {25, 36}},        // through the keys TechResist and TechPower
      {"SPIRIT", {25, 36}},      // the labels "Spirit Resist (%)" and "Spirit Power"
      {"between bursted", {}},  // the label breaks the line there
      {"between", {11}},
      {"nothing like it", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    EXPECT_EQ(matching_stats(c.filter), c.stats);
  }
  EXPECT_EQ(stat_panel_groups("").size(), 3u);
  const auto spirit_only = stat_panel_groups("spirit power");
  ASSERT_EQ(spirit_only.size(), 1u);
  EXPECT_EQ(spirit_only[0], (StatPanelGroup{StatGroup::Spirit, {36}}));
  EXPECT_EQ(stat_checkbox_label(STAT_COLUMNS[11]), "Time Between Bursted Bullets (s)");
  EXPECT_EQ(kNoStatsMatchText, "No stats match your filter.");
}

TEST(StatColumns, HideAllThenSelectAll) {
  std::array<bool, kHeroStatCount> hidden{};
  set_all_hidden(hidden, true);
  EXPECT_TRUE(std::all_of(hidden.begin(), hidden.end(), [](bool b) { return b; }));
  set_all_hidden(hidden, false);
  EXPECT_TRUE(std::none_of(hidden.begin(), hidden.end(), [](bool b) { return b; }));
}

HeroInfoEntry stat_columns_entry(std::string name, HeroStatValue stat, size_t index = 0) {
  HeroInfoEntry e;
  e.name = std::move(name);
  e.key = e.name;
  e.stats[index] = stat;
  return e;
}

HeroStatValue number_stat(double base, double per_boon = 0) {
  return {HeroStatKind::Number, false, base, per_boon, 0, 0};
}

// The names in the order a stable sort by info_row_is_less leaves them.
std::vector<std::string> sorted_names(std::vector<HeroInfoEntry> rows, const InfoSort& sort, bool descending,
                                      uint32_t level = 0) {
  std::stable_sort(rows.begin(), rows.end(), [&](const HeroInfoEntry& a, const HeroInfoEntry& b) {
    return info_row_is_less(a, b, sort, descending, level, 0);
  });
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.name);
  return out;
}

TEST(StatColumns, RowOrder) {
  const InfoSort by_dps = info_sort::ByStat{0, false};
  const std::vector<HeroInfoEntry> rows = {
      stat_columns_entry("Bee", number_stat(20)), stat_columns_entry("Ant", number_stat(20)),
      stat_columns_entry("None", HeroStatValue{}), stat_columns_entry("Low", number_stat(5)),
      stat_columns_entry("Also none", HeroStatValue{})};
  // Missing first ascending (two missing equal but for the name), ties by name.
  EXPECT_EQ(sorted_names(rows, by_dps, false), (std::vector<std::string>{"Also none", "None", "Low", "Ant", "Bee"}));
  // Descending reverses everything, the tie-break included: missing last.
  EXPECT_EQ(sorted_names(rows, by_dps, true), (std::vector<std::string>{"Bee", "Ant", "Low", "None", "Also none"}));

  // A Flag sorts as 1 or 0.
  const std::vector<HeroInfoEntry> flags = {
      stat_columns_entry("Yes", HeroStatValue{HeroStatKind::Flag, true}, 8),
      stat_columns_entry("No", HeroStatValue{HeroStatKind::Flag, false}, 8),
      stat_columns_entry("Half", number_stat(0.5), 8)};
  EXPECT_EQ(sorted_names(flags, info_sort::ByStat{8, false}, false), (std::vector<std::string>{"No", "Half", "Yes"}));

  // By name: ASCII case folded; names equal but for case keep their order either way.
  const std::vector<HeroInfoEntry> names = {stat_columns_entry("beta", {}), stat_columns_entry("Alpha", {}),
                                            stat_columns_entry("BETA", {}), stat_columns_entry("alp", {})};
  EXPECT_EQ(sorted_names(names, info_sort::ByName{}, false), (std::vector<std::string>{"alp", "Alpha", "beta", "BETA"}));
  EXPECT_EQ(sorted_names(names, info_sort::ByName{}, true), (std::vector<std::string>{"beta", "BETA", "Alpha", "alp"}));

  // A stat that grows with boons reorders when the level changes.
  const std::vector<HeroInfoEntry> growing = {stat_columns_entry("Flat", number_stat(100)),
                                              stat_columns_entry("Grows", number_stat(90, 2))};
  EXPECT_EQ(sorted_names(growing, by_dps, true, 0), (std::vector<std::string>{"Flat", "Grows"}));
  EXPECT_EQ(sorted_names(growing, by_dps, true, 10), (std::vector<std::string>{"Grows", "Flat"}));
}

TEST(StatColumns, BadgeAndArrowRoom) {
  EXPECT_FALSE(badge_fits(120, 100));
  EXPECT_TRUE(badge_fits(120.5f, 100));
  EXPECT_FALSE(gain_arrow_fits(116, 100));
  EXPECT_TRUE(gain_arrow_fits(116.5f, 100));
}

TEST(BoonsTable, FirstBuiltinRowCells) {
  const BoonRowCells c = boon_row_cells(DEFAULT_BOON_LEVELS[0]);
  EXPECT_EQ(c.souls_delta, std::nullopt);
  EXPECT_EQ(c.checks, (std::array<bool, 3>{false, true, false}));
  EXPECT_EQ(c.souls_total, 600u);
  EXPECT_EQ(c.totals, (std::array<std::optional<uint32_t>, 3>{std::nullopt, 1u, std::nullopt}));
  const BoonRowCells last = boon_row_cells(DEFAULT_BOON_LEVELS[35]);
  EXPECT_EQ(last.souls_delta, 3700u);
  EXPECT_EQ(last.totals, (std::array<std::optional<uint32_t>, 3>{35u, 4u, 32u}));
  EXPECT_EQ(boon_column_title(6), "Ability\nUnlock");
}

TEST(BoonsTable, HighlightFollowsTheLevel) {
  const BoonLevelRow& first = DEFAULT_BOON_LEVELS[0];  // 0 boons
  const BoonLevelRow& last = DEFAULT_BOON_LEVELS[35];  // 35 boons
  EXPECT_EQ(boon_row_fill(first, 0, false, 0), kBoonHighlight);
  EXPECT_EQ(boon_row_fill(first, 0, true, 0), kBoonHighlight);  // hover never replaces it
  EXPECT_EQ(boon_row_fill(first, 35, true, 0), (Rgba{60, 54, 47}));
  EXPECT_EQ(boon_row_fill(first, 35, false, 0), (Rgba{38, 33, 29}));
  EXPECT_EQ(boon_row_fill(last, 35, false, 35), kBoonHighlight);
  EXPECT_EQ(boon_row_fill(last, 20, false, 35), (Rgba{45, 40, 35}));
  EXPECT_EQ(boon_row_fill(first, -1, false, 0), (Rgba{38, 33, 29}));  // no row has that level
}

}  // namespace
}  // namespace vv::ui
