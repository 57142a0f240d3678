#pragma once
// The top bar's two outside actions: starting the game and opening the update's release page.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "src/config_manager/settings.h"
#include "src/core/result.h"
#include "src/platform/environment.h"
#include "src/platform/url_launcher.h"
#include "src/steam/steam.h"
#include "src/records/update_feed.h"
#include "src/ui/components/status_line.h"

namespace vv {

// How the game gets started; tests replace every part.
struct GameLaunchPorts {
  std::function<std::optional<SteamClient>()> steam_client;  // the client in use
  std::function<std::optional<SteamLaunchCommand>(const SteamClient&)> launch_command;
  // Starts the program; fails when it cannot start or gives up at once.
  std::function<Status(const std::filesystem::path&, const std::vector<std::string>&)> spawn;
  const platform::UrlLauncher* uri_launcher = nullptr;
};
GameLaunchPorts system_game_launch_ports();

// Starts the game with the settings' launch arguments through the Steam client in use, the way
// that client is started (steam_launch_command), else through the steam:// URI, and reports on
// `status`, a failure as one.
// `folder_mode`: the Deadlock folder's own mode (none: no preset applied there); only
// Competitive adds its arguments.
void launch_game(const AppSettings& settings, std::optional<ConfigMode> folder_mode, StatusLine& status,
                 const GameLaunchPorts& ports);

// A click on the update button: opens the release page when it is on the download page's or
// the update feed's https host, else the download page; a failure goes on `status`.
void click_update(const std::optional<UpdateFeedInfo>& update, StatusLine& status, const platform::UrlLauncher& launcher,
                  const platform::Environment& env = platform::process_environment());

}  // namespace vv
