#pragma once
// The Hideout & History tab's state: the showcase scene and its hero, and the history rows with
// their details and pending-match indicators.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "src/api/api_records.h"
#include "src/api/asks_under_way.h"
#include "src/records/match_detail_cache.h"
#include "src/replays/acquisition/history_view.h"
#include "src/ui/hideout/match_sync_request.h"
#include "src/ui/hideout/showcase_state.h"

namespace vv {

struct HideoutState {
  // The hideout showcase scene.
  ShowcaseState showcase;
  std::optional<uint32_t> hideout_hero;
  // The showcase's hero picker is open.
  bool hero_picker_open = false;

  uint64_t history_revision = 1;
  // History rows.
  std::map<uint64_t, std::vector<uint32_t>> match_items;
  std::map<uint64_t, MatchRowExtra> match_row_extras;
  std::set<uint64_t> requested_history_rows;
  // What of the rows' answer is still coming; the rows whose items the item list is being asked
  // again for, with how many it lacks.
  std::optional<HistoryRowsProgress> rows_progress;
  std::map<uint64_t, uint16_t> items_updating;
  std::map<uint64_t, uint16_t> items_unlisted;  // rows whose items the item list does not know yet
  // The rows the community API has not stored yet, and when each is asked again.
  std::map<uint64_t, UnstoredRow> unstored_rows;
  // The asks that have waited a few seconds for their answers, and when the failed profile is
  // asked again and how long that ask will wait (backend_events::ServiceWaits).
  std::vector<ServiceWait> service_waits;
  std::optional<uint64_t> profile_asked_again_at;
  uint32_t profile_next_limit_s = 0;
  // The match the history sync waits for.
  std::optional<uint64_t> awaiting_match_id;
  // Rebuilt by update_history_view_rows whenever history_revision moves.
  HistoryView history_view;
  // Pending-match sync indicators of the history rows, by match id.
  std::map<uint64_t, MatchSyncRequest> pending_checks;
};

}  // namespace vv
