/*
 * Empty definitions of the tab's panel functions, so a call through these signatures links and
 * returns at once; the parameters are unnamed because no body reads them.
 */
#include "src/ui/builds/builds_seams.h"

namespace vv {

void show_build_editor(BuildsViewModel&, const HeroCatalogEntry&, const ui::TextureStore&, float, float) {}
void show_ability_bar(BuildsViewModel&, const HeroCatalogEntry&, const ui::TextureStore&, float, float) {}
void show_shop_tabs(BuildsViewModel&, float) {}
void show_build_description(BuildsViewModel&, const HeroCatalogEntry&, const ui::TextureStore&) {}
void show_build_stats_panel(BuildsViewModel&, const HeroCatalogEntry&, float, float) {}
void build_stat_totals(BuildsViewModel&) {}

}  // namespace vv
