// The hero table's rows (filter, grouping, expansion, ordinals), its header and toggle rules,
// initials, and cells before and after the game data replaces the built-in table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/info/hero_info_task.h"
#include "src/info/info_values.h"
#include "src/ui/info/info_layout.h"
#include "src/ui/info/info_rows.h"
#include "tests/support/info_tool/info_fixture.h"

namespace vv::ui {
namespace {

// The defaulted equality lets a whole table be compared in one EXPECT_EQ, row order included.
struct ShownRow {
  std::string name;
  bool expanded;
  bool operator==(const ShownRow&) const = default;
};

// A row's entry is an index into the state's heroes, so it is resolved against the same state the
// rows were built from. Each call also checks that the ordinals count the shown rows from 0
// without gaps, whatever the filter or expansion.
std::vector<ShownRow> shown_rows(const InfoState& s) {
  std::vector<ShownRow> out;
  const InfoRows r = build_info_rows(s);
  for (size_t i = 0; i < r.rows.size(); ++i) {
    EXPECT_EQ(r.rows[i].ordinal, i);
    out.push_back({s.heroes[r.rows[i].entry].name, r.rows[i].expanded});
  }
  return out;
}

HeroInfoEntry info_rows_entry(std::string key, std::string name, bool is_alt = false,
                              std::optional<std::string> base_key = std::nullopt, bool has_alt = false) {
  HeroInfoEntry e;
  e.key = std::move(key);
  // Copied from the field because the parameter has already been moved from; swapping in the
  // parameter here could leave the class name empty.
  e.class_name = e.key;
  e.name = std::move(name);
  e.is_alt = is_alt;
  e.base_key = std::move(base_key);
  e.has_alt = has_alt;
  return e;
}

TEST(InfoRows, FilterAndExpansion) {
  InfoState s = default_info_view_state();
  // The alt-fire row's name contains "shiv" too, but it stays out until its hero is expanded.
  s.hero_filter = "shiv";
  EXPECT_EQ(shown_rows(s), (std::vector<ShownRow>{{"Shiv", false}}));
  s.alt_fire_expanded = {"hero_shiv"};
  EXPECT_EQ(shown_rows(s), (std::vector<ShownRow>{{"Shiv", true}, {"Shiv (Alt-fire)", true}}));

  // "alt" in any case with every hero expanded: heroes shown for their matching alt-fire rows.
  s.alt_fire_expanded.clear();
  s.show_all_alt_fire = true;
  s.hero_filter = " aLT ";
  EXPECT_EQ(shown_rows(s), (std::vector<ShownRow>{{"Shiv", true},
                                                  {"Shiv (Alt-fire)", true},
                                                  {"Viscous", true},
                                                  {"Viscous (Alt-fire)", true},
                                                  {"Yamato", true},
                                                  {"Yamato (Alt-fire)", true}}));
  s.show_all_alt_fire = false;
  // With nothing expanded, alt-fire rows no longer count for the filter, so their heroes go as
  // well.
  EXPECT_TRUE(shown_rows(s).empty());

  s.hero_filter = "   ";  // only spaces: every primary row
  EXPECT_EQ(build_info_rows(s).rows.size(), 45u);
}

TEST(InfoRows, OnlyAsciiCapitalsAreLowered) {
  InfoState s;
  s.heroes = {info_rows_entry("hero_a", "\xc3\x89lan"), info_rows_entry("hero_b", "\xc3\xa9lan")};  // Élan, élan
  // The spaces are trimmed and only the L is lowered. The two accented letters differ in their
  // second byte, which lies outside ASCII and is left alone, so each spelling finds just its own
  // hero.
  s.hero_filter = " \xc3\x89L ";
  EXPECT_EQ(shown_rows(s), (std::vector<ShownRow>{{"\xc3\x89lan", false}}));
  s.hero_filter = "\xc3\xa9";
  EXPECT_EQ(shown_rows(s), (std::vector<ShownRow>{{"\xc3\xa9lan", false}}));
}

TEST(InfoRows, AltRowsWithoutTheirHeroAreNeverShown) {
  InfoState s;
  // This hero claims an alternate weapon, so showing all marks it expanded even though neither
  // alt-fire row below is tied to it. The tie is the base key: a key that merely looks related,
  // such as hero_a_alt, is not enough.
  s.heroes = {info_rows_entry("hero_a", "A", false, std::nullopt, true),
              info_rows_entry("hero_a_alt", "A (Alt-fire)", true),                  // no base key
              info_rows_entry("hero_x_alt", "X (Alt-fire)", true, "hero_missing")};  // unknown base key
  s.show_all_alt_fire = true;
  EXPECT_EQ(shown_rows(s), (std::vector<ShownRow>{{"A", true}}));
  s.hero_filter = "alt";
  // Both orphan names contain "alt", yet a match on them has no hero to bring into view.
  EXPECT_TRUE(shown_rows(s).empty());
}

TEST(InfoRows, ExpansionShiftsOrdinalsAndStripes) {
  InfoState s = default_info_view_state();
  const auto silver = [&] {
    const InfoRows r = build_info_rows(s);
    for (const InfoTableRow& row : r.rows)
      if (s.heroes[row.entry].key == "hero_werewolf") return row;
    return InfoTableRow{};
  };
  const InfoTableRow before = silver();
  EXPECT_EQ(before.ordinal, 32u);
  EXPECT_EQ(info_row_fill(false, before.ordinal), (Rgba{38, 33, 29}));
  // Shiv stands above this hero, so the extra alt-fire row moves it from ordinal 32 to 33. Stripes
  // go by ordinal and not by table entry, so its fill changes from the even to the odd colour and
  // neighbouring rows still alternate.
  s.alt_fire_expanded = {"hero_shiv"};
  const InfoTableRow after = silver();
  EXPECT_EQ(after.ordinal, 33u);
  EXPECT_EQ(info_row_fill(false, after.ordinal), (Rgba{45, 40, 35}));
  EXPECT_EQ(info_row_fill(true, 4), (Rgba{31, 34, 39}));
}

TEST(InfoRows, AllColumnsHidden) {
  InfoState s = default_info_view_state();
  s.hidden_stats.fill(true);
  const InfoRows r = build_info_rows(s);
  EXPECT_TRUE(r.visible_stats.empty());
  // The offsets hold one more value than there are visible columns: each column's left edge, then
  // the total width. With no columns only the leading 0 remains, so the content is as wide as the
  // 186 px hero column. The height is unaffected: a 44 px header and 45 rows of 28 px.
  EXPECT_EQ(r.column_offsets, std::vector<float>{0});
  EXPECT_EQ(r.stat_width(), 0);
  EXPECT_EQ(r.content_width(), 186);
  EXPECT_EQ(r.content_height(), 44 + 28 * 45);
  s.hidden_stats.fill(false);
  s.hidden_stats[0] = true;
  const InfoRows one = build_info_rows(s);
  // Visible columns are listed by their stat index, so hiding stat 0 puts stat 1 first, and the
  // second offset becomes that column's own width.
  EXPECT_EQ(one.visible_stats.front(), 1u);
  EXPECT_EQ(one.column_offsets[1], 132);  // Sustained DPS
}

TEST(InfoTable, StatHeaderCyclesAndArrowsFollow) {
  InfoSort sort;
  const Rgba bright{22, 18, 14}, dim{25, 20, 16, 105};
  struct Step {
    InfoSort expected;
    SortArrowColours arrows;
  };
  // The steps share one sort value and must run in this order: descending, ascending, then table
  // order. In each pair the first colour lights up for ascending and the second for descending.
  const Step steps[] = {{info_sort::ByStat{4, true}, {dim, bright}},
                        {info_sort::ByStat{4, false}, {bright, dim}},
                        {std::monostate{}, {dim, dim}}};
  for (const Step& step : steps) {
    apply_header_click(sort, {false, 4});
    EXPECT_EQ(sort, step.expected);
    EXPECT_EQ(sort_arrow_colours(stat_sort_arrows(sort, 4), false), step.arrows);
    EXPECT_EQ(stat_sort_arrows(sort, 5), SortArrows::None);
  }
  apply_header_click(sort, {false, 4});
  apply_header_click(sort, {false, 9});  // another column starts descending
  EXPECT_EQ(sort, InfoSort(info_sort::ByStat{9, true}));
}

TEST(InfoTable, HeroHeaderAlternatesAndWins) {
  InfoSort sort = info_sort::ByStat{3, true};
  apply_header_click(sort, {true, 3});  // the hero header wins over a stat cell of the same frame
  EXPECT_EQ(sort, InfoSort(info_sort::ByName{false}));
  EXPECT_EQ(sort_arrow_colours(name_sort_arrows(sort), true),
            (SortArrowColours{{255, 255, 255}, {230, 224, 215, 90}}));
  // The click above left the sort ascending, so these three give descending, ascending,
  // descending; the arrow check after the loop relies on that last state.
  for (bool descending : {true, false, true}) {
    apply_header_click(sort, {true, std::nullopt});
    EXPECT_EQ(sort, InfoSort(info_sort::ByName{descending}));  // never back to table order
  }
  EXPECT_EQ(name_sort_arrows(sort), SortArrows::Descending);
}

TEST(InfoTable, AltFireToggles) {
  InfoState s = default_info_view_state();
  s.show_all_alt_fire = true;
  // Collapsing one hero while all are shown cannot be told by the flag alone. The flag is cleared
  // and the other heroes with an alt-fire row are written into the set, so only Yamato closes.
  apply_alt_fire_toggle(s, "hero_yamato");
  EXPECT_FALSE(s.show_all_alt_fire);
  EXPECT_EQ(s.alt_fire_expanded, (std::set<std::string>{"hero_shiv", "hero_viscous"}));
  EXPECT_EQ(alt_fire_button_text(s), "Hide Alt-Fire");
  apply_alt_fire_toggle(s, "hero_yamato");
  apply_alt_fire_toggle(s, "hero_shiv");
  EXPECT_EQ(s.alt_fire_expanded, (std::set<std::string>{"hero_viscous", "hero_yamato"}));
}

TEST(InfoTable, Initials) {
  EXPECT_EQ(info_hero_initials("Grey Talon"), "GT");
  // The first character of each of the first two words is taken, whatever it is, so "&" counts as
  // a word and "Krill" is not reached.
  EXPECT_EQ(info_hero_initials("Mo & Krill"), "M&");
  EXPECT_EQ(info_hero_initials("Haze"), "H");
  EXPECT_EQ(info_hero_initials("abe"), "a");  // case kept
}

TEST(InfoTable, CellsBeforeAndAfterTheGameData) {
  InfoState s = default_info_view_state();
  const size_t dps = stat_index(HeroStat::DPS);
  EXPECT_TRUE(format_info_value(s.heroes[1].stats[dps], dps, 0, 0).missing);  // built-in row 1
  std::vector<size_t> transformed_open;
  // Remembers which stats are missing in row 34 so the same indices can be checked once the tables
  // are swapped. The key assertions below confirm that the new table has the expected heroes at
  // these positions.
  for (size_t i = 0; i < kHeroStatCount; ++i)
    if (s.heroes[34].stats[i].kind == HeroStatKind::Missing) transformed_open.push_back(i);
  // With an empty list the final loop would pass without checking anything.
  ASSERT_FALSE(transformed_open.empty());

  const testkit::GeneratedDefinitions defs = testkit::generated_definitions(48, 4000, 4000);
  HeroInfoTables tables = build_hero_info_tables(defs.heroes, defs.abilities, defs.catalog);
  s.heroes = std::move(tables.heroes);
  ASSERT_EQ(s.heroes[1].key, "hero_fencer");
  const InfoValueText after = format_info_value(s.heroes[1].stats[dps], dps, 0, 0);
  EXPECT_FALSE(after.missing);
  EXPECT_FALSE(after.text.empty());
  ASSERT_EQ(s.heroes[34].key, "hero_werewolf_transformed");
  for (size_t i : transformed_open) EXPECT_TRUE(format_info_value(s.heroes[34].stats[i], i, 0, 0).missing) << i;
}

// A hero the game's files lack keeps its built-in row: what they did not give is unknown, "—",
// not an empty cell; an alternate weapon's hero stats are none of its own and stay empty.
TEST(InfoTable, AHeroTheGameDataLacksReadsUnknown) {
  // Definitions for only three heroes leave others in the built table on their built-in rows.
  const testkit::GeneratedDefinitions defs = testkit::generated_definitions(3, 4000, 4000);
  const std::vector<HeroInfoEntry> heroes = build_hero_info_tables(defs.heroes, defs.abilities, defs.catalog).heroes;
  const size_t dps = stat_index(HeroStat::DPS), health = stat_index(HeroStat::MaxHealth);
  const HeroInfoEntry* read = nullptr;
  const HeroInfoEntry* lacked = nullptr;
  const HeroInfoEntry* alt = nullptr;
  for (const HeroInfoEntry& e : heroes) {
    if (e.from_game && !e.is_alt && !read) read = &e;
    if (e.is_alt && !alt) alt = &e;
    // The DPS must be missing as well, since a built-in row with a value of its own would show
    // that value instead of the unknown mark.
    if (!e.from_game && !e.is_alt && format_info_value(e.stats[dps], dps, 0, 0).missing && !lacked) lacked = &e;
  }
  ASSERT_TRUE(read);
  ASSERT_TRUE(lacked);
  ASSERT_TRUE(alt);
  EXPECT_EQ(info_cell_value(*lacked, dps, 0, 0).text, kUnknownCellText) << lacked->name;
  EXPECT_TRUE(info_cell_value(*lacked, dps, 0, 0).missing) << "sorted as missing still";
  EXPECT_FALSE(info_cell_value(*read, dps, 0, 0).text.empty());
  EXPECT_EQ(info_cell_value(*alt, health, 0, 0).text, "") << "not the alternate weapon's own";
}

// Spans are half-open, and a row or column that is partly in view counts. A 700 px view less the
// 44 px header leaves 656 px, or 23.4 rows of 28 px, hence 24 rows from the top. Scrolled by 280
// px the end is 936 / 28 = 33.4, hence 34.
TEST(InfoTable, VisibleSpans) {
  // Scrolled down by 280 px (ten rows) the hero column starts at row 10, right below the header.
  EXPECT_EQ(info_row_span(45, 700, 280), (InfoSpan{10, 34}));
  EXPECT_EQ(info_row_span(45, 700, 0), (InfoSpan{0, 24}));
  EXPECT_EQ(info_row_span(5, 700, 0), (InfoSpan{0, 5}));
  EXPECT_EQ(info_row_span(45, 30, 0), (InfoSpan{0, 0}));  // no room below the header
  const std::vector<float> offsets{0, 128, 260, 392, 480};
  // The 186 px hero column leaves 314 px for stats. Unscrolled, that reaches into the column from
  // 260 to 392, so the end is 3; scrolled by 128 it reaches 442, inside the fourth column, so the
  // end is 4.
  EXPECT_EQ(info_column_span(offsets, 500, 0), (InfoSpan{0, 3}));
  EXPECT_EQ(info_column_span(offsets, 500, 128), (InfoSpan{1, 4}));  // DPS passed under the hero column
  EXPECT_EQ(info_column_span(offsets, 500, 479), (InfoSpan{3, 4}));
  EXPECT_EQ(info_column_span({0}, 500, 0), (InfoSpan{0, 0}));
}

}  // namespace
}  // namespace vv::ui
