/*
 * Starts the game through Steam and opens the update page, reporting on a StatusLine. launch_game
 * builds one argument list, then tries the local Steam client; the URI is used only when no client
 * or no command for it was found. Finding, spawning and opening go through GameLaunchPorts, which
 * system_game_launch_ports fills with the real platform calls.
 */
#include "src/ui/shell/game_launch.h"

#include <fmt/format.h>

#include <system_error>

#include "src/config_manager/launch_args.h"
#include "src/net/endpoints.h"
#include "src/platform/spawn.h"
#include "src/steam/steam.h"
#include "src/ui/components/player_errors.h"
#include "src/ui/shell/shell_logic.h"

namespace vv {
namespace {

const char* config_label(std::optional<ConfigMode> folder_mode) {
  if (!folder_mode) return "no preset applied";
  switch (*folder_mode) {
    case ConfigMode::Default: return "DEFAULT";
    case ConfigMode::Competitive: return "COMPETITIVE";
    default: return "STATS";
  }
}

}  // namespace

GameLaunchPorts system_game_launch_ports() {
  GameLaunchPorts p;
  p.steam_client = [] { return find_steam_client(); };
  p.launch_command = [](const SteamClient& client) {
    return steam_launch_command(client, system_program_finder());
  };
  p.spawn = [](const std::filesystem::path& program, const std::vector<std::string>& args) -> Status {
    // A client that gives up at once (not installed, refused) ends within the wait.
    const platform::WatchedStart run =
        platform::spawn_detached_watched(program, program.filename().native(), args, platform::kHandlerVerdictWait);
    // `error` means the program never started, and its number becomes the system's own message.
    // After a start, only an early end with a nonzero code fails: a client still running after the
    // wait, or one that ended with 0, counts as started.
    if (run.error != 0) return fail(std::error_code(run.error, std::generic_category()).message());
    if (run.ended && run.exit_code != 0) return fail(fmt::format("it ended at once (exit code {})", run.exit_code));
    return {};
  };
  p.uri_launcher = &platform::system_url_launcher();
  return p;
}

void launch_game(const AppSettings& s, std::optional<ConfigMode> folder_mode, StatusLine& status,
                 const GameLaunchPorts& ports) {
  // An empty folder_mode compares unequal to Competitive, so a folder without a preset gets no
  // competitive arguments.
  const std::string args_text = effective_launch_args(folder_mode == ConfigMode::Competitive, s.launch_extra_args);
  const auto list = ui::launch_argument_list(args_text);
  const std::string ok_text =
      fmt::format("Launching Deadlock ({}) with args: {}", config_label(folder_mode), args_text);
  // An unset port counts as nothing found and leads to the URI. `spawn` is not checked this way,
  // so it must be set whenever these two can yield a command.
  const std::optional<SteamClient> client = ports.steam_client ? ports.steam_client() : std::nullopt;
  const std::optional<SteamLaunchCommand> command =
      client && ports.launch_command ? ports.launch_command(*client) : std::nullopt;
  if (command) {
    // The client's own arguments must come before the game's. `shown` repeats only the program and
    // those leading arguments, for the failure text.
    std::vector<std::string> args = command->leading_args;
    args.insert(args.end(), list.begin(), list.end());
    std::string shown = command->program.string();
    for (const std::string& a : command->leading_args) shown += " " + a;
    if (auto st = ports.spawn(command->program, args); st)
      status = {1, ok_text};
    else
      status = ui::player_status(fmt::format("Failed launching Steam '{}': {}", shown, st.error()));
    // Returning here even after a failed spawn means one click makes one attempt; the URI is not
    // tried as well.
    return;
  }
  const std::string uri = ui::steam_launch_uri(list);
  Status st = ports.uri_launcher ? ports.uri_launcher->open(uri) : fail("no URI handler");
  if (st)
    status = {1, ok_text};
  else
    status = ui::player_status(fmt::format("Failed to invoke Steam URI '{}': {}", uri, st.error()));
}

void click_update(const std::optional<UpdateFeedInfo>& update, StatusLine& status, const platform::UrlLauncher& launcher,
                  const platform::Environment& env) {
  if (!update) return;
  const Status st = ui::open_update_page(update->url, endpoints::service_base(endpoints::Service::DownloadPage, env),
                                         endpoints::service_base(endpoints::Service::UpdateFeed, env), launcher);
  // Only a failure is written, so a page that opened leaves the earlier status in place.
  if (!st) status = {0, st.error()};
}

}  // namespace vv
