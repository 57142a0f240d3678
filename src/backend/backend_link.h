#pragma once
// The window's side of the backend (BackendLink), what the backend thread receives at start
// (BackendInputs), the five channels and the commands queued at start-up. The thread itself is
// started by backend_thread.h.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/config_manager/mod_manager_paths.h"
#include "src/protocol/channel.h"
#include "src/protocol/commands.h"
#include "src/protocol/backend_events.h"
#include "src/protocol/tool_events.h"
#include "src/protocol/asset_events.h"
#include "src/protocol/studio_events.h"
#include "src/platform/environment.h"
#include "src/platform/gui_context.h"

namespace vv {

// The account the backend works for: its id and the name shown for it.
struct BackendAccount {
  uint32_t account_id = 0;
  std::string display_name;
  bool operator==(const BackendAccount&) const = default;
};

struct BackendLink {
  Sender<BackendCommand> command_sender;
  Receiver<BackendEvent> event_receiver;
  Receiver<ToolEvent> tool_event_receiver;
  Receiver<AssetEvent> asset_event_receiver;
  Receiver<StudioEvent> studio_event_receiver;

  // Never blocks; a command for a backend that has ended is dropped silently.
  void send(BackendCommand command) const { (void)command_sender.send(std::move(command)); }
};

struct BackendInputs {
  Sender<BackendEvent> event_sender;
  Sender<ToolEvent> tool_event_sender;
  Sender<AssetEvent> asset_event_sender;
  Sender<StudioEvent> studio_event_sender;
  Receiver<BackendCommand> command_receiver;
  std::shared_ptr<platform::GuiContext> gui_context;
  std::filesystem::path data_dir;
  ModManagerPaths game_paths;
  std::optional<std::filesystem::path> steam_root;
  std::filesystem::path console_log_path;
  std::optional<BackendAccount> selected_account;
};

// What the start-up knows when it starts the backend.
struct BackendStartArgs {
  std::shared_ptr<platform::GuiContext> gui_context;
  std::filesystem::path data_dir;
  ModManagerPaths game_paths;
  std::optional<std::filesystem::path> steam_root;
  std::filesystem::path console_log_path;  // game/citadel/console.log under the game folder
  std::optional<BackendAccount> selected_account;
};

struct BackendChannels {
  BackendLink link;
  BackendInputs inputs;  // senders and the command receiver; the rest from fill_backend_inputs
};

// The command channel, then the channels of BackendEvent, AssetEvent, ToolEvent, StudioEvent.
BackendChannels create_backend_channels();
void fill_backend_inputs(BackendInputs& inputs, BackendStartArgs args);

// What the start-up commands are made from.
struct StartupCommandInputs {
  const platform::Environment* env = nullptr;  // the process environment when null
  std::filesystem::path console_log_path;
  std::optional<BackendAccount> selected_account;
  std::optional<std::filesystem::path> s2v_cli_path;  // the located Source2Viewer-CLI
  ServerBlockerSettings server_blocker;              // the saved settings
};

// RefreshLiveView (only with VELTRANE_QA_LOAD_LAST_LOG, whatever its value), LoadBuildsCatalog,
// LoadBuilds (only with a selected account).
std::vector<BackendCommand> startup_commands_first(const StartupCommandInputs& in);
// FetchSdrConfig, SetServerBlock (not interactive), CheckForUpdate (not manual; only without
// VELTRANE_QA_SCREENSHOT).
std::vector<BackendCommand> startup_commands_last(const StartupCommandInputs& in);
// Both, in order.
std::vector<BackendCommand> startup_commands(const StartupCommandInputs& in);
void queue_commands(const BackendLink& link, std::vector<BackendCommand> commands);

}  // namespace vv
