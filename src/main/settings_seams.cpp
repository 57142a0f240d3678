#include "src/main/settings_seams.h"

namespace vv {

void draw_bridge_card(std::string_view, ui::Rgba, std::string_view) {}
void draw_mods_toolbar(SettingsActionQueue&) {}
void draw_mod_row(const ManagedMod&, SettingsActionQueue&) {}
void draw_no_mods_note() {}
void draw_path_row(std::string_view, std::string_view, std::string_view, SettingsActionQueue&) {}
std::optional<std::filesystem::path> resolve_pack_zip_path(const std::filesystem::path&,
                                                           const std::optional<std::string>&, std::string_view,
                                                           std::span<const std::string_view>) {
  return std::nullopt;
}

DataCenterSightings detect_match_data_center(const std::filesystem::path&) { return {}; }
void server_blocker_status_panel(const ServerBlockStatus&, bool, bool, std::string_view, const ServerBlockerSettings&,
                                 uint16_t, SettingsActionQueue&) {}
void server_blocker_schedule_panel(ServerBlockerSettings&, bool&, uint16_t) {}
void server_blocker_clusters_panel(const std::vector<SdrPopInfo>&, const DataCenterSightings&, ServerBlockerSettings&,
                                   bool&, std::string&) {}

void replays_storage_settings(const LibrarySummary&, uint64_t, uint64_t, std::optional<StoragePanelState>&,
                              SettingsActionQueue&, uint64_t) {}
void replay_library_action(AppState&, std::vector<ReplayLibraryAction>) {}

void reset_builds_workbench(AppState&) {}

}  // namespace vv
