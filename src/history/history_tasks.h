#pragma once
// What the match-history tasks share: the sink they report through (the backend turns each
// call into its event), the community-API and replay calls they make (the real ones unless a
// test replaces them), their clock and the three replay seams the backend fills. The five small
// fetch tasks are in history_fetch_tasks.h.
//
// A task never holds a store lock across a wait; every report is followed by a repaint, and a
// report to a window that has gone is dropped by the sink.
#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "src/api/acquisition_helpers.h"
#include "src/api/api_context.h"
#include "src/api/history_rows.h"
#include "src/api/meta_payload.h"
#include "src/api/player_fetch.h"
#include "src/api/roster_profiles.h"
#include "src/core/result.h"
#include "src/history/history_records.h"
#include "src/log_watcher/console_watch_paths.h"
#include "src/log_watcher/console_watcher.h"
#include "src/log_watcher/log_watcher_state.h"
#include "src/platform/local_time.h"
#include "src/records/match_detail_cache.h"
#include "src/records/match_salts.h"
#include "src/records/profile_records.h"
#include "src/runtime/guarded.h"

namespace vv {

using LocalMatchList = Guarded<std::vector<LocalMatchSnapshot>>;
using ResolvedMatchIds = Guarded<std::unordered_set<uint64_t>>;

// The phases of a pending match's resolution.
inline constexpr uint8_t kResolveTrying = 0;
inline constexpr uint8_t kResolveWaitingForApi = 1;
inline constexpr uint8_t kResolveWaitingForValve = 2;

// One method per report; repaint() asks the window for a new frame.
class HistoryEventSink {
 public:
  virtual ~HistoryEventSink() = default;
  virtual void local_matches(std::vector<LocalMatchSnapshot> rows) = 0;
  virtual void awaited_match(std::optional<uint64_t> match_id) = 0;
  virtual void player_profiles(LocalProfileSummary profile) = 0;
  // A failure is told in the lookup's words (lookup_failure_text).
  virtual void match_metadata(uint64_t match_id, ServiceResult<LogWatcherState> result) = 0;
  virtual void pending_check_state(uint64_t match_id, uint8_t phase) = 0;
  virtual void pending_checked(uint64_t match_id) = 0;
  virtual void match_detail_ready(uint64_t match_id, std::optional<std::string> error) = 0;
  virtual void sync_notice(bool ok, uint64_t count, std::string text) = 0;
  // The one line of a Sync the player asked for: of the profile and history it fetched.
  virtual void sync_report(bool ok, uint64_t count, std::string text) { sync_notice(ok, count, std::move(text)); }
  virtual void average_badges(RosterProfileMap players) = 0;
  // `progress`: what of their answer is still coming (empty: nothing more; none: not told).
  virtual void history_rows(uint32_t account_id, std::map<uint32_t, std::string> player_names,
                            std::map<uint64_t, std::vector<uint32_t>> match_items,
                            std::map<uint64_t, MatchRowExtra> row_extras,
                            std::optional<HistoryRowsProgress> progress) = 0;
  virtual void repaint() = 0;
  // Which of the asked history rows got their answer, and the rest of the answer: the rows that
  // did not (asked again later, not before the wait a service named), the rows held for an item
  // list and the heroes the rows name.
  virtual void history_rows_outcome(uint32_t /*account_id*/, std::vector<uint64_t> /*answered*/,
                                    HistoryRowsAnswer /*answer*/) {}
};

// The community-API and replay calls of the tasks.
struct HistoryCalls {
  std::function<asio::awaitable<LocalProfileSummary>(ApiContext&, std::shared_ptr<const HeroNameMap>,
                                                     std::shared_ptr<const RankAssetMap>, uint32_t account_id,
                                                     std::string fallback_name, bool force_refetch, ProfileEarly early)>
      fetch_player_profiles;
  std::function<asio::awaitable<bool>(ApiContext&, uint64_t match_id)> is_match_indexed;
  std::function<asio::awaitable<bool>(ApiContext&, uint64_t match_id)> fetch_match_salts;
  std::function<asio::awaitable<ServiceResult<LogWatcherState>>(ApiContext&, uint64_t match_id, const HeroNameMap&,
                                                                const ItemCatalog&, uint32_t account_id)>
      fetch_api_match_detail;
  std::function<std::optional<MatchSaltsInfo>(ApiContext&, uint64_t match_id)> load_cached_match_salts;
  std::function<asio::awaitable<Result<CachedMatchDetail>>(ApiContext&, uint64_t match_id, uint32_t cluster_id,
                                                           uint32_t metadata_salt, const ItemCatalog&,
                                                           const KnownPlayerNames&)>
      download_valve_meta;
  std::function<asio::awaitable<HistoryRowsAnswer>(std::vector<uint64_t> match_ids, uint32_t account_id, ApiContext&,
                                                   const ItemCatalog&, HistoryRowsSink)>
      build_history_rows;
  std::function<asio::awaitable<RosterProfileMap>(std::shared_ptr<ApiContext>, std::vector<RosterProfileKey>,
                                                  std::shared_ptr<const HeroNameMap>, RankDisplayFn)>
      fetch_average_badges;
  // The user's recent matches that `known` lacks, newest first.
  std::function<std::vector<RecentMatchId>(const ConsoleWatchPaths&, uint32_t account_id,
                                           std::span<const KnownMatch> known, uint64_t now)>
      poll_console_log;
};
HistoryCalls real_history_calls();

// Timer sleeps, the wall clock in Unix seconds and the local time zone.
struct HistoryClock {
  std::function<asio::awaitable<void>(std::chrono::milliseconds)> sleep;
  std::function<uint64_t()> unix_now;
  const platform::LocalTime* local_time = nullptr;

  asio::awaitable<void> wait(std::chrono::milliseconds d) const;
  uint64_t now() const;
  const platform::LocalTime& zone() const;
};
HistoryClock system_history_clock();

// The replay-side steps the backend provides, bound to the backend's own state.
struct HistorySeams {
  // The listed matches whose details are now available (cached included).
  std::function<asio::awaitable<std::unordered_set<uint64_t>>(std::vector<uint64_t> match_ids, uint32_t account_id)>
      load_match_detail;
  // True when at least one new replay salt was submitted.
  std::function<asio::awaitable<bool>()> submit_replay_salts;
  // Replay addresses in Steam's HTTP cache, read off the I/O workers.
  std::function<asio::awaitable<Result<std::vector<MatchSaltsInfo>>>(std::filesystem::path steam_dir)> scan_httpcache;
};

// What every task is given besides its own inputs.
struct HistoryTaskEnv {
  std::shared_ptr<HistoryEventSink> sink;
  std::shared_ptr<ApiContext> api;
  HistoryCalls calls;
  HistoryClock clock;
  // How long a sync waits for its look at the console log and the game's replays folder.
  std::chrono::milliseconds console_look_limit{std::chrono::seconds(10)};
};

// The profile told through the task's sink as it stands when its history came first (the other
// parts still coming), and a repaint.
ProfileEarly early_profile(const HistoryTaskEnv& env);

// The user's recent matches that `known` lacks, newest first, as `env.calls.poll_console_log`
// reads them off the task threads: a game folder that does not answer within a few seconds (a
// drive that stopped) gives none this time, and holds no thread of the backend's tasks.
asio::awaitable<std::vector<RecentMatchId>> recent_console_matches(HistoryTaskEnv& env, const ConsoleWatchPaths& paths,
                                                                   uint32_t account_id,
                                                                   std::vector<KnownMatch> known);

struct HistoryAccount {
  uint32_t account_id = 0;
  std::string display_name;
  bool operator==(const HistoryAccount&) const = default;
};

}  // namespace vv
