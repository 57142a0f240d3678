/*
 * Runs the match fetches as coroutines: a task copies its arguments into the input of a history or
 * replay function, awaits it and turns the outcome into events for the window. A changed watched
 * list goes out first and quietly, the main result follows with a repaint, and an error from
 * saving comes last. A finished download can also start the detail load, which ends in the same
 * ready event as a refetch.
 */
#include "src/main/backend/fetch_tasks.h"

#include <fmt/format.h>

#include "src/api/api_errors.h"

#include "src/history/match_lookup.h"
#include "src/replays/acquisition/download.h"
#include "src/replays/acquisition/metadata_fetch.h"
#include "src/replays/acquisition/post_download.h"

namespace vv {

asio::awaitable<void> download_replay(DownloadReplayArgs args) {
  ReplayDownloadInput in;
  in.match_id = args.match_id;
  in.replays_dir = args.replays_dir;
  in.steam_root = args.steam_root;
  in.watched_matches_path = args.watched_matches_path;
  in.api = args.api;
  in.watched_matches = args.watched_matches;
  // Not a recursion: the argument type selects the overload that takes a ReplayDownloadInput.
  ReplayDownloadOutcome got = co_await download_replay(std::move(in));
  // Needs no repaint of its own, because the ReplayDownloaded event just below requests one after
  // both are queued.
  if (got.watched_matches)
    send_quietly(args.event_sender, backend_events::WatchedMatches{std::move(*got.watched_matches)});
  std::optional<std::filesystem::path> demo;
  // The path is copied before the result is moved into the event. Afterwards got.result can no
  // longer supply it.
  if (got.result) demo = *got.result;
  send_and_repaint(args.event_sender, backend_events::ReplayDownloaded{args.match_id, std::move(got.result)},
                   args.gui_context.get());
  // Reported apart from the download result, so a save error does not turn a good download into a
  // failed one.
  if (got.save_error)
    send_and_repaint(args.event_sender, backend_events::SyncNotice{false, 0, std::move(*got.save_error)},
                     args.gui_context.get());
  // A failed download leaves demo empty and starts nothing, and so does an unset callback.
  if (demo && args.spawn_detail_load)
    args.spawn_detail_load(CachedDetailLoadArgs{args.match_id, std::move(*demo), args.data_dir, args.event_sender,
                                                args.gui_context, args.api, args.items, args.watched_matches,
                                                args.steam_id_64});
}

namespace {

// A template because the fetch and refetch arguments are separate types with the same field names.
template <class Args>
MetadataFetchInput metadata_fetch_input(const Args& a) {
  MetadataFetchInput in;
  in.match_id = a.match_id;
  in.account_id = a.account_id;
  in.data_dir = a.data_dir;
  // An empty path leaves the optional unset, so the fetch sees no log rather than a log with an
  // empty name.
  if (!a.console_log_path.empty()) in.console_log_path = a.console_log_path;
  in.steam_root = a.steam_root;
  in.hero_names = a.hero_names;
  in.items = a.items;
  in.local_matches = a.local_matches;
  in.api = a.api;
  return in;
}

}  // namespace

asio::awaitable<void> fetch_match_metadata_task(FetchMatchMetadataArgs args) {
  Result<LogWatcherState> view = co_await opened_match_view(metadata_fetch_input(args), args.watched_matches);
  // The raw error is replaced by a text for the player that names the match, for example "match
  // #42" for id 42.
  if (!view) view = fail(player_error_text(fmt::format("match #{}", args.match_id), view.error()));
  send_and_repaint(args.event_sender, backend_events::MatchMetadata{args.match_id, std::move(view)},
                   args.gui_context.get());
}

asio::awaitable<void> refetch_match_metadata_task(RefetchMatchMetadataArgs args) {
  std::optional<std::string> error = co_await refetch_match_metadata(metadata_fetch_input(args));
  send_and_repaint(args.event_sender, backend_events::MatchDetailReady{args.match_id, std::move(error)},
                   args.gui_context.get());
}

asio::awaitable<void> match_detail_join_task(MatchDetailJoinArgs args) {
  MatchLookupInput in{args.data_dir, args.watched_matches_path, args.api,      args.hero_names,
                      args.items,    args.watched_matches,      args.match_id, args.account_id};
  MatchLookupOutcome got = co_await match_detail_join_task(std::move(in));
  if (got.watched_matches)
    send_quietly(args.event_sender, backend_events::WatchedMatches{std::move(*got.watched_matches)});
  send_and_repaint(args.event_sender, backend_events::MatchLookup{args.match_id, std::move(got.result)},
                   args.gui_context.get());
  if (got.save_error)
    send_and_repaint(args.event_sender, backend_events::SyncNotice{false, 0, std::move(*got.save_error)},
                     args.gui_context.get());
}

asio::awaitable<void> downloaded_replay_detail_task(CachedDetailLoadArgs args) {
  PostDownloadInput in{args.steam_id_64, args.data_dir, args.demo_path, args.items, args.api, args.match_id};
  std::optional<CachedMatchDetail> detail = co_await build_downloaded_replay_detail(std::move(in));
  // Without a detail the task ends silently, and no event tells the window.
  if (!detail) co_return;
  send_and_repaint(args.event_sender, backend_events::MatchDetailReady{args.match_id, std::nullopt},
                   args.gui_context.get());
}

}  // namespace vv
