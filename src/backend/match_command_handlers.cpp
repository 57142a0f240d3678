// The player and match fetches' command handlers.
#include "src/backend/command_dispatch.h"

#include "src/api/acquisition_helpers.h"
#include "src/api/image_cache.h"
#include "src/history/match_row_ops.h"
#include "src/backend/lookup.h"
#include "src/backend/history.h"
#include "src/backend/task_adapters.h"

namespace vv {

asio::awaitable<void> handle_fetch_profile(ServiceContext& ctx, commands::FetchProfile command) {
  // The name is copied here because the next line moves it into the fetch. The account becomes the
  // selected one whether or not the fetch succeeds, and later commands such as the replay download
  // read it.
  ctx.loop.selected_account = BackendAccount{command.account_id, command.player_name};
  start_fetch_players(ctx, std::move(command.player_name), command.account_id);
  co_return;
}
// The focus: the match the live state saw end, else the last one it knew, else the account's
// first stored row.
asio::awaitable<void> handle_sync_match_history(ServiceContext& ctx, commands::SyncMatchHistory command) {
  ctx.loop.selected_account = BackendAccount{command.account_id, std::move(command.player_name)};
  std::optional<uint64_t> stored;
  // Only the id leaves the lock, not a reference to a row, so the list may change as soon as the
  // lambda returns. The first matching row in list order wins; a missing list or no matching row
  // leaves stored empty.
  if (ctx.shared.local_matches)
    stored = ctx.shared.local_matches->with_lock(
        [&](const std::vector<LocalMatchSnapshot>& rows) -> std::optional<uint64_t> {
          for (const auto& r : rows)
            if (row_belongs_to_account(r, command.account_id)) return r.match_id;
          return std::nullopt;
        });
  // Each fallback runs only while focus is still empty. With no ended match, 41 last seen and 40
  // stored, the focus is 41; when all three are empty the sync still starts, with no focus.
  std::optional<uint64_t> focus = ctx.loop.live_state.last_ended_match_id;
  if (!focus) focus = ctx.loop.last_seen_match_id;
  if (!focus) focus = stored;
  spawn_history_sync(ctx, focus, true);
  co_return;
}
// Unlike the two handlers above, this one leaves selected_account as it was; the account id serves
// this request alone.
asio::awaitable<void> handle_resolve_pending_match(ServiceContext& ctx, commands::ResolvePendingMatch command) {
  start_resolve_pending_match(ctx, std::move(command.player_name), command.match_id, command.account_id);
  co_return;
}
asio::awaitable<void> handle_refresh_history_rows(ServiceContext& ctx, commands::RefreshHistoryRows command) {
  start_refresh_history_rows(ctx, std::move(command.match_ids), command.account_id);
  co_return;
}
asio::awaitable<void> handle_fetch_average_badges(ServiceContext& ctx, commands::FetchAverageBadges command) {
  start_average_badges(ctx, std::move(command.keys));
  co_return;
}
namespace {

// Fetches one picture and answers with it or with its key.
asio::awaitable<void> download_image_and_report(std::string key, std::string url, std::shared_ptr<ApiContext> api,
                                                Sender<BackendEvent> events, Sender<AssetEvent> asset_events,
                                                std::shared_ptr<platform::GuiContext> gui) {
  // The key is passed without a move because the failure branch below needs it to say which
  // picture is unavailable.
  Result<DecodedImage> image = co_await image_download_task(key, std::move(url), std::move(api));
  // Success and failure travel on different channels: the picture on the backend events, the
  // missing key on the asset events. Send results are ignored, as a closed receiver leaves nobody
  // to tell.
  if (image) (void)events.send(BackendEvent(backend_events::ImageReady{std::move(*image)}));
  else (void)asset_events.send(AssetEvent(asset_events::ImageUnavailable{std::move(key)}));
  if (gui) gui->request_repaint();
}

}  // namespace

asio::awaitable<void> handle_download_image(ServiceContext& ctx, commands::DownloadImage command) {
  // Without an API context no download starts and no event is sent, so the key gets no answer.
  if (!ctx.shared.api) co_return;
  // The coroutine takes its parameters by value, so the moved strings and the copied senders live
  // in its own frame after this handler has returned.
  ctx.runtime.spawn(download_image_and_report(std::move(command.texture_key), std::move(command.url), ctx.shared.api,
                                              ctx.inputs.event_sender, ctx.inputs.asset_event_sender,
                                              ctx.inputs.gui_context));
}
asio::awaitable<void> handle_fetch_match_metadata(ServiceContext& ctx, commands::FetchMatchMetadata command) {
  // The tasks are replaceable functions; an empty one makes the command do nothing, with no event
  // sent. The same holds for the two handlers below.
  if (const auto& task = ctx.services.tasks.fetch_match_metadata_task)
    ctx.runtime.spawn(task(FetchMatchMetadataArgs{
        ctx.inputs.event_sender, ctx.inputs.data_dir, ctx.inputs.console_log_path, ctx.inputs.steam_root,
        ctx.shared.api, ctx.shared.hero_names, ctx.shared.items, ctx.shared.local_matches, ctx.shared.watched_matches,
        ctx.inputs.gui_context, command.match_id, command.account_id}));
  co_return;
}
asio::awaitable<void> handle_refetch_match_metadata(ServiceContext& ctx, commands::RefetchMatchMetadata command) {
  if (const auto& task = ctx.services.tasks.refetch_match_metadata_task)
    ctx.runtime.spawn(task(RefetchMatchMetadataArgs{
        ctx.inputs.event_sender, ctx.inputs.data_dir, ctx.inputs.console_log_path, ctx.inputs.steam_root,
        ctx.shared.api, ctx.shared.hero_names, ctx.shared.items, ctx.shared.local_matches, ctx.inputs.gui_context,
        command.match_id, command.account_id}));
  co_return;
}
asio::awaitable<void> handle_lookup_match(ServiceContext& ctx, commands::LookupMatch command) {
  if (const auto& task = ctx.services.tasks.match_detail_join_task)
    ctx.runtime.spawn(task(MatchDetailJoinArgs{ctx.inputs.event_sender, ctx.inputs.data_dir,
                                               ctx.shared.watched_matches_path, ctx.shared.api, ctx.shared.hero_names,
                                               ctx.shared.items, ctx.shared.watched_matches, ctx.inputs.gui_context,
                                               command.match_id, command.account_id}));
  co_return;
}
// The selected account's SteamID64, fixed when the command is handled.
asio::awaitable<void> handle_download_replay(ServiceContext& ctx, commands::DownloadReplay command) {
  std::optional<uint64_t> steam_id;
  // An individual account's SteamID64 is a fixed 64-bit base plus its 32-bit account id, so
  // account 1 gives the base plus 1. With no account selected the optional stays empty and the
  // download task still starts.
  if (ctx.loop.selected_account) steam_id = kSteamId64Base + ctx.loop.selected_account->account_id;
  if (const auto& task = ctx.services.tasks.download_replay)
    ctx.runtime.spawn(task(DownloadReplayArgs{
        steam_id, ctx.inputs.event_sender, std::move(command.replays_dir), ctx.inputs.data_dir,
        ctx.shared.watched_matches_path, ctx.inputs.steam_root, ctx.inputs.gui_context, ctx.shared.api,
        ctx.shared.items, ctx.shared.watched_matches, command.match_id,
        [runtime = &ctx.runtime, tasks = ctx.services.tasks](CachedDetailLoadArgs a) {
          spawn_cached_detail_load(*runtime, tasks, std::move(a));
        }}));
  co_return;
}

void spawn_cached_detail_load(BackendRuntime& runtime, const BackendTasks& tasks, CachedDetailLoadArgs args) {
  // A detail that already loads from the cache makes the task needless. The check reads the cache
  // itself, so the mere presence of a file is not what decides. The arguments are moved only after
  // it, because it still needs the directory and the id.
  if (load_detail_v2_cache(args.data_dir, args.match_id)) return;
  if (tasks.downloaded_replay_detail_task) runtime.spawn(tasks.downloaded_replay_detail_task(std::move(args)));
}
}  // namespace vv
