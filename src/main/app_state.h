#pragma once
// The window's application state: built once by init_app_state, changed only on the UI thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "src/config_manager/mod_manager_paths.h"
#include "src/main/backend/backend_link.h"
#include "src/main/fonts.h"
#include "src/main/local_steam_account.h"
#include "src/main/settings.h"
#include "src/platform/gui_context.h"

namespace vv {

enum : uint8_t { kViewHideoutHistory = 0, kViewBuilds = 1, kViewReplays = 2, kViewInfo = 3 };

struct AppState {
  AppSettings settings;
  // Carries the kept-aside state of a bad settings.json to every save of this run.
  SettingsFileState settings_file;
  // The ConfigMode byte chosen on the first Settings page; starts as the saved mode.
  ConfigMode settings_preset_choice = ConfigMode::Stats;

  std::filesystem::path data_dir;
  ModManagerPaths mod_paths;
  // The window's ends of the five backend channels.
  BackendLink backend;
  std::filesystem::path bridge_dir;
  std::vector<LocalSteamAccount> steam_accounts;
  // deadlock_dir, else the default install folder; absent when neither can be named.
  std::optional<std::filesystem::path> game_dir;

  uint8_t active_view = kViewHideoutHistory;
  bool settings_open = false;
  uint8_t settings_page = 0;

  uint64_t history_revision = 1;
  uint64_t live_revision = 1;

  // Automated runs.
  std::optional<std::filesystem::path> qa_screenshot_path;
  std::chrono::steady_clock::time_point started_at{};
  bool qa_screenshot_requested = false;
  bool qa_builds_done = false;
  bool qa_replay_done = false;
  bool qa_live_wait = false;
  bool demo_annotations = false;
  bool qa_load_last_log = false;
  bool qa_open_hero_picker = false;
  bool qa_open_profile = false;
  // Opens the replay's damage tab; handed to the replays view state once it exists.
  bool qa_replay_tab_damage = false;

  // Texture key -> GUI texture.
  std::unordered_map<std::string, platform::TextureHandle> textures;

  AppFonts fonts;
};

}  // namespace vv
