#include "src/backend/server_block.h"

#include "src/backend/backend_service.h"
#include "src/server_blocker/block_schedule.h"
#include "src/server_blocker/firewall_sync.h"
#include "src/server_blocker/server_block_apply.h"

namespace vv {

ServerBlockTaskArgs server_block_task_args(ServiceContext& ctx, bool interactive, bool silent_if_unchanged) {
  return ServerBlockTaskArgs{ctx.inputs.event_sender,
                             ctx.inputs.gui_context,
                             ctx.shared.server_block,
                             ctx.shared.sdr_pops,
                             ctx.shared.sdr_pops_source,
                             ctx.shared.server_block_control,
                             &ctx.runtime,
                             interactive,
                             silent_if_unchanged};
}

asio::awaitable<void> apply_server_block_task(ServerBlockTaskArgs args, SerialGate::Turn turn) {
  co_await turn.wait();
  const ServerBlockerSettings settings = args.settings->copy();
  const std::vector<SdrPopInfo> pops = args.pops->copy();
  std::string source = args.source->copy();
  ServerBlockControl& control = *args.control;
  const uint16_t minute = control.local_minute ? control.local_minute() : current_local_minute();
  const bool due = block_due(settings, minute);
  RelayTargets targets;
  if (due) targets = resolve_blocked_relay_targets(settings.blocked_pops, pops);

  std::shared_ptr<platform::FirewallBackend> firewall = control.firewall;
  const bool allow_elevation = args.interactive;
  auto sync = [firewall, targets, allow_elevation] {
    return firewall_sync_job(*firewall, targets.target_ips, targets.port_low, targets.port_high, allow_elevation);
  };
  FirewallJobResult job = co_await args.runtime->run_blocking(sync);

  std::optional<FirewallRuleState> queried;
  const bool needs_query =
      job && (!*job || (*job)->kind == FirewallSyncKind::NeedsElevation);
  if (needs_query) {
    auto query = [firewall] { return firewall_query_job(*firewall); };
    auto state = co_await args.runtime->run_blocking(query);
    if (state) queried = std::move(*state);
  }
  ServerBlockRunContext run{args.interactive, args.silent_if_unchanged, due, std::move(source)};
  auto status = server_block_status_of(run, job, [&] { return queried; }, firewall->wording());
  if (status) send_and_repaint(args.events, backend_events::ServerBlockStatus{std::move(*status)}, args.gui.get());
  turn.finish();  // after the send, so statuses arrive in request order
}

asio::awaitable<void> silent_server_block_run(ServerBlockTaskArgs args, bool wait_for_turn) {
  if (!args.control || !args.control->commanded) co_return;
  auto turn = wait_for_turn ? std::optional<SerialGate::Turn>(args.control->gate.take()) : args.control->gate.take_if_idle();
  if (!turn) co_return;
  args.interactive = false;
  args.silent_if_unchanged = true;
  co_await apply_server_block_task(std::move(args), std::move(*turn));
}

asio::awaitable<platform::FirewallRuleState> query_firewall_in_turn(ServerBlockTaskArgs args) {
  SerialGate::Turn turn = args.control->gate.take();
  co_await turn.wait();
  std::shared_ptr<platform::FirewallBackend> firewall = args.control->firewall;
  auto query = [firewall] { return firewall_query_job(*firewall); };
  auto state = co_await args.runtime->run_blocking(query);
  co_return state ? std::move(*state) : FirewallRuleState{};
}

}  // namespace vv
