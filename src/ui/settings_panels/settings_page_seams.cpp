/*
 * Gives the Settings window's panel functions empty bodies, so calls to them link but draw nothing
 * and queue no action.
 */
#include "src/ui/settings_panels/settings_page_seams.h"

namespace vv {

void draw_bridge_card(std::string_view, ui::Rgba, std::string_view) {}
void draw_mods_toolbar(SettingsActionQueue&) {}
void draw_mod_row(const ManagedMod&, SettingsActionQueue&) {}
void draw_no_mods_note() {}
void draw_path_row(std::string_view, std::string_view, std::string_view, SettingsActionQueue&) {}

void server_blocker_status_panel(const ServerBlockStatus&, bool, bool, std::string_view, const ServerBlockerSettings&,
                                 uint16_t, SettingsActionQueue&) {}
// The settings and the flag are taken by reference but left untouched, so the caller sees no edit
// from this panel or the clusters one.
void server_blocker_schedule_panel(ServerBlockerSettings&, bool&, uint16_t) {}
void server_blocker_clusters_panel(const std::vector<SdrPopInfo>&, const DataCenterSightings&, ServerBlockerSettings&,
                                   bool&, std::string&) {}

void replays_storage_settings(const LibrarySummary&, uint64_t, uint64_t, std::optional<StoragePanelState>&,
                              SettingsActionQueue&, uint64_t) {}

}  // namespace vv
