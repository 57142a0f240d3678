#include "src/backend/service_start_up.h"

#include <system_error>

#include "src/config_manager/settings.h"
#include "src/history/local_match_store.h"
#include "src/history/match_row_ops.h"
#include "src/history/watched_matches.h"
#include "src/backend/history.h"
#include "src/backend/live_match.h"
#include "src/backend/re_asks.h"
#include "src/backend/server_block.h"
#include "src/platform/firewall/fake_firewall.h"
#include "src/server_blocker/sdr_pops.h"

namespace vv {

std::optional<uint64_t> find_pending_match(const std::vector<LocalMatchSnapshot>& rows, uint32_t account,
                                           uint64_t now) {
  for (const auto& row : rows) {
    const uint64_t age = now > row.ended_at ? now - row.ended_at : 0;
    if (row_belongs_to_account(row, account) && age <= kPendingMatchMaxAge) return row.match_id;
  }
  return std::nullopt;
}

asio::awaitable<void> start_up_backend_service(ServiceContext& ctx, http::HttpClient client) {
  const BackendServices& svc = ctx.services;
  BackendInputs& in = ctx.inputs;
  auto* gui = ctx.gui();

  // Cache folders; failures are ignored.
  const auto cache_dir = in.data_dir / "cache";
  for (const char* sub : {"images", "players", "matches"}) {
    std::error_code ec;
    std::filesystem::create_directories(cache_dir / sub, ec);
  }

  // Community-API context, at the base the player chose in the settings (if any); the asset
  // tables follow the catalog.
  const std::optional<std::string> api_base = load_settings(in.data_dir).community_api_base;
  ctx.shared.api = std::make_shared<ApiContext>(
      cache_dir, std::move(client), ctx.runtime.shared_pool(),
      ApiEndpoints::from_environment(platform::process_environment(),
                                     api_base ? std::optional<std::string_view>(*api_base) : std::nullopt));

  // The asset tables from the saved lists, and the lists asked in a task of their own: nothing
  // below waits for the assets service.
  start_asset_tables(ctx);

  // Ingested salts, then the local and watched stores.
  ctx.shared.ingested_salts_path = in.data_dir / "ingested_salts_v1.json";
  ctx.shared.ingested_salts =
      std::make_shared<Guarded<IngestStore>>(load_ingest_store(ctx.shared.ingested_salts_path));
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
  ctx.loop.builds_worker = std::move(builds_tx);
  if (svc.builds_worker_task)
    ctx.runtime.spawn(svc.builds_worker_task(
        BuildsWorkerArgs{in.event_sender, in.data_dir, in.steam_root, std::move(builds_rx), in.gui_context,
                         ctx.runtime.shared_pool()}));

  // The start-up history sync, only for a selected account; it runs once.
  ctx.loop.selected_account = in.selected_account;
  if (in.selected_account)
    ctx.shared.plain_history->with_lock([&](PlainHistoryWatch& w) {
      w = plain_history_watch(cache_dir, in.selected_account->account_id);
    });
  if (in.selected_account) {
    auto rosters = svc.load_recent_rosters ? svc.load_recent_rosters(in.data_dir, in.console_log_path)
                                           : std::vector<ArchivedRoster>{};
    if (svc.startup_history_sync)
      ctx.runtime.spawn(svc.startup_history_sync(StartupHistorySyncArgs{
          ctx.shared, in.data_dir, in.console_log_path, in.event_sender, in.gui_context, in.steam_root,
          std::move(rosters), *in.selected_account, history_seams(ctx)}));
  }

  // Live state.
  scan_console_log(ctx, in.console_log_path);
  read_match_data_centers(ctx);
  ctx.loop.live_state = default_log_watcher_state();
  ctx.shared.resolved_matches = std::make_shared<Guarded<std::unordered_set<uint64_t>>>();

  // A local match of the user that ended recently becomes the awaited one.
  const uint32_t account = in.selected_account ? in.selected_account->account_id : 0;
  const uint64_t now_seconds = ctx.clock.unix_seconds();
  const std::optional<uint64_t> pending = ctx.shared.local_matches->with_lock(
      [&](const std::vector<LocalMatchSnapshot>& rows) { return find_pending_match(rows, account, now_seconds); });
  if (pending) {
    send_and_repaint(in.event_sender, backend_events::AwaitedMatch{*pending}, gui);
    const Instant now = ctx.clock.now();
    ctx.loop.pending_match_poll = PendingMatchPoll{*pending, 0, now, now + kFirstPendingPollDelay};
  }

  // Relay data and the server block's firewall.
  SdrPopList pops = svc.load_sdr_pops ? svc.load_sdr_pops(in.data_dir) : SdrPopList{};
  ctx.shared.sdr_pops = std::make_shared<Guarded<std::vector<SdrPopInfo>>>(std::move(pops.pops));
  ctx.shared.sdr_pops_source = std::make_shared<Guarded<std::string>>(std::move(pops.source));
  auto control = std::make_shared<ServerBlockControl>();
  control->firewall = svc.firewall ? svc.firewall() : nullptr;
  if (!control->firewall) control->firewall = std::make_shared<platform::FakeFirewall>();
  control->local_minute = svc.local_minute;
  ctx.shared.server_block_control = std::move(control);
  co_return;
}

}  // namespace vv
