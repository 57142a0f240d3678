#pragma once
// A match typed in by id: its saved detail, else the list of running matches, else its indexed
// metadata (asked only for a match that is not running, so a live lookup never spends the
// replay-key quota); the view is the result, and the match is kept as a watched match. Nothing
// is sent from here: the caller reports the stored list and the outcome.
#include <asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/api/acquisition_helpers.h"
#include "src/api/api_context.h"
#include "src/core/result.h"
#include "src/history/history_records.h"
#include "src/log_watcher/log_watcher_state.h"
#include "src/platform/clock.h"
#include "src/records/service_failure.h"
#include "src/runtime/guarded.h"

namespace vv {

using WatchedMatchStore = Guarded<std::vector<WatchedMatchRecord>>;

struct MatchLookupInput {
  std::filesystem::path data_dir;
  std::filesystem::path watched_matches_path;
  std::shared_ptr<ApiContext> api;
  std::shared_ptr<const HeroNameMap> hero_names;
  std::shared_ptr<const ItemCatalog> items;
  std::shared_ptr<WatchedMatchStore> watched_matches;
  uint64_t match_id = 0;
  uint32_t account_id = 0;  // 0: no account selected
};

struct MatchLookupOutcome {
  Result<LogWatcherState> result = fail("");
  // The whole watched list after the match's record was stored; none when nothing was stored.
  std::optional<std::vector<WatchedMatchRecord>> watched_matches;
  std::optional<std::string> save_error;  // "Failed saving watched matches: {error}"
};

// The failure of the lookup's own request in a player's words, made from its value (kind,
// status, named wait), the technical text kept after them for a tooltip.
std::string lookup_failure_text(uint64_t match_id, const ServiceFailure& failure);
// The failure of a lookup whose match neither has results nor is in the public live list; a
// failure other than "not there" (404) is lookup_failure_text's.
std::string not_found_text(uint64_t match_id, const ServiceFailure& failure);

// Running: the running view, recorded as live with its mode, score, start and duration.
// Saved or indexed: the view, recorded as not live with the cached detail's duration (start =
// now − duration). Otherwise an error text and no record.
asio::awaitable<MatchLookupOutcome> match_detail_join_task(MatchLookupInput input,
                                                           const platform::Clock& clock = platform::system_clock());

}  // namespace vv
