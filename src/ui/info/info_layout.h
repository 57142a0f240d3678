#pragma once
// The Info tab's frame as pure figures and rules: the split, the boons table's columns, the
// toolbar's texts, the boon controls' buttons and the columns panel's opening and closing.
#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "src/ui/info/info_state.h"

namespace vv::ui {

inline constexpr float kInfoDividerGap = 10.0f;
inline constexpr float kInfoMinRightWidth = 240.0f;

// The two columns of an available width: the boons column (0.31 of the width within 360..440)
// and the hero column after the divider and its gaps (at least 240, overflowing when narrow).
struct InfoSplit {
  float left = 0;
  float right = 0;
  bool operator==(const InfoSplit&) const = default;
};
InfoSplit info_split_widths(float available_width);

// The boons table's eight column widths for a panel width and their sum W.
struct BoonColumnWidths {
  std::array<float, 8> widths{};
  float total = 0;
  bool operator==(const BoonColumnWidths&) const = default;
};
BoonColumnWidths boon_column_widths(float panel_width);

// Stat columns not hidden.
size_t visible_stat_count(const InfoState& s);
// "Showing {} of {} columns".
std::string showing_columns_text(const InfoState& s);
// "Show all" is offered while some column is hidden.
inline bool show_all_offered(const InfoState& s) { return visible_stat_count(s) < kHeroStatCount; }
// The Columns button's text: "Columns  ▾" closed, "Columns  ▴" open.
std::string columns_button_text(bool open);

// What the table holds without the game's data, for the notice above it, as its cells show it:
// "built-in values: all columns for Abrams; Fire Rate for Warden; Gravity Scale and Spirit
// Power for every hero". The columns every hero (alt-fire rows aside) has a value in come last;
// the heroes with other values are grouped by those columns ("all columns" when they fill the
// rest), at most three named a group ("A, B, C and 2 more heroes"); "no built-in values" when no
// cell holds one.
std::string builtin_values_text(const InfoState& s);

// "Hide Alt-Fire" while every or some hero shows its alt-fire rows, else "Show Alt-Fire".
std::string alt_fire_button_text(const InfoState& s);
// Its click: "Show" expands every hero, "Hide" collapses every hero.
void apply_alt_fire_button(InfoState& s);
// "Reset": level and spirit power 0, hero filter emptied, table order; the rest stays.
void apply_info_reset(InfoState& s);

// A screen rectangle; the empty one has its minimum at +inf and maximum at -inf.
struct InfoRect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  static InfoRect empty();
  bool contains(float x, float y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
  bool operator==(const InfoRect&) const = default;
};

// The columns panel: the Columns button flips it (the filter text stays); after the panel is
// drawn, Escape or a press whose position is known and lies outside both the panel and the
// button closes it and empties the filter.
void apply_columns_button(InfoState& s);
struct ColumnsPanelInput {
  bool escape = false;
  std::optional<std::array<float, 2>> press;  // any pointer button pressed this frame, where
  InfoRect panel;
  InfoRect button;
};
bool columns_panel_closes(const ColumnsPanelInput& in);
void apply_columns_panel_close(InfoState& s, const ColumnsPanelInput& in);

}  // namespace vv::ui
