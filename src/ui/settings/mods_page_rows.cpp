#include "src/ui/settings/mods_page_rows.h"

#include <imgui.h>

#include "src/ui/mods/mods_panel.h"
#include "src/ui/mods/mods_panel_model.h"

namespace vv {

void draw_bridge_card(std::string_view title, ui::Rgba title_colour, std::string_view text) {
  ui::draw_bridge_status(title, title_colour, text);
}

namespace {

// Draws `body` disabled while the page is locked, the lock's words on hover.
template <class Body>
void held_while_locked(const ModsPageLock& lock, Body&& body) {
  if (!lock.locked) {
    body();
    return;
  }
  ImGui::BeginDisabled();
  ImGui::BeginGroup();
  body();
  ImGui::EndGroup();
  ImGui::EndDisabled();
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", lock.hover.c_str());
}

}  // namespace

ModsPageLock mods_page_lock(bool game_running) {
  if (!game_running) return {};
  return ModsPageLock{true, "Deadlock is running",
                      "Close Deadlock before switching mods on or off, importing one or changing the config preset: "
                      "the game keeps its addon files open while it runs. Nothing is changed until it is closed.",
                      "Close Deadlock to change mods"};
}

void draw_mods_toolbar(SettingsActionQueue& actions, const ModsPageLock& lock) {
  bool clicked = false;
  held_while_locked(lock, [&] { clicked = ui::draw_mods_header(); });
  if (clicked && !lock.locked)
    actions.choose_file(SettingsActionKind::ImportVpk, "Import VPK", FileFilter{"Source 2 VPK", {"vpk"}});
}

void draw_mod_row(const ManagedMod& mod, SettingsActionQueue& actions, const ModsPageLock& lock) {
  std::optional<bool> enabled;
  held_while_locked(lock, [&] { enabled = ui::draw_mod_row(mod); });
  if (enabled && !lock.locked) actions.push(SettingsAction::set_mod_enabled(mod.id, *enabled));
}

void draw_no_mods_note() { ui::draw_mods_empty_state(); }

void draw_path_row(std::string_view label, std::string_view value, std::string_view button_label,
                   SettingsActionQueue& actions) {
  if (!ui::draw_path_row(label, value, button_label)) return;
  const ui::PathRowDialog dialog = ui::path_row_dialog(label);
  switch (dialog.kind) {
    case ui::PathRowKind::DeadlockFolder:
      actions.choose_folder(SettingsActionKind::SetDeadlockDir, "");
      return;
    case ui::PathRowKind::PackZip:
      actions.choose_file(SettingsActionKind::SetPackZip, "", FileFilter{dialog.filter_name, {dialog.extension}});
      return;
    case ui::PathRowKind::FullPackZip:
      actions.choose_file(SettingsActionKind::SetFullPackZip, "", FileFilter{dialog.filter_name, {dialog.extension}});
      return;
    case ui::PathRowKind::Unknown:
      return;
  }
}

}  // namespace vv
