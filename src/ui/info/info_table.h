#pragma once
// The hero table: a two-way scroll area whose body paints the stat cells of the visible rows,
// with the header row and the hero column frozen over it and handling their clicks.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <imgui.h>

#include "src/info/hero_info_data.h"
#include "src/ui/components/widgets.h"
#include "src/ui/info/info_rows.h"
#include "src/ui/info/info_state.h"

namespace vv::ui {

// Rows and geometry from the state, the scroll area and its painters; clicks change `sort`,
// `show_all_alt_fire` and `alt_fire_expanded` after all painting.
void draw_info_table(InfoState& state, const TextureStore& textures);

// Inside the scroll area: reserves the content size and paints the stat cells of the rows that
// intersect the visible region, clipped off the frozen hero column and header.
void paint_info_table_body(float content_width, float content_height, float hero_column_width, float header_height,
                           const std::vector<InfoTableRow>& rows, float row_height,
                           const std::vector<HeroInfoEntry>& heroes, const std::vector<size_t>& visible_stats,
                           const std::vector<float>& column_offsets, uint32_t boon_level, double bonus_spirit_power);

// The two sort triangles of a header cell at (x, y).
void paint_sort_arrows(ImDrawList* painter, ImVec2 at, SortArrows state, bool light);

}  // namespace vv::ui
