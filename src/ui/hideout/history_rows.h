#pragma once
// The history rows' own results and actions: end items and row extras, the awaited match, the
// pending-match indicators and their "sync now", and the view's rebuild.
#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

#include "src/platform/clock.h"
#include "src/protocol/backend_events.h"
#include "src/protocol/channel.h"
#include "src/protocol/commands.h"
#include "src/records/match_history_entry.h"
#include "src/records/profile_records.h"
#include "src/replays/acquisition/history_view.h"
#include "src/ui/hideout/hideout_state.h"

namespace vv {

// False (nothing changed) when the rows were fetched for an account other than `account_id`.
bool apply_history_rows(HideoutState& hideout, uint32_t account_id, backend_events::HistoryRows& event);
void apply_result(HideoutState& hideout, backend_events::AwaitedMatch& event);
// Both change only an indicator that exists; a finished check ends at `now`.
void apply_result(HideoutState& hideout, backend_events::PendingCheckState& event);
void apply_result(HideoutState& hideout, backend_events::PendingChecked& event, std::chrono::steady_clock::time_point now);

// Moves history_revision, so that the view is rebuilt at the next update_history_view_rows.
void bump_history(HideoutState& hideout);

// Rebuilds history_view when history_revision differs from the revision it was built for. `in`
// carries what lies outside the hideout (profile, local matches, catalogues, replays) and the
// hero the showcase shows; the rows' details and the time of the rebuild are filled in here.
void update_history_view_rows(HideoutState& hideout, HistoryViewInputs in, const platform::Clock& clock);

// A row's "sync now": asks the backend to resolve the pending match of `profile`, unless that
// check is still in flight.
void sync_match_now(HideoutState& hideout, const LocalProfileSummary& profile, uint64_t match_id,
                    std::chrono::steady_clock::time_point now, const Sender<BackendCommand>& commands);

// The end items of pending recent rows that carry them, for matches without an entry yet.
void index_pending_items(const std::vector<MatchHistoryEntry>& recent_matches,
                         std::map<uint64_t, std::vector<uint32_t>>& match_items);

}  // namespace vv
