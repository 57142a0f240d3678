#pragma once
// The shared operations of the history tasks on the local match list. Each change runs under
// the list's lock; the file write of the changed copy and the LocalMatches report follow once
// the lock is let go, never older over newer. A failed write keeps the changed list and the
// report is still made.
#include <asio/awaitable.hpp>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "src/api/api_context.h"
#include "src/api/meta_payload.h"
#include "src/history/history_records.h"
#include "src/history/history_tasks.h"
#include "src/platform/local_time.h"
#include "src/steam/steam_id.h"

namespace vv {

// The catalog behind a handle, or an empty one.
const HeroNameMap& heroes_or_empty(const std::shared_ptr<const HeroNameMap>& heroes);
const ItemCatalog& items_or_empty(const std::shared_ptr<const ItemCatalog>& items);
// Some entry of the history has the match id.
bool history_holds(const std::vector<MatchHistoryEntry>& entries, uint64_t match_id);

// The match ids of the rows that are not live, in list order (the lock held for the walk only).
std::vector<uint64_t> finished_row_ids(LocalMatchList& list);

// Hero, duration, kills, deaths, assists and net worth all 0, and no player with a hero, a
// level or souls: nothing was recorded for the match.
bool is_row_without_data(const LocalMatchSnapshot& row);
// Account 0 owns every row; otherwise the row's account is 0 or `account_id`, or one of its
// players has that account.
bool row_belongs_to_account(const LocalMatchSnapshot& row, uint32_t account_id);

// Sets the label and check time of the first row of the match, clears its live flag and fills
// a 0 account from `account_id`; saves and reports the list even when no row matched.
void update_local_match_row(const std::filesystem::path& store_path, const std::string& status, uint64_t match_id,
                            uint64_t checked_at, LocalMatchList& list, HistoryEventSink& sink, uint32_t account_id);
void update_local_match_row(const std::filesystem::path& store_path, std::string&& status, uint64_t match_id,
                            uint64_t checked_at, LocalMatchList& list, HistoryEventSink& sink, uint32_t account_id);

// As update_local_match_row for a stored match; otherwise a new row from the match's roster
// archive entry (nothing without one, or without a player in it).
void upsert_pending_match_row(const std::string& status, LocalMatchList& list, const std::filesystem::path& store_path,
                              const std::filesystem::path& archive_path, HistoryEventSink& sink, uint64_t match_id,
                              uint64_t time, uint32_t account_id);

// Account id to recorded name of the match's first row (friendly, then enemy; later wins).
KnownPlayerNames local_roster_names(LocalMatchList& list, uint64_t match_id);

// Drops the rows of the profile's account that its history holds; saves and reports only when
// a row went. An empty history touches nothing.
void prune_indexed_local_matches(LocalMatchList& list, const std::filesystem::path& store_path,
                                 const LocalProfileSummary& profile, HistoryEventSink& sink);

// Enabled, a 404 answer, and a stored row without data: every row of the match goes (saved,
// reported); true then. The caller tells the user.
bool handle_match_not_found(const ServiceFailure& failure, bool enabled, const std::filesystem::path& store_path,
                            uint64_t match_id, LocalMatchList& list, HistoryEventSink& sink);

// Asks the community API for the details of finished rows without data that the history has
// passed (a newer match in it); a failure goes to handle_match_not_found.
asio::awaitable<void> refresh_match_detail(const std::filesystem::path& store_path, const HistoryTaskEnv& env,
                                           const LocalProfileSummary& profile,
                                           std::shared_ptr<const HeroNameMap> hero_names,
                                           std::shared_ptr<const ItemCatalog> items, LocalMatchList& list,
                                           uint32_t account_id);

// "%H:%M" of a local date and time.
std::string format_clock_hhmm(const std::tm& local);
// "API cooldown ({wait}) · checked {HH:MM}" while the API cooldown runs, else
// "Waiting on Valve · checked {HH:MM}".
std::string waiting_status_text(ApiCooldown& cooldown, uint64_t now, const platform::LocalTime& zone);

}  // namespace vv
