#pragma once
// The Builds tab's editing panels as the screen draws them: each reads and changes the
// view-model and appends its image requests and status lines to the tab's actions.
#include "src/ui/builds/builds_workbench.h"
#include "src/ui/builds/builds_state.h"
#include "src/ui/components/widgets.h"

namespace vv {

// The category cards of the shown build, or the shop page of the selected slot tab; without a
// build, the centre's notice (builds_notice.h), naming `backups_dir` when the file did not read.
void show_build_editor(BuildsState& vm, const HeroCatalogEntry& hero, const ui::TextureStore& textures,
                       BuildsTabActions& actions, const std::filesystem::path& backups_dir, float width, float height);
// The ability upgrade strip of the shown build.
void show_ability_bar(BuildsState& vm, const HeroCatalogEntry& hero, const ui::TextureStore& textures,
                      BuildsTabActions& actions, float width, float height);
// The vertical shop tab strip.
void show_shop_tabs(BuildsState& vm, float height);
// Description, notes and tags of the edit buffer, inside the edit panel.
void show_build_description(BuildsState& vm, const HeroCatalogEntry& hero, const ui::TextureStore& textures,
                            BuildsTabActions& actions);
// The stats panel under the hero preview.
void show_build_stats_panel(BuildsState& vm, const HeroCatalogEntry& hero, const ui::TextureStore& textures,
                            BuildsTabActions& actions, float width, float height);
// Recomputes the stat totals when the hero, boon level or inventory changed.
void build_stat_totals(BuildsState& vm);
// Toggles an item in the inventory (see toggle_inventory_item) and drops the totals memo on a
// change; the message of a refusal.
std::optional<std::string> add_item_to_build(BuildsState& vm, uint32_t item_id);
// Appends the next step of the ability to the edited build's order; the message of a refusal.
std::optional<std::string> add_ability_point(BuildsState& vm, uint32_t ability_id);

}  // namespace vv
