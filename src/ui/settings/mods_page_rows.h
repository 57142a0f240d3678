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

#include "src/config_manager/config_mode.h"
#include "src/config_manager/managed_mod.h"
#include "src/config_manager/work_progress.h"
#include "src/ui/components/colors.h"
#include "src/ui/mods/mods_panel_model.h"
#include "src/ui/settings/settings_action.h"

namespace vv {

// While the game runs the mods page says it must be closed and holds its switches and the
// import (the commands would be refused: the game keeps its addon files open).
struct ModsPageLock {
  bool locked = false;
  std::string title;  // the card's
  std::string text;
  std::string hover;  // on a held switch or the import button
};
ModsPageLock mods_page_lock(bool game_running);

// What the mods page says of the addons the game does not load (past pak99) and of the files of
// the addons folder it never loads (their names, a folder, a second addons folder), with what to
// do: the card's title and text; none when every addon is loaded.
struct UnloadedAddonsCard {
  std::string title;
  std::string text;
};
std::optional<UnloadedAddonsCard> unloaded_addons_card(const std::vector<ManagedMod>& mods);
// What it says of the mods a data part of which is missing (never mounted); none when every mod
// is whole.
std::optional<UnloadedAddonsCard> not_whole_mods_card(const std::vector<ManagedMod>& mods);
// What it says of the mods the game cannot read (cut short, empty, no VPK; never mounted); none
// when every mod reads.
std::optional<UnloadedAddonsCard> unreadable_mods_card(const std::vector<ManagedMod>& mods);
// What it says while the folder's mode keeps the player's switched-on mods out of the game (STATS,
// Default, none applied); none under Competitive or without such a mod.
std::optional<UnloadedAddonsCard> kept_aside_card(const std::vector<ManagedMod>& mods,
                                                  std::optional<ConfigMode> folder_mode, bool pack_chosen = true);

// What it says of the work under way on the mods: the rows being checked, how much of them is
// read and that no preset takes them until then; else what an apply copying GBs does and how far
// it has come (`work`). None while nothing is under way.
std::optional<UnloadedAddonsCard> mods_work_card(const std::vector<ManagedMod>& mods,
                                                 const std::optional<WorkProgress>& work);

// Game files and mods: the rows of the Mods & Bridge and Paths & Launch pages.
void draw_bridge_card(std::string_view title, ui::Rgba title_colour, std::string_view text);
void draw_mods_toolbar(SettingsActionQueue& actions, const ModsPageLock& lock = {},
                       std::optional<ConfigMode> folder_mode = ConfigMode::Competitive);
// `mods`: the whole list the row is one of (an earlier version names its newer one); `pack_chosen`:
// a Trimcore pack is set (the advice under kept-aside mods says where to choose one otherwise).
// The switch and the choice about a file that waits are queued; true when Delete was clicked (the
// page asks first: draw_mods_delete_questions).
bool draw_mod_row(const ManagedMod& mod, SettingsActionQueue& actions, const ModsPageLock& lock = {},
                  bool addons_loaded = true, std::optional<ConfigMode> folder_mode = ConfigMode::Competitive,
                  const std::vector<ManagedMod>* mods = nullptr, bool pack_chosen = true);
// Delete's question for the mod `asked` (emptied once answered; the delete queued when confirmed),
// and the backend's question whether to delete for good where the disk has no trash (reset once
// answered).
void draw_mods_delete_questions(std::string& asked, std::optional<ui::DeleteForGood>& for_good,
                                const std::vector<ManagedMod>& mods, SettingsActionQueue& actions);
void draw_no_mods_note();
void draw_path_row(std::string_view label, std::string_view value, std::string_view button_label,
                   SettingsActionQueue& actions);

}  // namespace vv
