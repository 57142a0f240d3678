#pragma once
// The mods part of the Settings window, drawn into the current ImGui layout: path rows, the
// bridge card's text, the list header, one mod's card contents and the empty state. Nothing is
// acted on while drawing; each function reports what the user clicked.
#include <optional>
#include <string_view>
#include <vector>

#include "src/config_manager/config_mode.h"
#include "src/config_manager/managed_mod.h"
#include "src/ui/components/colors.h"

namespace vv::ui {

// The label, the value box (whole value as tooltip) and the button; true when it is clicked.
bool draw_path_row(std::string_view label, std::string_view value, std::string_view button_label);
void draw_bridge_status(std::string_view title, Rgba colour, std::string_view description);
// The list's title (mods_header_text) and "+ Import .vpk"; true when the button is clicked.
bool draw_mods_header(std::optional<ConfigMode> folder_mode = ConfigMode::Competitive);
// What a mod's row knows beside the mod: the whole list (to name an earlier version's newer
// one), whether the game loads the addons folder, the folder's mode, whether a pack is chosen.
struct ModRowFacts {
  const std::vector<ManagedMod>* mods = nullptr;
  bool addons_loaded = true;
  std::optional<ConfigMode> folder_mode = ConfigMode::Competitive;
  bool pack_chosen = true;
};
// What was clicked in a row: the new `enabled` value of a stashed mod's checkbox, Delete, or the
// choice about a file that waits (true: use it as the new version; false: keep both as two mods).
struct ModRowClick {
  std::optional<bool> enabled;
  bool deleted = false;
  std::optional<bool> chosen_new_version;
};
// An addon of the addons folder is shown "NOT LOADED" while the game does not load that folder
// (`addons_loaded`); a file there the game never loads "NOT LOADED" with what to do; a
// switched-on stashed mod "KEPT ASIDE" while the folder's mode keeps the player's mods out; a mod
// the game cannot load, why (refusal_badge); an earlier version "EARLIER VERSION", with Delete; the
// newest version of such a one "NEW VERSION"; a file that waits for a choice "WAITS FOR YOUR
// CHOICE" with no switch, a line saying what it shares, and the two choices.
ModRowClick draw_mod_row(const ManagedMod& mod, const ModRowFacts& facts = {});
// Delete's question in a modal (delete_question: the mod named, its only copy): true when the
// player confirms, false when cancelled, none while it is open. The no-trash question the same
// way, with `text` as its words.
std::optional<bool> draw_delete_question(const char* id, std::string_view title, std::string_view text,
                                         std::string_view confirm);
void draw_mods_empty_state();
// The mods page's notice (a damaged list rebuilt, a change not put back) in an amber card with
// Dismiss; true when Dismiss is clicked.
bool draw_mods_notice(std::string_view text);
// The applied preset the game folder no longer holds ("PRESET NOT IN PLACE" and why), in the
// same amber card, without Dismiss: it goes once the preset is applied again. `title` in place of
// that title for another card of what the game does not load.
void draw_mode_undone_card(std::string_view why, std::string_view title = "PRESET NOT IN PLACE");

}  // namespace vv::ui
