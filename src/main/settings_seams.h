#pragma once
// Operations the Settings window calls that belong to other parts of the program (game files
// and mods, server blocker, replay library, builds workbench). Each does nothing,
// or gives nothing, until the part that owns it is built.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/config_manager/managed_mod.h"
#include "src/main/app_state.h"
#include "src/main/settings_action.h"
#include "src/server_blocker/sdr_records.h"
#include "src/server_blocker/server_block_apply.h"
#include "src/server_blocker/server_blocker_settings.h"
#include "src/ui/components/colors.h"

namespace vv {

// Game files and mods: the rows of the Mods & Bridge and Paths & Launch pages.
void draw_bridge_card(std::string_view title, ui::Rgba title_colour, std::string_view text);
void draw_mods_toolbar(SettingsActionQueue& actions);
void draw_mod_row(const ManagedMod& mod, SettingsActionQueue& actions);
void draw_no_mods_note();
void draw_path_row(std::string_view label, std::string_view value, std::string_view button_label,
                   SettingsActionQueue& actions);
// The pack found in `folder` or at the configured path under the file name or one of the
// alternatives; none when there is none.
std::optional<std::filesystem::path> resolve_pack_zip_path(const std::filesystem::path& folder,
                                                           const std::optional<std::string>& configured,
                                                           std::string_view file_name,
                                                           std::span<const std::string_view> alternatives);

// Server blocker.
DataCenterSightings detect_match_data_center(const std::filesystem::path& console_log);
void server_blocker_status_panel(const ServerBlockStatus& status, bool in_sync, bool active_now,
                                 std::string_view clock_text, const ServerBlockerSettings& settings,
                                 uint16_t now_minute, SettingsActionQueue& actions);
void server_blocker_schedule_panel(ServerBlockerSettings& settings, bool& changed, uint16_t now_minute);
void server_blocker_clusters_panel(const std::vector<SdrPopInfo>& relay_list, const DataCenterSightings& sightings,
                                   ServerBlockerSettings& settings, bool& changed, std::string& filter_text);

// Replay library.
// The storage panel's pending confirmation and message, kept between frames.
struct StoragePanelState {};
void replays_storage_settings(const LibrarySummary& summary, uint64_t cache_bytes, uint64_t total_bytes,
                              std::optional<StoragePanelState>& state, SettingsActionQueue& actions,
                              uint64_t cache_count);
// The library actions the Settings window starts.
struct ReplayLibraryAction {
  enum class Kind : uint8_t { RescanLibrary, OpenGameReplaysFolder, PruneCacheFiles, ClearCacheFiles, DeleteLibraryReplays };
  Kind kind = Kind::RescanLibrary;
};
void replay_library_action(AppState& state, std::vector<ReplayLibraryAction> actions);

// Builds workbench: back to no store, no selection and no edit state, for another account.
void reset_builds_workbench(AppState& state);

}  // namespace vv
