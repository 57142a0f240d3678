#pragma once
// The Settings window's contents: header band, navigation column, the seven pages and the
// footer band. Everything that saves, sends or touches files is queued in settings_actions and
// carried out after the window by the caller.
#include <any>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "src/config_manager/managed_mod.h"
#include "src/config_manager/mode_in_place.h"
#include "src/config_manager/work_progress.h"
#include "src/config_manager/settings.h"
#include "src/log_watcher/log_watcher_state.h"
#include "src/platform/firewall/firewall_backend.h"
#include "src/records/profile_records.h"
#include "src/server_blocker/sdr_records.h"
#include "src/steam/login_users.h"
#include "src/ui/components/status_line.h"
#include "src/ui/components/widgets.h"
#include "src/ui/replays/model/view_state.h"
#include "src/ui/server_blocker/server_blocker_requests.h"
#include "src/ui/mods/mods_panel_model.h"
#include "src/ui/settings/settings_action.h"

struct ImFont;

namespace vv {

// The faces the window draws strong text and paths with; absent faces draw with the current font.
struct SettingsFonts {
  ImFont* strong = nullptr;
  ImFont* monospace = nullptr;
};

// What the window reads and edits, each part owned by the caller. The window's own memory
// between frames: settings_page, settings_preset_choice, settings_actions, typed_path_prompt and
// settings_ui_memory.
struct SettingsWindowView {
  AppSettings& settings;
  uint8_t& settings_page;
  ConfigMode& settings_preset_choice;
  std::vector<SettingsAction>& settings_actions;
  std::optional<TypedPathPrompt>& typed_path_prompt;
  std::unordered_map<uint32_t, std::any>& settings_ui_memory;
  StatusLine& settings_message;  // the footer gives a message that belongs to no page the one it shows it on
  const std::optional<std::string>& deadlock_dir_refusal;
  const std::vector<LocalSteamAccount>& steam_accounts;
  uint32_t account_id;
  const LocalProfileSummary& profile;
  const LogWatcherState& live_state;
  bool bridge_ready;
  bool full_pack_available;
  const std::vector<ManagedMod>& managed_mods;
  const std::optional<ConfigMode>& folder_mode;  // the Deadlock folder's own mode (ModsState)
  std::string& mods_notice;                      // the mods page's notice; Dismiss empties it
  const std::vector<SdrPopInfo>& relay_list;
  const ServerBlockStatus& server_block_status;
  const DataCenterSightings& match_data_center;
  const platform::FirewallWording& firewall_wording;
  std::vector<BlockerRequest>& blocker_requests;  // the Server Blocker page's, run after the window
  const ReplayViewState& replays;
  const std::filesystem::path& data_dir;
  const std::optional<std::filesystem::path>& s2v_cli_location;
  const std::optional<std::string>& tool_install_status;
  const std::optional<std::string>& update_status_text;
  const ui::TextureStore& textures;
  SettingsFonts fonts;
  const std::optional<FolderOpenFailure>& folder_open_failure;  // the last folder that did not open
  // The profile has answered in this run; a profile request is outstanding.
  bool profile_answered = false;
  bool profile_loading = false;
  // Whether the Deadlock folder still holds its mode (ModsState); none: not looked at.
  const ModeInPlace* mode_check = nullptr;
  // The game-config job under way that reads or moves GBs (ModsState::work).
  const std::optional<WorkProgress>* mods_work = nullptr;
  // The backend's question whether to delete a mod for good where its disk has no trash (ModsState).
  std::optional<ui::DeleteForGood>* mods_delete_for_good = nullptr;
};

// The Settings window's contents inside its frame of `width` x `height`; sets `close` when the
// window asks to close. settings_actions starts empty in every frame; what the window queues
// there is carried out by the caller after the window.
void show_settings_window(SettingsWindowView& state, const SettingsPorts& ports, float width, float height, bool& close);

}  // namespace vv
