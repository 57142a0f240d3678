#pragma once
// The hero table's rows and geometry, rebuilt every frame from the state, and the rules of its
// header and hero column: sorting clicks, alt-fire toggles, initials and sort arrows.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/info/info_values.h"
#include "src/ui/components/colors.h"
#include "src/ui/info/info_state.h"

namespace vv::ui {

inline constexpr float kHeroColumnWidth = 186.0f;
inline constexpr float kInfoHeaderHeight = 44.0f;
inline constexpr float kInfoRowHeight = 28.0f;

// One shown row.
struct InfoTableRow {
  size_t entry = 0;     // index into `heroes`
  size_t ordinal = 0;   // position among the shown rows
  bool expanded = false;  // a primary row showing its alt-fire rows, and every alt-fire row
  bool operator==(const InfoTableRow&) const = default;
};

struct InfoRows {
  std::vector<size_t> visible_stats;   // stat indexes not hidden, ascending
  std::vector<float> column_offsets;   // 0, then running sums of their widths; the last is W
  std::vector<InfoTableRow> rows;
  float stat_width() const { return column_offsets.empty() ? 0.0f : column_offsets.back(); }
  float content_width() const { return stat_width() + kHeroColumnWidth; }
  float content_height() const { return kInfoHeaderHeight + kInfoRowHeight * static_cast<float>(rows.size()); }
};

// A run [first, end) of rows or columns.
struct InfoSpan {
  size_t first = 0;
  size_t end = 0;
  bool operator==(const InfoSpan&) const = default;
};
// The rows with a visible part below the frozen header in a scroll area `visible_height` tall
// scrolled down by `scroll_y`.
InfoSpan info_row_span(size_t row_count, float visible_height, float scroll_y,
                       float header_height = kInfoHeaderHeight, float row_height = kInfoRowHeight);
// The visible columns with a visible part right of the frozen hero column in a scroll area
// `visible_width` wide scrolled right by `scroll_x`; `offsets` as in InfoRows.
InfoSpan info_column_span(const std::vector<float>& offsets, float visible_width, float scroll_x,
                          float hero_column_width = kHeroColumnWidth);

// The hero filter as matched: white space trimmed at both ends, then ASCII capitals lowered.
std::string hero_filter_query(std::string_view filter);
// Visible stats, offsets and the shown rows: filtered by name, primary rows sorted (stably, by
// `info_row_is_less`) when `sort` is set, each followed by its alt-fire rows when expanded.
InfoRows build_info_rows(const InfoState& s);

// Header clicks of one frame: the "Hero" cell wins over stat cells, the last stat cell over
// earlier ones.
struct HeaderClicks {
  bool hero = false;
  std::optional<size_t> stat;
};
// A new kind starts ByName ascending or ByStat descending; ByName again flips; the sorted stat
// again goes descending → ascending → no order; another stat starts descending.
void apply_header_click(InfoSort& sort, const HeaderClicks& clicks);
// The hover text of a hero's alt-fire toggle.
inline constexpr std::string_view kAltFireToggleHoverText = "Toggle Alt-Fire weapon stats";
// The alt-fire toggle of row key `key`.
void apply_alt_fire_toggle(InfoState& s, const std::string& key);

enum class SortArrows : uint8_t { None, Ascending, Descending };
SortArrows stat_sort_arrows(const InfoSort& sort, size_t stat);
SortArrows name_sort_arrows(const InfoSort& sort);
// Colours of the up and down triangles; `light` for the "Hero" cell, dark on stat headers.
struct SortArrowColours {
  Rgba up, down;
  bool operator==(const SortArrowColours&) const = default;
};
SortArrowColours sort_arrow_colours(SortArrows state, bool light);

// A stat cell's value. A stat the game's files did not give for a hero they lack (a built-in row
// the game data did not replace) reads kUnknownCellText: unknown, not empty. An alternate
// weapon's hero stats are none of its own and stay empty.
inline constexpr std::string_view kUnknownCellText = "\u2014";
InfoValueText info_cell_value(const HeroInfoEntry& e, size_t stat, uint32_t boon_level, double bonus_spirit_power);

// The first character of each of the first two words, case kept.
std::string info_hero_initials(std::string_view name);

// Fills of the table.
Rgba info_row_fill(bool is_alt, size_t ordinal);
Rgba stat_header_fill(size_t stat, bool hovered);

}  // namespace vv::ui
