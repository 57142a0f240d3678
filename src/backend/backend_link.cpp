/*
 * Creates the channels between the window and the backend, copies the start arguments into the
 * backend's inputs and lists the commands for start-up. Every channel is split, one end in the
 * link and the other in the inputs: the window sends commands and receives events, the backend the
 * reverse. startup_commands joins the first and last lists, and queue_commands sends such a list
 * through the link.
 */
#include "src/backend/backend_link.h"

namespace vv {

BackendChannels create_backend_channels() {
  auto [command_tx, command_rx] = make_channel<BackendCommand>();
  auto [event_tx, event_rx] = make_channel<BackendEvent>();
  auto [asset_tx, asset_rx] = make_channel<AssetEvent>();
  auto [tool_tx, tool_rx] = make_channel<ToolEvent>();
  auto [studio_tx, studio_rx] = make_channel<StudioEvent>();
  // Both ends of a pair must land in opposite halves, or that channel would not connect the window
  // with the backend.
  BackendChannels c;
  c.link.command_sender = std::move(command_tx);
  c.link.event_receiver = std::move(event_rx);
  c.link.tool_event_receiver = std::move(tool_rx);
  c.link.asset_event_receiver = std::move(asset_rx);
  c.link.studio_event_receiver = std::move(studio_rx);
  c.inputs.event_sender = std::move(event_tx);
  c.inputs.tool_event_sender = std::move(tool_tx);
  c.inputs.asset_event_sender = std::move(asset_tx);
  c.inputs.studio_event_sender = std::move(studio_tx);
  c.inputs.command_receiver = std::move(command_rx);
  return c;
}

// Touches none of the channel ends, so it can run on inputs that create_backend_channels has
// already set up.
void fill_backend_inputs(BackendInputs& inputs, BackendStartArgs args) {
  inputs.gui_context = std::move(args.gui_context);
  inputs.data_dir = std::move(args.data_dir);
  inputs.game_paths = std::move(args.game_paths);
  inputs.steam_root = std::move(args.steam_root);
  inputs.console_log_path = std::move(args.console_log_path);
  inputs.selected_account = std::move(args.selected_account);
}

namespace {

// Returns a reference, so an environment given by the caller has to outlive its use.
const platform::Environment& env_of(const StartupCommandInputs& in) {
  return in.env ? *in.env : platform::process_environment();
}

}  // namespace

std::vector<BackendCommand> startup_commands_first(const StartupCommandInputs& in) {
  std::vector<BackendCommand> out;
  if (env_of(in).get("VELTRANE_QA_LOAD_LAST_LOG")) out.emplace_back(commands::RefreshLiveView{in.console_log_path});
  out.emplace_back(commands::LoadBuildsCatalog{});
  if (in.selected_account) out.emplace_back(commands::LoadBuilds{in.s2v_cli_path, in.selected_account->account_id});
  return out;
}

std::vector<BackendCommand> startup_commands_last(const StartupCommandInputs& in) {
  std::vector<BackendCommand> out;
  out.emplace_back(commands::FetchSdrConfig{});
  out.emplace_back(commands::SetServerBlock{in.server_blocker, false});
  if (!env_of(in).get("VELTRANE_QA_SCREENSHOT")) out.emplace_back(commands::CheckForUpdate{false});
  return out;
}

std::vector<BackendCommand> startup_commands(const StartupCommandInputs& in) {
  auto out = startup_commands_first(in);
  // The returned list lives until the loop ends, so its commands can be moved out one by one.
  for (auto& c : startup_commands_last(in)) out.push_back(std::move(c));
  return out;
}

void queue_commands(const BackendLink& link, std::vector<BackendCommand> commands) {
  for (auto& c : commands) link.send(std::move(c));
}

}  // namespace vv
