#pragma once
// A match looked up or opened on the backend: what the match-data commands hand to their tasks
// (the opened match's view, its detail fetched again, the looked-up match) and the tasks, and
// the watched list's removal.
#include <asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "src/api/api_context.h"
#include "src/history/history_tasks.h"
#include "src/backend/backend_shared.h"
#include "src/backend/loop_mail.h"
#include "src/backend/player_re_asks.h"
#include "src/backend/service_clock.h"
#include "src/protocol/channel.h"
#include "src/protocol/backend_events.h"
#include "src/protocol/commands.h"
#include "src/platform/gui_context.h"

namespace vv {

struct ServiceContext;  // backend_service.h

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
  std::shared_ptr<LoopMailbox> mail;  // hears of the names that did not come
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
  std::shared_ptr<LoopMailbox> mail;  // hears of the names that did not come
};

// The opened match's view, else the local row's or the watched record's, else the error:
// one MatchMetadata and a repaint.
asio::awaitable<void> fetch_match_metadata_task(FetchMatchMetadataArgs args);
// One MatchDetailReady (the error text when no source gave a detail) and a repaint.
asio::awaitable<void> refetch_match_metadata_task(RefetchMatchMetadataArgs args);
// Looks the match up; sends WatchedMatches when a record was stored, then MatchLookup and a repaint.
asio::awaitable<void> match_detail_join_task(MatchDetailJoinArgs args);
// Asks the names once: when they come, the saved details take them and one PlayerNames goes
// out; the outcome goes to the loop's mailbox either way.
asio::awaitable<void> player_names_task(PlayerReAskArgs args);

// The accounts of the view's rows whose names are not known, in row order, each once.
std::vector<uint32_t> unnamed_accounts(const LogWatcherState& view);
// The heroes the view's rows play and the items they bought that the item list lacked, each
// once: the loop asks a list again for what it lacks.
NamedAssets named_in_view(const LogWatcherState& view);

asio::awaitable<void> handle(ServiceContext& ctx, commands::FetchMatchMetadata command);
asio::awaitable<void> handle(ServiceContext& ctx, commands::RefetchMatchMetadata command);
asio::awaitable<void> handle(ServiceContext& ctx, commands::LookupMatch command);
// Drops every record of the match, the rest in their order; only a change is written and sent.
asio::awaitable<void> handle(ServiceContext& ctx, commands::RemoveWatchedMatch command);

}  // namespace vv
