// Replay downloads on the backend: the download task, the detail built from a downloaded
// replay, and the DownloadReplay command.
#include "src/backend/replays.h"

#include <memory>
#include <utility>

#include <fmt/format.h>

#include "src/api/acquisition_helpers.h"
#include "src/core/player_message.h"
#include "src/backend/backend_service.h"
#include "src/replays/acquisition/download.h"
#include "src/replays/acquisition/download_words.h"
#include "src/replays/acquisition/post_download.h"
#include "src/steam/steam_id.h"

namespace vv {

// Events leave in a fixed order: progress while the download runs, then the watched matches if the
// outcome carries them, then ReplayDownloaded for success and failure alike, then a save error.
// The detail load is started last, and only for a replay that was obtained.
asio::awaitable<void> download_replay(DownloadReplayArgs args) {
  ReplayDownloadInput in;
  in.match_id = args.match_id;
  in.replays_dir = args.replays_dir;
  in.steam_root = args.steam_root;
  in.watched_matches_path = args.watched_matches_path;
  in.api = args.api;
  in.watched_matches = args.watched_matches;
  // The callback holds its own copies of the sender, the gui pointer and the match id, so it reads
  // nothing from args while the download is running.
  in.progress = [sender = args.event_sender, gui = args.gui_context, id = args.match_id](const DownloadProgress& p) {
    send_and_repaint(sender, backend_events::ReplayDownloadProgress{id, p}, gui.get());
  };
  // This picks the overload that takes a ReplayDownloadInput, so it is not a recursive call.
  ReplayDownloadOutcome got = co_await download_replay(std::move(in));
  if (got.watched_matches)
    send_quietly(args.event_sender, backend_events::WatchedMatches{std::move(*got.watched_matches)});
  // Keeps a copy of the path, because got.result is moved into the ReplayDownloaded event before
  // the detail load needs it.
  std::optional<std::filesystem::path> demo;
  const ReplayDownloadFailure failure = got.failure.value_or(ReplayDownloadFailure{});
  // A default failure stands in when none was given. The test on got.result comes first, so a
  // successful download is never marked not ready, whatever that default cause is.
  const bool not_ready = !got.result && (failure.cause == ReplayFailureCause::NotReady ||
                                         failure.cause == ReplayFailureCause::NotOnServer);
  // The failure text is built from the old error before the assignment replaces it, so the event
  // carries the worded message.
  if (got.result) demo = *got.result;
  else got.result = fail(replay_download_failure_text(args.match_id, failure, got.result.error()));
  send_and_repaint(args.event_sender, backend_events::ReplayDownloaded{args.match_id, std::move(got.result), not_ready},
                   args.gui_context.get());
  // Independent of the download's result: a save error is told after a success as well as after a
  // failure.
  if (got.save_error)
    send_and_repaint(args.event_sender, backend_events::SyncNotice{false, 0, std::move(*got.save_error)},
                     args.gui_context.get());
  if (demo && args.spawn_detail_load)
    args.spawn_detail_load(CachedDetailLoadArgs{args.match_id, std::move(*demo), args.data_dir, args.event_sender,
                                                args.gui_context, args.api, args.items, args.watched_matches,
                                                args.steam_id_64});
}

// The built detail only decides whether an event goes out: MatchDetailReady carries the match id
// and an empty second value. When no detail could be built, the task ends without an event.
asio::awaitable<void> downloaded_replay_detail_task(CachedDetailLoadArgs args) {
  PostDownloadInput in{args.steam_id_64, args.data_dir, args.demo_path, args.items, args.api, args.match_id};
  std::optional<CachedMatchDetail> detail = co_await build_downloaded_replay_detail(std::move(in));
  if (!detail) co_return;
  send_and_repaint(args.event_sender, backend_events::MatchDetailReady{args.match_id, std::nullopt},
                   args.gui_context.get());
}

asio::awaitable<void> handle(ServiceContext& ctx, commands::DownloadReplay command) {
  std::optional<uint64_t> steam_id;
  // An account id of 5 gives kSteamId64Base + 5; with no account selected the id stays empty.
  if (ctx.loop.selected_account) steam_id = kSteamId64Base + ctx.loop.selected_account->account_id;
  // The task gets copies of the inputs and the handler returns without waiting for it. The
  // callback copies the task table but keeps a plain pointer to the runtime, so the runtime must
  // outlive the download.
  spawn_task(ctx, ctx.services.tasks.download_replay,
             DownloadReplayArgs{steam_id, ctx.inputs.event_sender, std::move(command.replays_dir), ctx.inputs.data_dir,
                                ctx.shared.watched_matches_path, ctx.inputs.steam_root, ctx.inputs.gui_context,
                                ctx.shared.api, ctx.shared.items, ctx.shared.watched_matches, command.match_id,
                                [runtime = &ctx.runtime, tasks = ctx.services.tasks](CachedDetailLoadArgs a) {
                                  spawn_cached_detail_load(*runtime, tasks, std::move(a));
                                }});
  co_return;
}

void spawn_cached_detail_load(BackendRuntime& runtime, const BackendTasks& tasks, CachedDetailLoadArgs args) {
  // A match whose detail is already in the cache starts no task and sends no event.
  if (load_detail_v2_cache(args.data_dir, args.match_id)) return;
  if (tasks.downloaded_replay_detail_task) runtime.spawn(tasks.downloaded_replay_detail_task(std::move(args)));
}

}  // namespace vv
