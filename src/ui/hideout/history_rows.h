#pragma once
// The history rows' own results: end items and row extras, the awaited match, and the
// pending-match indicators.
#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

#include "src/records/match_history_entry.h"
#include "src/protocol/backend_events.h"
#include "src/ui/hideout/hideout_state.h"

namespace vv {

// False (nothing changed) when the rows were fetched for an account other than `account_id`.
bool apply_history_rows(HideoutState& hideout, uint32_t account_id, backend_events::HistoryRows& event);
void apply_result(HideoutState& hideout, backend_events::AwaitedMatch& event);
// Both change only an indicator that exists; a finished check ends at `now`.
void apply_result(HideoutState& hideout, backend_events::PendingCheckState& event);
void apply_result(HideoutState& hideout, backend_events::PendingChecked& event, std::chrono::steady_clock::time_point now);

// The end items of pending recent rows that carry them, for matches without an entry yet.
void index_pending_items(const std::vector<MatchHistoryEntry>& recent_matches,
                         std::map<uint64_t, std::vector<uint32_t>>& match_items);

}  // namespace vv
