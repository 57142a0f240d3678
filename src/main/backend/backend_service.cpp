/*
 * Brings the backend up and runs it until the window's side of the command channel closes.
 * run_backend_thread builds the runtime and blocks on run_backend_service, which makes the HTTP
 * client, lets start_up fill ctx.shared and ctx.loop, then picks again and again between two
 * timers and the command channel. Commands go through a handler table indexed by their kind.
 * Outside work is reached through the function slots of BackendServices, so a caller can replace
 * or leave out nearly every part; the clock is the one slot that must be set. Errors travel to the
 * window as BackendError events.
 */
#include "src/main/backend/backend_service.h"

#include <fmt/format.h>

#include <cstdio>
#include <random>
#include <system_error>

#include "src/core/not_built.h"
#include "src/core/text.h"
#include "src/history/local_match_store.h"
#include "src/history/watched_matches.h"
#include "src/main/backend/history_adapter.h"
#include "src/main/backend/salt_ingest.h"
#include "src/main/backend/seams.h"
#include "src/main/backend/ticks.h"
#include "src/platform/environment.h"
#include "src/platform/firewall/fake_firewall.h"
#include "src/server_blocker/block_schedule.h"
#include "src/server_blocker/sdr_pops.h"

namespace vv {

// The special members are defaulted here, not in the header, so their code is made in this file
// alone. Copying must stay possible: handle_download_replay keeps a copy of the whole table in a
// callback.
BackendTasks::BackendTasks() = default;
BackendTasks::~BackendTasks() = default;
BackendTasks::BackendTasks(const BackendTasks&) = default;
BackendTasks::BackendTasks(BackendTasks&&) = default;
BackendTasks& BackendTasks::operator=(const BackendTasks&) = default;
BackendTasks& BackendTasks::operator=(BackendTasks&&) = default;

// Defaulted out of line for the same reason. The table is handed over by value and moved into the
// service coroutine, which owns it for the whole run.
BackendServices::BackendServices() = default;
BackendServices::~BackendServices() = default;
BackendServices::BackendServices(const BackendServices&) = default;
BackendServices::BackendServices(BackendServices&&) = default;
BackendServices& BackendServices::operator=(const BackendServices&) = default;
BackendServices& BackendServices::operator=(BackendServices&&) = default;

// Fills the slots with the real implementations. Nothing is loaded yet: the lambdas run only when
// start_up or the loop calls them, so the firewall backend, for example, is selected from the
// environment at start-up and not here.
BackendServices default_backend_services() {
  BackendServices s;
  s.build_http_client = [] { return http::HttpClient::build(); };
  s.load_asset_catalog = [](ApiContext& api) { return load_asset_catalog(api); };
  s.builtin_rank_assets = [] { return builtin_rank_assets(); };
  s.load_local_matches = [](const std::filesystem::path& p) { return load_local_matches(p); };
  s.load_watched_matches = [](const std::filesystem::path& p) { return load_watched_matches(p); };
  s.load_recent_rosters = &load_recent_rosters;
  s.scan_console_log_session = [](const std::filesystem::path& log, const std::filesystem::path& data_dir) {
    return scan_console_log_session(log, std::optional<std::filesystem::path>(data_dir));
  };
  s.load_sdr_pops = &load_sdr_pops;
  s.firewall = [] { return platform::select_firewall_backend(platform::process_environment()); };
  s.local_minute = [] { return current_local_minute(); };
  s.builds_worker_task = &builds_worker_task;
  s.startup_history_sync = [](StartupHistorySyncArgs args) { return startup_history_sync(std::move(args)); };
  s.load_match_detail = &load_match_detail;
  s.submit_replay_salts = &submit_replay_salts_and_notify;
  s.scan_httpcache = &scan_httpcache_salts;
  s.mod_manager = make_mod_manager_ops();
  s.tasks = default_backend_tasks();
  s.live_state_tick = &live_state_tick;
  s.periodic_tick = &periodic_tick;
  s.handlers = default_command_handlers();
  s.clock = std::make_shared<SystemServiceClock>();
  // The generator is seeded once and lives inside the lambda, which is mutable because each call
  // advances it. A copy of the table therefore carries its own generator state.
  s.random = [rng = std::minstd_rand(std::random_device{}())]() mutable { return static_cast<uint32_t>(rng()); };
  return s;
}

// Returns the first row, in stored order, that may belong to the account and is no older than
// kPendingMatchMaxAge. It does not look for the newest one, so the order of the rows decides when
// several qualify.
std::optional<uint64_t> find_pending_match(const std::vector<LocalMatchSnapshot>& rows, uint32_t account,
                                           uint64_t now) {
  auto has_account = [&](const std::vector<LocalSnapshotPlayer>& players) {
    for (const auto& p : players)
      if (p.account_id == account) return true;
    return false;
  };
  for (const auto& row : rows) {
    // Account 0 stands for no selected account and accepts every row; a row with owner 0 is
    // accepted for every account. The player lists are searched only when both ids are set and
    // differ.
    const bool users = account == 0 || row.account_id == 0 || row.account_id == account || has_account(row.friendly) ||
                       has_account(row.enemy);
    // The subtraction is unsigned, so an end time ahead of the clock must not reach it. With now
    // 1000 and ended_at 1200 the age is 0 and the row counts as recent; with ended_at 900 it is
    // 100.
    const uint64_t age = now > row.ended_at ? now - row.ended_at : 0;
    if (users && age <= kPendingMatchMaxAge) return row.match_id;
  }
  return std::nullopt;
}

asio::awaitable<void> dispatch_command(ServiceContext& ctx, BackendCommand command) {
  // Read before the command is moved into the handler, and used as the index into the table, so
  // the table's order must match the kind numbers.
  const uint8_t kind = command.kind();
  const auto& handler = ctx.services.handlers[kind];
  // An empty entry is reported and the command dropped; the service loop goes on with the next
  // source.
  if (!handler) {
    report_not_built(fmt::format("The handler of command kind {}", kind));
    co_return;
  }
  co_await handler(ctx, std::move(command));
}

namespace {

// Builds the lookup tables in local variables and then publishes them as shared pointers to const,
// so tasks can hold them without a lock. Without a catalog the hero and item tables are empty, but
// the pointers are still set.
void freeze_catalog(ServiceContext& ctx, const std::optional<AssetCatalogLists>& catalog) {
  HeroNameTable hero_names;
  RankTable ranks;
  ItemTable items;
  // Built-in ranks go in first and the catalog's ranks are written over them by tier, so a tier
  // the catalog lacks keeps its built-in entry.
  if (ctx.services.builtin_rank_assets)
    for (auto& r : ctx.services.builtin_rank_assets()) ranks[r.tier] = std::move(r);
  if (catalog) {
    for (const auto& h : catalog->heroes) {
      hero_names[h.id] = h.name;
      // Keys are stored in lower case, so a lookup has to lower its name the same way.
      ctx.loop.hero_ids_by_name[ascii_lower(h.name)] = h.id;  // a later hero replaces the id
    }
    for (const auto& r : catalog->ranks) ranks[r.tier] = r;
    for (const auto& i : catalog->items) items[i.id] = i;
  }
  auto frozen_items = std::make_shared<const ItemTable>(std::move(items));
  ctx.shared.hero_names = std::make_shared<const HeroNameTable>(std::move(hero_names));
  ctx.shared.ranks = std::make_shared<const RankTable>(std::move(ranks));
  // The index is built from the frozen items, so this has to come before the pointer is moved away
  // below.
  ctx.shared.asset_names = std::make_shared<const AssetNameIndex>(build_asset_name_index(*frozen_items));
  ctx.shared.items = std::move(frozen_items);
}

// Start-up steps 2 to 13 (the client exists).
asio::awaitable<void> start_up(ServiceContext& ctx, http::HttpClient client) {
  const BackendServices& svc = ctx.services;
  BackendInputs& in = ctx.inputs;
  auto* gui = ctx.gui();

  // Cache folders; failures are ignored.
  const auto cache_dir = in.data_dir / "cache";
  // The error_code overload keeps a failed folder from throwing, which would end start-up.
  for (const char* sub : {"images", "players", "matches"}) {
    std::error_code ec;
    std::filesystem::create_directories(cache_dir / sub, ec);
  }

  // Community-API context; the asset tables follow the catalog.
  ctx.shared.api = std::make_shared<ApiContext>(cache_dir, std::move(client), ctx.runtime.shared_pool());

  // Asset catalog, retried once after 2 s.
  Result<AssetCatalogLists> catalog = fail("asset catalog loader missing");
  // The result starts as a failure, so an empty loader slot takes the same path as a failed
  // download.
  if (svc.load_asset_catalog) {
    catalog = co_await svc.load_asset_catalog(*ctx.shared.api);
    if (!catalog) {
      // A plain call and not a co_await: start-up stays at this line until the delay is over. No
      // receiver is passed, unlike in the main loop's wait.
      ctx.clock.wait_until(ctx.clock.now() + kCatalogRetryDelay, nullptr);
      catalog = co_await svc.load_asset_catalog(*ctx.shared.api);
    }
  }
  if (catalog) {
    freeze_catalog(ctx, *catalog);
    send_and_repaint(in.event_sender,
                     backend_events::AssetCatalog{catalog->heroes, catalog->ranks, catalog->items}, gui);
  } else {
    // Start-up goes on without the catalog. The tables are still frozen, so later steps and tasks
    // receive valid, if nearly empty, tables.
    freeze_catalog(ctx, std::nullopt);
    send_and_repaint(in.event_sender, backend_events::BackendError{catalog.error()}, gui);
  }

  // Ingested salts, then the local and watched stores.
  ctx.shared.ingested_salts_path = in.data_dir / "ingested_salts_v1.json";
  ctx.shared.ingested_salts =
      std::make_shared<Guarded<IngestStore>>(load_ingest_store(ctx.shared.ingested_salts_path));
  // The paths are set before the loaders run, because the loaders read from them; handlers later
  // save to the same paths. An empty loader slot gives an empty list, never a null pointer.
  ctx.shared.local_matches_path = in.data_dir / "local_matches_v1.json";
  ctx.shared.watched_matches_path = in.data_dir / "watched_matches_v1.json";
  ctx.shared.local_matches = std::make_shared<Guarded<std::vector<LocalMatchSnapshot>>>(
      svc.load_local_matches ? svc.load_local_matches(ctx.shared.local_matches_path)
                             : std::vector<LocalMatchSnapshot>{});
  ctx.shared.watched_matches = std::make_shared<Guarded<std::vector<WatchedMatchRecord>>>(
      svc.load_watched_matches ? svc.load_watched_matches(ctx.shared.watched_matches_path)
                               : std::vector<WatchedMatchRecord>{});

  // Game-asset context; its folder is not created here.
  ctx.shared.vpk_assets = std::make_shared<VpkAssetContext>();
  ctx.shared.vpk_assets->data_dir = in.data_dir;
  ctx.shared.vpk_assets->cache_dir = cache_dir / "vpk_assets";
  ctx.shared.vpk_assets->blocking = ctx.runtime.shared_pool();

  // Builds worker with its own channel.
  auto [builds_tx, builds_rx] = make_channel<BuildsWorkerCommand>();
  // The sender is stored even when no worker task is set, so the build handlers can use it without
  // a check. In that case the receiver is destroyed when start_up returns.
  ctx.loop.builds_worker = std::move(builds_tx);
  if (svc.builds_worker_task)
    ctx.runtime.spawn(svc.builds_worker_task(
        BuildsWorkerArgs{in.event_sender, in.data_dir, in.steam_root, std::move(builds_rx), in.gui_context,
                         ctx.runtime.shared_pool()}));

  // The start-up history sync, only for a selected account; it runs once.
  ctx.loop.selected_account = in.selected_account;
  // The rosters are loaded here and moved into the task, so the sync works on its own list.
  if (in.selected_account) {
    auto rosters = svc.load_recent_rosters ? svc.load_recent_rosters(in.data_dir, in.console_log_path)
                                           : std::vector<ArchivedRoster>{};
    if (svc.startup_history_sync)
      ctx.runtime.spawn(svc.startup_history_sync(StartupHistorySyncArgs{
          ctx.shared, in.data_dir, in.console_log_path, in.event_sender, in.gui_context, in.steam_root,
          std::move(rosters), *in.selected_account, history_seams(ctx)}));
  }

  // Live state.
  if (svc.scan_console_log_session)
    ctx.loop.console_tail = svc.scan_console_log_session(in.console_log_path, in.data_dir);
  ctx.loop.live_state = default_log_watcher_state();
  ctx.shared.resolved_matches = std::make_shared<Guarded<std::unordered_set<uint64_t>>>();

  // A local match of the user that ended recently becomes the awaited one.
  const uint32_t account = in.selected_account ? in.selected_account->account_id : 0;
  // Row ages need Unix seconds, while the poll times below are Instants of the same clock; the two
  // are not interchangeable.
  const uint64_t now_seconds = ctx.clock.unix_seconds();
  // The history sync spawned above was handed ctx.shared, so the rows are read under their lock.
  const std::optional<uint64_t> pending = ctx.shared.local_matches->with_lock(
      [&](const std::vector<LocalMatchSnapshot>& rows) { return find_pending_match(rows, account, now_seconds); });
  if (pending) {
    send_and_repaint(in.event_sender, backend_events::AwaitedMatch{*pending}, gui);
    const Instant now = ctx.clock.now();
    // No request is made here; the loop state only receives the match and a time
    // kFirstPendingPollDelay from now.
    ctx.loop.pending_match_poll = PendingMatchPoll{*pending, 0, now, now + kFirstPendingPollDelay};
  }

  // Relay data and the server block's defaults.
  SdrPopList pops = svc.load_sdr_pops ? svc.load_sdr_pops(in.data_dir) : SdrPopList{};
  ctx.shared.sdr_pops = std::make_shared<Guarded<std::vector<SdrPopInfo>>>(std::move(pops.pops));
  ctx.shared.sdr_pops_source = std::make_shared<Guarded<std::string>>(std::move(pops.source));
  ctx.shared.server_block = std::make_shared<Guarded<ServerBlockerSettings>>(ServerBlockerSettings{});
  auto control = std::make_shared<ServerBlockControl>();
  control->firewall = svc.firewall ? svc.firewall() : nullptr;
  // Covers both an empty slot and a selector that returns null, so code using the control always
  // finds a firewall object.
  if (!control->firewall) control->firewall = std::make_shared<platform::FakeFirewall>();
  control->local_minute = svc.local_minute;
  ctx.shared.server_block_control = std::move(control);
}

// The source that won a turn. The loop's switch tries them by number, 0 for live, 1 for periodic
// and 2 for commands.
enum class Source { Live, Periodic, Command };

}  // namespace

// The runtime is held by reference and must outlive this coroutine and the tasks spawned on it;
// inputs and services are owned by the coroutine. The clock is used without a null check.
asio::awaitable<void> run_backend_service(BackendInputs inputs, BackendRuntime& runtime, BackendServices services) {
  ServiceClock& clock = *services.clock;
  ServiceContext ctx{inputs, runtime, services, clock, {}, {}};

  auto client = services.build_http_client ? services.build_http_client() : fail("no HTTP client builder");
  // Without a client nothing else can start: the error is sent and the loop is never entered, so
  // no command is read.
  if (!client) {
    send_and_repaint(inputs.event_sender,
                     backend_events::BackendError{fmt::format("Failed building HTTP client: {}", client.error())},
                     ctx.gui());
    co_return;
  }
  co_await start_up(ctx, std::move(*client));

  // Taken after start_up, so the time spent loading does not count against the timers.
  const Instant start = clock.now();
  IntervalTimer live(kLiveTickPeriod, start, IntervalTimer::Missed::Burst);
  IntervalTimer periodic(kPeriodicTickPeriod, start, IntervalTimer::Missed::Skip);
  Receiver<BackendCommand>& commands = inputs.command_receiver;

  for (;;) {
    // A random first source keeps the choice fair: in a fixed order, a source that is ready each
    // time would keep the later ones from their turn. With first 2 the order is commands, live,
    // periodic; without a generator it is live, periodic, commands.
    const uint32_t first = services.random ? services.random() % 3 : 0;
    std::optional<Source> won;
    std::optional<BackendCommand> command;
    bool closed = false;
    for (;;) {
      const Instant now = clock.now();
      // Stops at the first winner. A timer that is also due is not consumed and a waiting command
      // stays in the channel, so both are found on a later turn.
      for (uint32_t i = 0; i < 3 && !won; ++i) {
        switch ((first + i) % 3) {
          case 0:
            if (live.due(now)) {
              live.consume(now);
              won = Source::Live;
            }
            break;
          case 1:
            if (periodic.due(now)) {
              periodic.consume(now);
              won = Source::Periodic;
            }
            break;
          default: {
            auto c = commands.try_recv();
            if (c) {
              command = std::move(*c);
              won = Source::Command;
            } else if (c.error() == RecvError::Disconnected) {
              // A closed channel also counts as a win, to leave the inner loop, but it brings no
              // command.
              closed = true;
              won = Source::Command;
            }
          }
        }
      }
      if (won) break;
      // Nothing was ready. The wait is bounded by the nearer of the two ticks, and afterwards all
      // three sources are tried again.
      clock.wait_until(std::min(live.next(), periodic.next()), &commands);
    }
    // Must come before the switch: command is empty here, and the Command case dereferences it.
    if (closed) break;
    // The chosen tick or handler is awaited to its end before the next turn, so they never overlap
    // in this loop. A handler that takes long holds up both timers, which is why long work is
    // spawned.
    switch (*won) {
      case Source::Live:
        if (services.live_state_tick) co_await services.live_state_tick(ctx);
        break;
      case Source::Periodic:
        if (services.periodic_tick) co_await services.periodic_tick(ctx);
        break;
      case Source::Command:
        co_await dispatch_command(ctx, std::move(*command));
        break;
    }
  }
  // Dropping the loop's builds sender closes the builds worker's channel.
  ctx.loop.builds_worker = Sender<BuildsWorkerCommand>();
}

void run_backend_thread(BackendInputs inputs) { run_backend_thread(std::move(inputs), default_backend_services()); }

void run_backend_thread(BackendInputs inputs, BackendServices services) {
  // Kept outside the service, so that an end by error still reaches the window.
  const Sender<BackendEvent> events = inputs.event_sender;
  const std::shared_ptr<platform::GuiContext> gui = inputs.gui_context;
  // Prints first, because the message is moved into the event afterwards.
  auto report = [&](std::string message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    send_and_repaint(events, backend_events::BackendError{std::move(message)}, gui.get());
  };
  // Declared outside the try block, so the runtime is still alive for the shutdown at the end.
  std::unique_ptr<BackendRuntime> runtime;
  try {
    runtime = std::make_unique<BackendRuntime>();
  } catch (const std::exception& e) {
    report(fmt::format("Failed building the async runtime: {}", e.what()));
    return;
  }
  try {
    // Blocks this thread until the service loop ends. inputs is moved away here, so only the
    // copies made above can be used afterwards.
    BackendRuntime::block_on(run_backend_service(std::move(inputs), *runtime, std::move(services)));
  } catch (const std::exception& e) {
    report(fmt::format("backend service failed: {}", e.what()));
  } catch (...) {
    report("backend service failed");
  }
  runtime->shutdown();
}

}  // namespace vv
