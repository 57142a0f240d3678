#pragma once
// The window's application state: built once by init_app_state, changed only on the UI thread.
#include <any>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "src/config_manager/settings.h"
#include "src/history/history_records.h"
#include "src/log_watcher/log_watcher_state.h"
#include "src/log_watcher/roster_archive.h"
#include "src/backend/backend_link.h"
#include "src/main/fonts.h"
#include "src/main/local_steam_account.h"
#include "src/platform/clock.h"
#include "src/platform/gui_context.h"
#include "src/records/assets.h"
#include "src/records/match_detail_cache.h"
#include "src/records/profile_records.h"
#include "src/ui/components/status_line.h"
#include "src/ui/builds/builds_state.h"
#include "src/ui/hideout/hideout_state.h"
#include "src/ui/info/info_state.h"
#include "src/ui/mods/mods_state.h"
#include "src/ui/server_blocker/server_blocker_state.h"
#include "src/ui/live_match/live_match_state.h"
#include "src/replays/acquisition/history_view.h"
#include "src/replays/annotations/annotation_records.h"
#include "src/ui/replays/replays_state.h"
#include "src/ui/settings/settings_state.h"
#include "src/ui/shell/shell_state.h"
#include "src/records/update_feed.h"

namespace vv {

class BackgroundFileDialog;

enum : uint8_t { kViewHideoutHistory = 0, kViewBuilds = 1, kViewReplays = 2, kViewInfo = 3 };

struct AppState {
  // Defined in app_state.cpp: the members' constructors and destructors are compiled once there,
  // not in every file that makes, moves or drops a state.
  AppState();
  ~AppState();
  AppState(AppState&&);
  AppState& operator=(AppState&&);

  AppSettings settings;
  // Carries the kept-aside state of a bad settings.json to every save of this run.
  SettingsFileState settings_file;

  std::filesystem::path data_dir;
  // The window's ends of the five backend channels.
  BackendLink backend;
  std::filesystem::path bridge_dir;
  std::vector<LocalSteamAccount> steam_accounts;
  // deadlock_dir, else the default install folder; absent when neither can be named.
  std::optional<std::filesystem::path> game_dir;

  uint8_t active_view = kViewHideoutHistory;

  // Automated runs.
  std::optional<std::filesystem::path> qa_screenshot_path;
  std::chrono::steady_clock::time_point started_at{};
  bool qa_screenshot_requested = false;
  // The process's exit status once the window has closed (1 after a failed screenshot write).
  int exit_code = 0;
  bool qa_builds_done = false;
  bool qa_replay_done = false;
  bool qa_live_wait = false;
  bool demo_annotations = false;
  bool qa_load_last_log = false;
  bool qa_open_hero_picker = false;
  bool qa_open_profile = false;
  // A Deadlock folder given at start-up as if typed on the Paths page (VELTRANE_QA_DEADLOCK_DIR_INPUT).
  std::optional<std::filesystem::path> qa_deadlock_dir_input;
  // Opens the replay's damage tab; handed to the replays view state once it exists.
  bool qa_replay_tab_damage = false;

  using StatusLine = vv::StatusLine;
  StatusLine status_message;

  // The selected account's community-API id (0: none) and profile.
  uint32_t account_id = 0;
  LocalProfileSummary profile;

  // The views' own states.
  HideoutState hideout;
  LiveMatchState live_match;
  ShellState shell;
  bool window_was_focused = false;
  // The Builds tab.
  BuildsState builds;

  // The UI copies of the match stores; the replays view reads its own copy of the local list.
  std::vector<LocalMatchSnapshot> local_matches;
  std::vector<LocalMatchSnapshot> history_local_matches;
  std::vector<WatchedMatchRecord> watched_matches;

  // Replays view, library, bookmarks and map bake.
  ReplaysState replays;

  // Info tab.
  InfoState info;

  // Tools as last detected.
  std::optional<std::filesystem::path> s2v_cli_location;
  std::optional<std::filesystem::path> blender_location;

  // Asset catalog.
  std::map<uint32_t, HeroAsset> hero_assets;
  std::map<uint32_t, RankAsset> rank_assets;
  std::map<uint32_t, ItemAsset> item_assets;
  bool catalog_answered = false;

  // Texture cache: key -> GUI texture, keys asked for and keys that failed.
  std::unordered_map<std::string, platform::TextureHandle> textures;
  std::set<std::string> pending_images;
  std::set<std::string> failed_images;

  // The newer release found by the update check, if any.
  std::optional<UpdateFeedInfo> available_update;

  // The Settings window and its pages.
  SettingsState settings_window;
  // The open-file dialog that runs while the Settings window draws; none: the synchronous dialog.
  std::shared_ptr<BackgroundFileDialog> file_dialog;
  // The profile of the selected account is being fetched.
  bool profile_loading = false;

  // Game files and mods.
  ModsState mods;

  // Server blocker.
  ServerBlockerState server_blocker;

  AppFonts fonts;

  // Where "now" comes from; tests put a fake clock here.
  const platform::Clock* clock = &platform::system_clock();
};

}  // namespace vv
