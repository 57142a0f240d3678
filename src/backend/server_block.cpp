/*
 * Drives the firewall from the requested server block, and fetches the relay list the block is
 * resolved against. A command stores its settings as the last request, takes a turn at the gate
 * and spawns a run; a silent run reads that stored request back. Each run copies the shared relay
 * list, syncs the firewall on the blocking pool and sends any status before its turn passes on. A
 * relay fetch replaces the shared list and label and ends in a silent run, or queries the rule and
 * reports its failure.
 */
#include "src/backend/server_block.h"

#include <fmt/format.h>

#include "src/backend/backend_service.h"
#include "src/net/endpoints.h"
#include "src/net/http_client.h"
#include "src/net/http_status.h"
#include "src/server_blocker/block_schedule.h"
#include "src/server_blocker/data_center.h"
#include "src/server_blocker/firewall_sync.h"
#include "src/server_blocker/sdr_convert.h"
#include "src/server_blocker/server_block_apply.h"

namespace vv {

// The initialisers follow the field order of ServerBlockTaskArgs. Settings start empty, and a
// command fills them in afterwards. The list and label are shared rather than copied, so a run
// sees what they hold at its turn. The runtime is a bare pointer and must outlive the run.
ServerBlockTaskArgs server_block_task_args(ServiceContext& ctx, bool interactive, bool silent_if_unchanged) {
  return ServerBlockTaskArgs{ctx.inputs.event_sender,
                             ctx.inputs.gui_context,
                             std::nullopt,
                             ctx.shared.sdr_pops,
                             ctx.shared.sdr_pops_source,
                             ctx.shared.server_block_control,
                             &ctx.runtime,
                             interactive,
                             silent_if_unchanged};
}

void read_match_data_centers(ServiceContext& ctx) {
  if (ctx.inputs.console_log_path.empty()) return;
  // The job captures copies of the path, sender and GUI handle, because it can still be running
  // after the caller has returned.
  ctx.runtime.spawn_blocking(
      [log = ctx.inputs.console_log_path, events = ctx.inputs.event_sender, gui = ctx.inputs.gui_context] {
        send_and_repaint(events, backend_events::MatchDataCenters{log, detect_match_data_center(log)}, gui.get());
      });
}

asio::awaitable<void> apply_server_block_task(ServerBlockTaskArgs args, SerialGate::Turn turn) {
  // Nothing is read before the turn comes up, so a silent run picks up settings and a relay list
  // that were replaced while it waited.
  co_await turn.wait();
  ServerBlockControl& control = *args.control;
  const std::optional<ServerBlockerSettings> asked = args.settings ? args.settings : control.last_request.copy();
  if (!asked) co_return;  // the turn passes on as it goes
  const ServerBlockerSettings& settings = *asked;
  const std::vector<SdrPopInfo> pops = args.pops->copy();
  std::string source = args.source->copy();
  const uint16_t minute = control.local_minute ? control.local_minute() : current_local_minute();
  const bool due = block_due(settings, minute);
  RelayTargets targets;
  // Outside the schedule the sync is not skipped: it runs with default-constructed targets.
  if (due) targets = resolve_blocked_relay_targets(settings.blocked_pops, pops);

  std::shared_ptr<platform::FirewallBackend> firewall = control.firewall;
  const bool allow_elevation = args.interactive;
  // The job holds its own shared pointer to the firewall and its own copy of the targets, so it
  // does not depend on this coroutine's frame.
  auto sync = [firewall, targets, allow_elevation] {
    return firewall_sync_job(*firewall, targets.target_ips, targets.port_low, targets.port_high, allow_elevation);
  };
  FirewallJobResult job = co_await args.runtime->run_blocking(sync);

  std::optional<FirewallRuleState> queried;
  // The outer result is the pool's and the inner one the sync's. The rule is queried when the sync
  // failed or needs elevation, but not when the pool job itself failed. A failed query leaves
  // `queried` empty.
  const bool needs_query =
      job && (!*job || (*job)->kind == FirewallSyncKind::NeedsElevation);
  if (needs_query) {
    auto query = [firewall] { return firewall_query_job(*firewall); };
    auto state = co_await args.runtime->run_blocking(query);
    if (state) queried = std::move(*state);
  }
  ServerBlockRunContext run{args.interactive, args.silent_if_unchanged, due, std::move(source)};
  // The query has already run by now, so the callback only hands over its result. An empty status
  // means that nothing is sent.
  auto status = server_block_status_of(run, job, [&] { return queried; }, firewall->wording());
  if (status) send_and_repaint(args.events, backend_events::ServerBlockStatus{std::move(*status)}, args.gui.get());
  turn.finish();  // after the send, so statuses arrive in request order
}

asio::awaitable<void> silent_server_block_run(ServerBlockTaskArgs args, bool wait_for_turn) {
  if (!args.control || !args.control->last_request.with_lock([](const auto& last) { return last.has_value(); }))
    co_return;
  // With one run in flight the gate counts one outstanding turn: take_if_idle() then gives nothing
  // and the run ends here, while take() queues behind it.
  auto turn = wait_for_turn ? std::optional<SerialGate::Turn>(args.control->gate.take()) : args.control->gate.take_if_idle();
  if (!turn) co_return;
  // Both flags are forced whatever the caller passed. `settings` is left alone, so it must arrive
  // empty for the run to fall back on the last request.
  args.interactive = false;
  args.silent_if_unchanged = true;
  co_await apply_server_block_task(std::move(args), std::move(*turn));
}

// The turn is a local held across the query and given up by its destructor on return, so the read
// never overlaps a run that holds a turn at the same gate.
asio::awaitable<platform::FirewallRuleState> query_firewall_in_turn(ServerBlockTaskArgs args) {
  SerialGate::Turn turn = args.control->gate.take();
  co_await turn.wait();
  std::shared_ptr<platform::FirewallBackend> firewall = args.control->firewall;
  auto query = [firewall] { return firewall_query_job(*firewall); };
  auto state = co_await args.runtime->run_blocking(query);
  co_return state ? std::move(*state) : FirewallRuleState{};
}

// ---- the relay configuration ----

std::string sdr_config_url(const std::string& steam_api_base) {
  return fmt::format("{}/ISteamApps/GetSDRConfig/v1?appid={}", steam_api_base, kDeadlockAppId);
}

Result<std::vector<SdrPopInfo>> fetch_sdr_config(const std::string& url, std::chrono::milliseconds timeout) {
  if (auto ready = http::ready(); !ready) return fail(fmt::format("Steam SDR fetch failed: {}", ready.error()));
  http::Policy policy;
  policy.user_agent.clear();  // not the program's user agent
  policy.timeout = timeout;
  policy.max_body_bytes = kSdrBodyCap;
  http::Request request;
  request.url = url;
  auto answer = http::transfer(request, policy);
  if (!answer) {
    const http::TransferError& e = answer.error();
    // An HTTP status error is reported by its status. Other errors are worded by how far the
    // transfer got: once the response head had arrived it was the reading that failed, before that
    // the fetch.
    if (e.kind == http::ErrorKind::HttpStatus)
      return fail(
          fmt::format("Steam SDR API returned HTTP {}", http_status_text(static_cast<unsigned>(e.answer.status))));
    return fail(e.head_received() ? fmt::format("Failed reading Steam SDR response: {}", e.text)
                                  : fmt::format("Steam SDR fetch failed: {}", e.text));
  }
  return parse_sdr_config(answer->body);
}

namespace {

// Not a coroutine: the fetch travels inside the pool's initiation, never in a coroutine frame.
auto sdr_fetch_on_pool(BackendRuntime& runtime, std::string url, std::chrono::milliseconds timeout,
                       std::filesystem::path data_dir) {
  return runtime.run_blocking([url = std::move(url), timeout, data_dir = std::move(data_dir)] {
    auto pops = fetch_sdr_config(url, timeout);
    // Only a parsed list is written, so a failed fetch does not touch the cache.
    if (pops) (void)write_sdr_cache(data_dir, *pops);  // a cache that cannot be written is not a failure
    return pops;
  });
}

}  // namespace

asio::awaitable<void> fetch_sdr_config_task(SdrFetchArgs args) {
  Result<Result<std::vector<SdrPopInfo>>> got =
      co_await sdr_fetch_on_pool(*args.block.runtime, args.url, args.timeout, args.data_dir);
  if (got && *got) {
    std::vector<SdrPopInfo> pops = std::move(**got);
    // The list is copied into the shared cell because the event below takes the original. List and
    // label have separate guards, and both are replaced before the silent run that reads them.
    args.block.pops->with_lock([&](std::vector<SdrPopInfo>& cell) { cell = pops; });
    args.block.source->with_lock([](std::string& cell) { cell = kSdrSourceSteam; });
    send_and_repaint(args.block.events, backend_events::SdrPops{std::move(pops), kSdrSourceSteam},
                     args.block.gui.get());
    co_await silent_server_block_run(args.block, true);
    co_return;
  }
  // Either layer may have failed: the text is the fetch's own when the job came back, otherwise
  // the pool's.
  std::string message = got ? got->error() : got.error();
  platform::FirewallRuleState state = co_await query_firewall_in_turn(args.block);
  ServerBlockStatus status;
  status.remote_ips = std::move(state.remote_ips);
  status.rules_present = state.rules_present;
  status.source_label = args.block.source->copy();
  status.message = std::move(message);
  status.message_kind = 0;
  send_and_repaint(args.block.events, backend_events::ServerBlockStatus{std::move(status)}, args.block.gui.get());
}

// ---- the 15 s tick and the commands ----

void server_block_periodic_step(ServiceContext& ctx) {
  if (ctx.shared.server_block_control)
    spawn_task(ctx, ctx.services.tasks.silent_server_block_run, server_block_task_args(ctx, false, true));
}

namespace {

void start_server_block_run(ServiceContext& ctx, ServerBlockerSettings settings, bool interactive) {
  ServerBlockControl& control = *ctx.shared.server_block_control;
  // The request is stored and the turn taken before the spawn, with no suspension between. For
  // commands A then B, A's turn stays ahead even if B's coroutine starts first.
  control.last_request.with_lock([&](std::optional<ServerBlockerSettings>& last) { last = settings; });
  SerialGate::Turn turn = control.gate.take();
  ServerBlockTaskArgs args = server_block_task_args(ctx, interactive, false);
  args.settings = std::move(settings);
  ctx.runtime.spawn(apply_server_block_task(std::move(args), std::move(turn)));
}

}  // namespace

asio::awaitable<void> handle(ServiceContext& ctx, commands::SetServerBlock command) {
  start_server_block_run(ctx, std::move(command.settings), command.interactive);
  co_return;
}

asio::awaitable<void> handle(ServiceContext& ctx, commands::DisableServerBlock command) {
  start_server_block_run(ctx, std::move(command.settings), true);
  co_return;
}

asio::awaitable<void> handle(ServiceContext& ctx, commands::FetchSdrConfig) {
  // Each fetch command also has the console log read again, as a separate job that the fetch does
  // not wait for.
  read_match_data_centers(ctx);
  SdrFetchArgs args{server_block_task_args(ctx, false, true), ctx.inputs.data_dir,
                    sdr_config_url(endpoints::service_base(endpoints::Service::SteamWebApi)), kSdrFetchTimeout};
  ctx.runtime.spawn(fetch_sdr_config_task(std::move(args)));
  co_return;
}

}  // namespace vv
