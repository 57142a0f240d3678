#pragma once
// What the Server Blocker page asks for. Each request is the command it sends, named as the
// backend's handler is: the settings applied (SetServerBlock: interactive from the primary
// button, which may ask for rights; not interactive from an edit of the settings), "Clear All
// Rules" (DisableServerBlock: the settings with the blocker off) and "Refresh Valve IPs"
// (FetchSdrConfig). One click makes one request, which saves the settings at most once and
// sends one command.
#include <functional>
#include <variant>
#include <vector>

#include "src/config_manager/settings.h"
#include "src/protocol/channel.h"
#include "src/protocol/commands.h"
#include "src/server_blocker/sdr_records.h"
#include "src/server_blocker/server_blocker_settings.h"

namespace vv {

using BlockerRequest = std::variant<commands::SetServerBlock, commands::DisableServerBlock, commands::FetchSdrConfig>;

// The primary button: the settings applied now, asking for rights when the firewall needs them.
BlockerRequest sync_now_request(const ServerBlockerSettings& settings);
// An edit of the settings: applied without asking for rights.
BlockerRequest settings_changed_request(const ServerBlockerSettings& settings);
// "Clear All Rules": the settings with the blocker off (the codes and the schedule kept).
BlockerRequest clear_rules_request(const ServerBlockerSettings& settings);

// What carrying out a request changes beyond the page.
struct BlockerRequestTargets {
  AppSettings& settings;
  const Sender<BackendCommand>& commands;
  // Writes settings.json; a failure reaches the status line.
  std::function<void()> save;
};

// SetServerBlock and DisableServerBlock: the settings they carry become the saved ones (one
// write), then the command. FetchSdrConfig: the command alone (the backend reads the console
// log's data centres again).
void run_blocker_request(const BlockerRequestTargets& targets, BlockerRequest request);
// Each in order, then the list is empty.
void run_blocker_requests(const BlockerRequestTargets& targets, std::vector<BlockerRequest>& requests);

}  // namespace vv
