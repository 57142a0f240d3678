#pragma once
// The server block on the backend. Each run takes its turn at the firewall gate (one run at a
// time, in the order they were asked for), copies the relay list and its label, resolves the
// targets when the block is due, runs the sync job on the blocking pool and sends the status. A
// command's run applies the settings the command carries; silent runs (the schedule tick, the
// end of a relay fetch) apply the last command's, are dropped while a run is in flight or
// waiting, and do nothing before the window's first server block command, so no default ever
// lifts a block.
//
// Steam's relay configuration is fetched once per FetchSdrConfig: one GET of its own (TLS
// verified, compressed answers, a total time limit, no retry, a 16 MiB body cap), turned into
// the relay list and cached. On success the backend's list and label are replaced, SdrPops is
// sent and a silent run follows at its turn; on failure the firewall is queried at its turn and
// a failure status carries the text.
#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/backend/backend_shared.h"
#include "src/backend/serial_gate.h"
#include "src/core/result.h"
#include "src/protocol/backend_events.h"
#include "src/protocol/channel.h"
#include "src/protocol/commands.h"
#include "src/platform/firewall/firewall_backend.h"
#include "src/platform/gui_context.h"
#include "src/runtime/runtime.h"

namespace vv {

struct ServiceContext;  // backend_service.h

struct ServerBlockTaskArgs {
  Sender<BackendEvent> events;
  std::shared_ptr<platform::GuiContext> gui;
  // A command's own settings; none for a silent run, which takes the last command's at its turn.
  std::optional<ServerBlockerSettings> settings;
  std::shared_ptr<Guarded<std::vector<SdrPopInfo>>> pops;
  std::shared_ptr<Guarded<std::string>> source;
  std::shared_ptr<ServerBlockControl> control;
  BackendRuntime* runtime = nullptr;
  bool interactive = false;
  bool silent_if_unchanged = false;
};

ServerBlockTaskArgs server_block_task_args(ServiceContext& ctx, bool interactive, bool silent_if_unchanged);

// The data centres the console log names, read on the blocking pool (a log on a drive that does
// not answer holds only that job) and sent as MatchDataCenters; nothing without a log.
void read_match_data_centers(ServiceContext& ctx);

// One run, after `turn` comes up. Sends at most one ServerBlockStatus.
asio::awaitable<void> apply_server_block_task(ServerBlockTaskArgs args, SerialGate::Turn turn);

// A silent run (not interactive, silent when unchanged) of the last command's settings, or
// nothing when no server block command has arrived yet. A schedule tick (`wait_for_turn`
// false) is dropped while a run is in flight or waiting; the end of a relay fetch waits for its
// turn, since a run already in flight may have copied the old relay list. Finishes when the run
// does.
asio::awaitable<void> silent_server_block_run(ServerBlockTaskArgs args, bool wait_for_turn = false);

// The outbound rule's state, read at its turn; no rule when the job failed.
asio::awaitable<platform::FirewallRuleState> query_firewall_in_turn(ServerBlockTaskArgs args);

// ---- the relay configuration ----

inline constexpr auto kSdrFetchTimeout = std::chrono::seconds(12);
inline constexpr uint64_t kSdrBodyCap = 16ull << 20;

// The request's URL under the Steam Web API base.
std::string sdr_config_url(const std::string& steam_api_base);

// The blocking fetch: the relay list, or the failure text of the step that failed.
Result<std::vector<SdrPopInfo>> fetch_sdr_config(const std::string& url, std::chrono::milliseconds timeout);

struct SdrFetchArgs {
  ServerBlockTaskArgs block;
  std::filesystem::path data_dir;
  std::string url;
  std::chrono::milliseconds timeout = kSdrFetchTimeout;
};

asio::awaitable<void> fetch_sdr_config_task(SdrFetchArgs args);

// The server block's part of the 15 s tick: a silent run (BackendTasks::silent_server_block_run).
void server_block_periodic_step(ServiceContext& ctx);

// The settings a command carries become the last request, then a run of them whose turn is
// fixed here, in command order. SetServerBlock may ask for rights when interactive (the
// primary button; an edit of the settings is not); DisableServerBlock ("Clear All Rules",
// the blocker off) always may.
asio::awaitable<void> handle(ServiceContext& ctx, commands::SetServerBlock command);
asio::awaitable<void> handle(ServiceContext& ctx, commands::DisableServerBlock command);
// One fetch per command; fetches may overlap.
asio::awaitable<void> handle(ServiceContext& ctx, commands::FetchSdrConfig command);

}  // namespace vv
