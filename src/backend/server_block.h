#pragma once
// The server block's runs on the backend: each takes its turn at the firewall gate (one run at
// a time, in the order they were asked for), copies the settings, the relay list and its label,
// resolves the targets when the block is due, runs the sync job on the blocking pool and sends
// the status. Silent runs (the schedule tick, the end of a relay fetch) are dropped while a run
// is in flight or waiting, and do nothing before the window's first server block command, so
// the defaults never lift a block.
#include <asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "src/backend/backend_shared.h"
#include "src/protocol/backend_events.h"
#include "src/backend/serial_gate.h"
#include "src/platform/firewall/firewall_backend.h"
#include "src/platform/gui_context.h"
#include "src/runtime/runtime.h"

namespace vv {

struct ServiceContext;

struct ServerBlockTaskArgs {
  Sender<BackendEvent> events;
  std::shared_ptr<platform::GuiContext> gui;
  std::shared_ptr<Guarded<ServerBlockerSettings>> settings;
  std::shared_ptr<Guarded<std::vector<SdrPopInfo>>> pops;
  std::shared_ptr<Guarded<std::string>> source;
  std::shared_ptr<ServerBlockControl> control;
  BackendRuntime* runtime = nullptr;
  bool interactive = false;
  bool silent_if_unchanged = false;
};

ServerBlockTaskArgs server_block_task_args(ServiceContext& ctx, bool interactive, bool silent_if_unchanged);

// One run, after `turn` comes up. Sends at most one ServerBlockStatus.
asio::awaitable<void> apply_server_block_task(ServerBlockTaskArgs args, SerialGate::Turn turn);

// A silent run (not interactive, silent when unchanged), or nothing when no server block
// command has arrived yet. A schedule tick (`wait_for_turn` false) is dropped while a run is in
// flight or waiting; the end of a relay fetch waits for its turn, since a run already in flight
// may have copied the old relay list. Finishes when the run does.
asio::awaitable<void> silent_server_block_run(ServerBlockTaskArgs args, bool wait_for_turn = false);

// The outbound rule's state, read at its turn; no rule when the job failed.
asio::awaitable<platform::FirewallRuleState> query_firewall_in_turn(ServerBlockTaskArgs args);

}  // namespace vv
