#pragma once
// What the match-data commands hand to their tasks (replay download, match metadata, the
// looked-up match, the detail of a downloaded replay), and the tasks; a task not built yet says
// once on standard error that it is not built yet and sends nothing.
#include <asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "src/api/api_context.h"
#include "src/history/history_tasks.h"
#include "src/backend/backend_shared.h"
#include "src/protocol/channel.h"
#include "src/protocol/backend_events.h"
#include "src/platform/gui_context.h"

namespace vv {

using WatchedMatchList = Guarded<std::vector<WatchedMatchRecord>>;

// After a replay download: the match, its demo, and the handles the download was given.
struct CachedDetailLoadArgs {
  uint64_t match_id = 0;
  std::filesystem::path demo_path;
  std::filesystem::path data_dir;
  Sender<BackendEvent> event_sender;
  std::shared_ptr<platform::GuiContext> gui_context;
  std::shared_ptr<ApiContext> api;
  std::shared_ptr<const ItemTable> items;
  std::shared_ptr<WatchedMatchList> watched_matches;
  std::optional<uint64_t> steam_id_64;
};

struct DownloadReplayArgs {
  std::optional<uint64_t> steam_id_64;  // the selected account's, when there is one
  Sender<BackendEvent> event_sender;
  std::filesystem::path replays_dir;
  std::filesystem::path data_dir;
  std::filesystem::path watched_matches_path;
  std::optional<std::filesystem::path> steam_root;
  std::shared_ptr<platform::GuiContext> gui_context;
  std::shared_ptr<ApiContext> api;
  std::shared_ptr<const ItemTable> items;
  std::shared_ptr<WatchedMatchList> watched_matches;
  uint64_t match_id = 0;
  // Starts the background build of a demo that is now in place (spawn_cached_detail_load).
  std::function<void(CachedDetailLoadArgs)> spawn_detail_load;
};

struct FetchMatchMetadataArgs {
  Sender<BackendEvent> event_sender;
  std::filesystem::path data_dir;
  std::filesystem::path console_log_path;
  std::optional<std::filesystem::path> steam_root;
  std::shared_ptr<ApiContext> api;
  std::shared_ptr<const HeroNameTable> hero_names;
  std::shared_ptr<const ItemTable> items;
  std::shared_ptr<LocalMatchList> local_matches;
  std::shared_ptr<WatchedMatchList> watched_matches;
  std::shared_ptr<platform::GuiContext> gui_context;
  uint64_t match_id = 0;
  uint32_t account_id = 0;
};

struct RefetchMatchMetadataArgs {
  Sender<BackendEvent> event_sender;
  std::filesystem::path data_dir;
  std::filesystem::path console_log_path;
  std::optional<std::filesystem::path> steam_root;
  std::shared_ptr<ApiContext> api;
  std::shared_ptr<const HeroNameTable> hero_names;
  std::shared_ptr<const ItemTable> items;
  std::shared_ptr<LocalMatchList> local_matches;
  std::shared_ptr<platform::GuiContext> gui_context;
  uint64_t match_id = 0;
  uint32_t account_id = 0;
};

struct MatchDetailJoinArgs {
  Sender<BackendEvent> event_sender;
  std::filesystem::path data_dir;
  std::filesystem::path watched_matches_path;
  std::shared_ptr<ApiContext> api;
  std::shared_ptr<const HeroNameTable> hero_names;
  std::shared_ptr<const ItemTable> items;
  std::shared_ptr<WatchedMatchList> watched_matches;
  std::shared_ptr<platform::GuiContext> gui_context;
  uint64_t match_id = 0;
  uint32_t account_id = 0;
};


// A demo found in the replays folder is reported at once; otherwise salts, download and
// decompression. Sends WatchedMatches (after a download that changed a watched record), then
// one ReplayDownloaded, a repaint, and on success starts the background build.
asio::awaitable<void> download_replay(DownloadReplayArgs args);
// The opened match's view, else the local row's or the watched record's, else the error:
// one MatchMetadata and a repaint.
asio::awaitable<void> fetch_match_metadata_task(FetchMatchMetadataArgs args);
// One MatchDetailReady (the error text when no source gave a detail) and a repaint.
asio::awaitable<void> refetch_match_metadata_task(RefetchMatchMetadataArgs args);
// Looks the match up; sends WatchedMatches when a record was stored, then MatchLookup and a repaint.
asio::awaitable<void> match_detail_join_task(MatchDetailJoinArgs args);
// Builds the demo's cache and detail; sends MatchDetailReady and a repaint once it is stored.
asio::awaitable<void> downloaded_replay_detail_task(CachedDetailLoadArgs args);

}  // namespace vv
