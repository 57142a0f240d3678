#pragma once
// Panels the Settings window draws that belong to other parts of the program: the rows of the
// mods panel (drawn by src/ui/mods_panel).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/config_manager/managed_mod.h"
#include "src/server_blocker/sdr_records.h"
#include "src/server_blocker/server_blocker_settings.h"
#include "src/ui/components/colors.h"
#include "src/ui/settings_panels/settings_action.h"

namespace vv {

// Game files and mods: the rows of the Mods & Bridge and Paths & Launch pages.
void draw_bridge_card(std::string_view title, ui::Rgba title_colour, std::string_view text);
void draw_mods_toolbar(SettingsActionQueue& actions);
void draw_mod_row(const ManagedMod& mod, SettingsActionQueue& actions);
void draw_no_mods_note();
void draw_path_row(std::string_view label, std::string_view value, std::string_view button_label,
                   SettingsActionQueue& actions);

}  // namespace vv
