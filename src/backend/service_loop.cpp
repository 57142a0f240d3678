/*
 * Runs the backend's main loop: it builds the HTTP client, starts the service up, then waits for a
 * live tick, a periodic tick or a command and handles one of them at a time. Each handler is
 * awaited before the next wake is chosen, so a slow one holds up the others. The loop ends when
 * the command channel is closed.
 */
#include "src/backend/service_loop.h"

#include <fmt/format.h>

#include "src/backend/history.h"
#include "src/backend/re_asks.h"
#include "src/backend/server_block.h"
#include "src/backend/service_start_up.h"
#include "src/backend/service_waits.h"

namespace vv {

asio::awaitable<void> dispatch_command(ServiceContext& ctx, BackendCommand command) {
  if (ctx.services.handle_command) co_await ctx.services.handle_command(ctx, std::move(command));
}

asio::awaitable<void> periodic_tick(ServiceContext& ctx) {
  history_periodic_step(ctx);
  server_block_periodic_step(ctx);
  co_return;
}

// Outside the anonymous namespace: run_backend_service's coroutine frame holds it.
enum class BackendWake { Live, Periodic, Command };

asio::awaitable<void> run_backend_service(BackendInputs inputs, BackendRuntime& runtime, BackendServices services) {
  ServiceClock& clock = *services.clock;
  ServiceContext ctx{inputs, runtime, services, clock, {}, {}};

  // Without a client nothing is started: one BackendError is sent and the service returns.
  auto client = services.build_http_client ? services.build_http_client() : fail("no HTTP client builder");
  if (!client) {
    send_and_repaint(inputs.event_sender,
                     backend_events::BackendError{fmt::format("Failed building HTTP client: {}", client.error())},
                     ctx.gui());
    co_return;
  }
  co_await start_up_backend_service(ctx, std::move(*client));

  const Instant start = clock.now();
  IntervalTimer live(kLiveTickPeriod, start, IntervalTimer::Missed::Burst);
  IntervalTimer periodic(kPeriodicTickPeriod, start, IntervalTimer::Missed::Skip);
  Receiver<BackendCommand>& commands = inputs.command_receiver;

  for (;;) {
    // The first source checked is drawn anew for each wake, so that no source constantly wins when
    // several are ready. With 2 the order is command, live, periodic; without a random source it
    // is live, periodic, command.
    const uint32_t first = services.random ? services.random() % 3 : 0;
    std::optional<BackendWake> won;
    std::optional<BackendCommand> command;
    bool closed = false;
    for (;;) {
      // What the tasks left, and the asks due again, at every wake.
      re_ask_step(ctx);
      tell_service_waits(ctx);
      const Instant now = clock.now();
      for (uint32_t i = 0; i < 3 && !won; ++i) {
        switch ((first + i) % 3) {
          case 0:
            if (live.due(now)) {
              live.consume(now);
              won = BackendWake::Live;
            }
            break;
          case 1:
            if (periodic.due(now)) {
              periodic.consume(now);
              won = BackendWake::Periodic;
            }
            break;
          default: {
            auto c = commands.try_recv();
            if (c) {
              command = std::move(*c);
              won = BackendWake::Command;
            } else if (c.error() == RecvError::Disconnected) {
              // A closed channel counts as a command win only to leave the inner loop. `closed` is
              // tested before the dispatch, so the empty `command` is never dereferenced.
              closed = true;
              won = BackendWake::Command;
            }
          }
        }
      }
      if (won) break;
      Instant deadline = std::min(live.next(), periodic.next());
      // A re-ask only shortens the wait and wins no wake: the next round's re_ask_step handles it,
      // and the loop waits again if nothing else is due.
      if (const std::optional<Instant> re_ask = next_re_ask(ctx)) deadline = std::min(deadline, *re_ask);
      clock.wait_until(deadline, &commands);
    }
    if (closed) break;
    switch (*won) {
      case BackendWake::Live:
        if (services.live_state_tick) co_await services.live_state_tick(ctx);
        break;
      case BackendWake::Periodic:
        if (services.periodic_tick) co_await services.periodic_tick(ctx);
        break;
      case BackendWake::Command:
        co_await dispatch_command(ctx, std::move(*command));
        break;
    }
  }
  // Dropping the loop's builds sender closes the builds worker's channel.
  ctx.loop.builds_worker = Sender<BuildsWorkerCommand>();
}

}  // namespace vv
