#pragma once
// The Info tab: the boons table on the left, a divider, and on the right the toolbar, the boon
// controls and the hero table, with the columns panel floating under its button. Everything
// is drawn from InfoState every frame; nothing else is kept between frames.
#include <array>
#include <optional>
#include <string>

#include "src/ui/components/widgets.h"
#include "src/ui/info/info_layout.h"
#include "src/ui/info/info_state.h"

namespace vv::ui {

// The tab's root, drawn inside the central panel: stores that panel's rectangle into
// `panel_rect`, then the tab frame and the split.
void draw_info_tab(InfoState& state, const TextureStore& textures, std::optional<InfoRect>& panel_rect);
// The two columns and the divider.
void draw_info_split(InfoState& state, const TextureStore& textures);
// The right column: toolbar, boon controls, the columns panel while open, the hero table.
void draw_info_view(InfoState& state, const TextureStore& textures);
// The first control row; writes the Columns button's rectangle.
void draw_info_toolbar(InfoState& state, InfoRect& columns_button);
// The right end of the toolbar: the hero filter box and, while it holds text, its "×".
// `right` is the row's right edge, `top` and `height` its band.
void draw_hero_filter_box(std::string& hero_filter, float right, float top, float height);
// The second control row.
void draw_boon_controls(InfoState& state);
// The framed small button of the boon controls: text 11.8, fill (28,5,8), border (106,32,43).
WidgetResponse info_small_button(const char* text);
// The columns panel's content: the stat filter, "Select all"/"Hide all", the grouped checkboxes.
void draw_stat_filter_panel(std::string& stat_filter, std::array<bool, kHeroStatCount>& hidden_stats);

}  // namespace vv::ui
