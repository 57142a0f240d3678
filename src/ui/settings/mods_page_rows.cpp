#include "src/ui/settings/mods_page_rows.h"

#include "src/ui/mods/mods_panel.h"
#include "src/ui/mods/mods_panel_model.h"

namespace vv {

void draw_bridge_card(std::string_view title, ui::Rgba title_colour, std::string_view text) {
  ui::draw_bridge_status(title, title_colour, text);
}

void draw_mods_toolbar(SettingsActionQueue& actions) {
  if (ui::draw_mods_header())
    actions.choose_file(SettingsActionKind::ImportVpk, "Import VPK", FileFilter{"Source 2 VPK", {"vpk"}});
}

void draw_mod_row(const ManagedMod& mod, SettingsActionQueue& actions, bool addons_loaded) {
  if (auto enabled = ui::draw_mod_row(mod, addons_loaded)) actions.push(SettingsAction::set_mod_enabled(mod.id, *enabled));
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
