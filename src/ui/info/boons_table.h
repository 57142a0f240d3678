#pragma once
// The boons table of the Info tab's left column: one painted row per boon level with the souls
// it costs and what it grants, per level and summed; a click picks the row's boon level.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "src/info/hero_info_data.h"
#include "src/ui/components/colors.h"
#include "src/ui/info/info_state.h"

namespace vv::ui {

inline constexpr float kBoonRowHeight = 26.0f;
inline constexpr float kBoonHeaderHeight = 60.0f;
inline constexpr Rgba kBoonHighlight{38, 76, 63};

// What the eight cells of a row show; an absent number leaves its cell empty.
struct BoonRowCells {
  std::optional<uint32_t> souls_delta;  // Individual souls, when not 0
  std::array<bool, 3> checks{};         // Individual boons, ability unlock, ability points
  uint32_t souls_total = 0;             // Accumulative souls, always
  std::array<std::optional<uint32_t>, 3> totals;  // Accumulative counts, when not 0
  bool operator==(const BoonRowCells&) const = default;
};
BoonRowCells boon_row_cells(const BoonLevelRow& row);
// The column title of column 0..7 ("Ability\nUnlock" breaks the line).
std::string_view boon_column_title(size_t column);

// The highlight for the current level's row (never replaced by hover), the hover colour, then
// stripes: odd rows (45,40,35), even rows (38,33,29).
Rgba boon_row_fill(const BoonLevelRow& row, int32_t boon_level, bool hovered, size_t index);

// Caption, two-level header and the rows in a vertical scroll area filling the rest of the
// panel; a clicked row sets `boon_level` to its `boons_total`.
void draw_boons_table(InfoState& state, float panel_width);

}  // namespace vv::ui
