#pragma once
// The window's application state: built once by init_app_state, changed only on the UI thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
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
#include "src/ui/components/feature_ports.h"
#include "src/ui/components/status_line.h"
#include "src/ui/builds/builds_state.h"
#include "src/ui/hideout/hideout_state.h"
#include "src/ui/hideout/history_state.h"
#include "src/ui/info/info_state.h"
#include "src/ui/mods/mods_state.h"
#include "src/ui/server_blocker/server_blocker_state.h"
#include "src/ui/live_match/live_match_state.h"
#include "src/replays/acquisition/history_view.h"
#include "src/replays/annotations/annotation_records.h"
#include "src/ui/replays/replays_state.h"
#include "src/ui/settings/settings_state.h"
#include "src/ui/settings/tool_results.h"
#include "src/ui/shell/shell_state.h"

namespace vv {

enum : uint8_t { kViewHideoutHistory = 0, kViewBuilds = 1, kViewReplays = 2, kViewInfo = 3 };

// The automated run's switches, set at start-up from the VELTRANE_QA_* variables, and how far the
// run has got.
struct QaSwitches {
  std::optional<std::filesystem::path> screenshot_path;
  // VELTRANE_QA_SCREENSHOT_WAIT: the seconds of each screenshot ("10,30,70"), and how many are taken.
  std::vector<double> screenshot_waits;
  size_t screenshots_taken = 0;
  bool screenshot_requested = false;
  bool builds_done = false;
  bool replay_done = false;
  bool live_wait = false;
  bool demo_annotations = false;
  bool load_last_log = false;
  bool open_hero_picker = false;
  bool open_profile = false;
  // A Deadlock folder given at start-up as if typed on the Paths page (VELTRANE_QA_DEADLOCK_DIR_INPUT).
  std::optional<std::filesystem::path> deadlock_dir_input;
  // With VELTRANE_QA_DEADLOCK_DIR_AFTER (seconds): that folder is set then, the Settings window closed.
  std::optional<std::chrono::steady_clock::time_point> deadlock_dir_at;
  // A preset applied as its Apply button does, once the Settings window is drawn (VELTRANE_QA_APPLY_CONFIG).
  std::optional<ConfigMode> apply_config;
  // A file imported as + Import .vpk's pick does, after that (VELTRANE_QA_IMPORT_VPK).
  std::optional<std::filesystem::path> import_vpk;
  // Opens the replay's damage tab; handed to the replays view state once it exists.
  bool replay_tab_damage = false;
  // VELTRANE_QA_DISK_FULL: until when the disk of these folders (the 3D caches) counts as full.
  std::optional<std::chrono::steady_clock::time_point> disk_full_until;
  std::vector<std::filesystem::path> disk_full_folders;
};

struct AppState {
  // Defined in app_state.cpp: the members' constructors and destructors are compiled once there,
  // not in every file that makes, moves or drops a state.
  AppState();
  ~AppState();
  AppState(AppState&&);
  AppState& operator=(AppState&&);

  // What the features' result handlers share: the command channel, the status line, the texture
  // cache and the asset catalog.
  FeaturePorts ports();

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
  QaSwitches qa;
  std::chrono::steady_clock::time_point started_at{};
  // The process's exit status once the window has closed (1 after a failed screenshot write).
  int exit_code = 0;

  using StatusLine = vv::StatusLine;
  StatusLine status_message;
  // When settings.json last failed to save, while it has not been saved since (tried again).
  std::optional<std::chrono::steady_clock::time_point> settings_save_failed_at;

  // The selected account's community-API id (0: none) and its history.
  uint32_t account_id = 0;
  HistoryState history;

  // The views' own states.
  HideoutState hideout;
  LiveMatchState live_match;
  ShellState shell;
  // The Builds tab.
  BuildsState builds;

  // Replays view, library, bookmarks and map bake.
  ReplaysState replays;

  // Info tab.
  InfoState info;

  // Tools as last detected.
  LocatedTools tools;

  // The asset catalog and the texture cache, shared by the views through ports().
  AssetCatalog catalog;
  TextureCache images;

  // The Settings window and its pages.
  SettingsState settings_window;

  // Game files and mods.
  ModsState mods;

  // Server blocker.
  ServerBlockerState server_blocker;

  AppFonts fonts;

  // Where "now" comes from; tests put a fake clock here.
  const platform::Clock* clock = &platform::system_clock();
};

}  // namespace vv
