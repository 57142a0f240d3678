#pragma once
// Panels of the Builds tab that the build editing, item shop and stats work fills in. Until then
// each draws nothing and changes nothing.
#include "src/ui/builds_vm/builds_view_model.h"
#include "src/ui/components/widgets.h"

namespace vv {

// The category cards of the shown build, inside the editor frame.
void show_build_editor(BuildsViewModel& vm, const HeroCatalogEntry& hero, const ui::TextureStore& textures, float width,
                       float height);
// The ability upgrade strip of the shown build.
void show_ability_bar(BuildsViewModel& vm, const HeroCatalogEntry& hero, const ui::TextureStore& textures, float width,
                      float height);
// The vertical shop tab strip.
void show_shop_tabs(BuildsViewModel& vm, float height);
// Description, notes and tags of the edit buffer, inside the edit panel.
void show_build_description(BuildsViewModel& vm, const HeroCatalogEntry& hero, const ui::TextureStore& textures);
// The stats panel under the hero preview.
void show_build_stats_panel(BuildsViewModel& vm, const HeroCatalogEntry& hero, float width, float height);
// The stat totals of the shown build (leaves the totals unset).
void build_stat_totals(BuildsViewModel& vm);

}  // namespace vv
