#pragma once
// The rows of the Settings window's Mods & Bridge and Paths & Launch pages: the mods panel's
// widgets (src/ui/mods) with their clicks queued as Settings actions.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/config_manager/managed_mod.h"
#include "src/ui/components/colors.h"
#include "src/ui/settings/settings_action.h"

namespace vv {

// Game files and mods: the rows of the Mods & Bridge and Paths & Launch pages.
void draw_bridge_card(std::string_view title, ui::Rgba title_colour, std::string_view text);
void draw_mods_toolbar(SettingsActionQueue& actions);
void draw_mod_row(const ManagedMod& mod, SettingsActionQueue& actions, bool addons_loaded = true);
void draw_no_mods_note();
void draw_path_row(std::string_view label, std::string_view value, std::string_view button_label,
                   SettingsActionQueue& actions);

}  // namespace vv
