/*
 * Draws the Builds tab for one frame in three steps: collect the inputs from the application
 * state, show the workbench, then carry out the actions it returned and their follow-ups. Drawing
 * only reports what was asked for; the actions run once it has finished.
 */
#include "src/main/builds_tab.h"

#include <map>
#include <string>
#include <vector>

#include "src/builds/kv3/build_backups.h"
#include "src/main/result_pump.h"
#include "src/ui/builds/builds_tab_actions.h"
#include "src/ui/hideout/hideout_view_model.h"
#include "src/ui/hideout/showcase_rules.h"

namespace vv {

void draw_builds_tab(AppState& state, platform::GuiContext& gui, float delta_seconds) {
  const std::vector<ui::HeroPickerEntry> roster = ui::hero_picker_entries(state.hideout.history_view.hero_list, state.catalog.hero_assets);
  // Counts as open with a post-match view, or as soon as either side of the live match has an
  // entry.
  const bool match_view_open = state.live_match.post_match_view.has_value() || !state.live_match.live_state.friendly.empty() ||
                               !state.live_match.live_state.enemy.empty();
  // Filled only while the builds catalog is missing; otherwise the map stays empty.
  std::map<uint32_t, std::string> hero_names;
  if (!state.builds.catalog)
    for (const auto& [id, hero] : state.catalog.hero_assets) hero_names.emplace(id, hero.name);
  // The animation callback captures this call's arguments by reference, so it must not be kept
  // beyond the frame.
  const WorkbenchInputs in{state.images.textures,
                           state.hideout.showcase,
                           roster,
                           proposed_builds_hero(state.hideout.hideout_hero, roster),
                           state.account_id,
                           match_view_open,
                           delta_seconds,
                           state.data_dir / kBuildBackupsDir,
                           [&] { animate_showcase_hero(state.hideout.showcase, gui, state.clock->monotonic()); },
                           std::move(hero_names)};
  const BuildsTabActions actions = show_builds_workbench(state.builds, in);
  run_follow_ups(state, platform::process_environment(),
                 run_builds_tab_actions(state.builds, state.ports(), state.account_id, state.tools.s2v_cli_location, actions));
}

}  // namespace vv
