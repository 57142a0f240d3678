#include "src/ui/mods/mod_results.h"

#include <algorithm>

#include "src/config_manager/mods_manifest.h"
#include "src/vpk_builder/bridge_vpk.h"

namespace vv {
namespace {

// One game-config command has answered.
void answered(ModsState& mods) { mods.commands_outstanding = std::max(0, mods.commands_outstanding - 1); }

bool lists_bridge(const std::vector<ManagedMod>& mods) {
  return std::any_of(mods.begin(), mods.end(), [](const ManagedMod& m) { return m.is_bridge; });
}

}  // namespace

void apply_result(ModsState& mods, AppSettings& settings, StatusLine& settings_message,
                  backend_events::ConfigApplied& event) {
  settings.active_config_mode = event.mode;
  mods.managed_mods = std::move(event.mods);
  mods.bridge_ready = lists_bridge(mods.managed_mods);
  if (!mods.bridge_ready && settings.deadlock_dir)
    mods.bridge_ready =
        locate_bridge_vpk(mods.paths.bridge_dir, addons_dir_of(std::filesystem::path(*settings.deadlock_dir)))
            .has_value();
  settings_message = {1, std::move(event.message)};
}

void apply_result(StatusLine& settings_message, backend_events::ActionFailed& event) {
  settings_message = {0, std::move(event.message)};
}

void apply_result(ModsState& mods, backend_events::ModsChanged& event) {
  mods.managed_mods = std::move(event.mods);
  mods.bridge_ready = lists_bridge(mods.managed_mods);
}

FollowUps handle(ModsState& mods, FeaturePorts&, AppSettings& settings, StatusLine& settings_message,
                 backend_events::ConfigApplied& event) {
  answered(mods);
  apply_result(mods, settings, settings_message, event);
  return FollowUps{.save_settings = true};
}

// A game-config command that failed (only they send ActionFailed).
FollowUps handle(ModsState& mods, FeaturePorts&, AppSettings&, StatusLine& settings_message,
                 backend_events::ActionFailed& event) {
  answered(mods);
  apply_result(settings_message, event);
  return {};
}

FollowUps handle(ModsState& mods, FeaturePorts&, AppSettings&, StatusLine&, backend_events::ModsChanged& event) {
  answered(mods);
  apply_result(mods, event);
  return {};
}

}  // namespace vv
