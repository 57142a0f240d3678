/*
 * Applies mod and config results: the new list is moved into the state first, then the bridge flag
 * is worked out from the stored copy. Texts go to the Settings window with 1 for success and 0 for
 * failure.
 */
#include "src/main/mod_results.h"

#include <algorithm>

#include "src/config_manager/mods_manifest.h"
#include "src/main/settings_actions.h"
#include "src/vpk_builder/bridge_vpk.h"

namespace vv {
namespace {

bool lists_bridge(const std::vector<ManagedMod>& mods) {
  return std::any_of(mods.begin(), mods.end(), [](const ManagedMod& m) { return m.is_bridge; });
}

}  // namespace

void apply_result(AppState& state, platform::GuiContext&, backend_events::ConfigApplied& event) {
  state.settings.active_config_mode = event.mode;
  state.mods.managed_mods = std::move(event.mods);
  state.mods.bridge_ready = lists_bridge(state.mods.managed_mods);
  // Looks on disk only when the list names no bridge, since a listed one already settles the flag.
  if (!state.mods.bridge_ready && state.settings.deadlock_dir)
    state.mods.bridge_ready =
        locate_bridge_vpk(state.mods.paths.bridge_dir, addons_dir_of(std::filesystem::path(*state.settings.deadlock_dir)))
            .has_value();
  // Saved after active_config_mode has changed, so the new mode is in the settings.
  save_app_settings(state);
  state.settings_window.message = {1, std::move(event.message)};
}

void apply_result(AppState& state, platform::GuiContext&, backend_events::ActionFailed& event) {
  state.settings_window.message = {0, std::move(event.message)};
}

void apply_result(AppState& state, platform::GuiContext&, backend_events::ModsChanged& event) {
  state.mods.managed_mods = std::move(event.mods);
  state.mods.bridge_ready = lists_bridge(state.mods.managed_mods);
}

}  // namespace vv
