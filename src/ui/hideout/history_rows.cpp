/*
 * Folds backend results into the per-match maps of HideoutState and rebuilds the history view from
 * them on demand. apply_history_rows also moves history_revision, which update_history_view_rows
 * compares with the revision the view was built for. The view is rebuilt as well once the clock
 * reaches rebuild_at, the earliest moment at which one of its time-dependent texts changes.
 * sync_match_now puts up the pending_checks entry that the PendingCheckState and PendingChecked
 * results later look up by match id.
 */
#include "src/ui/hideout/history_rows.h"

#include <utility>

#include "src/core/text.h"
#include "src/ui/components/rank_labels.h"
#include "src/ui/hideout/hideout_view_model.h"

namespace vv {

void bump_history(HideoutState& hideout) { hideout.history_revision = bump_revision(hideout.history_revision); }

bool apply_history_rows(HideoutState& hideout, uint32_t account_id, backend_events::HistoryRows& event) {
  if (event.account_id != account_id) return false;
  // Items sent outright go in first and replace older ones; the try_emplace below then leaves them
  // alone.
  for (auto& [match_id, items] : event.match_items) hideout.match_items.insert_or_assign(match_id, std::move(items));
  for (auto& [match_id, extra] : event.row_extras) {
    // The end items of an extra only fill a gap, so an entry already in match_items wins. They
    // have to be read before extra is moved on the next line.
    if (!extra.end_items.empty()) hideout.match_items.try_emplace(match_id, extra.end_items);
    hideout.match_row_extras.insert_or_assign(match_id, std::move(extra));
  }
  for (const auto& [match_id, row] : event.unstored) {
    if (row.next == UnstoredRow::Next::Stored) hideout.unstored_rows.erase(match_id);
    else hideout.unstored_rows.insert_or_assign(match_id, row);
  }
  // A match with extras drops its unstored entry even if the loop above has just put it in. Only
  // the keys are read here, as the extras themselves have been moved out.
  for (const auto& [match_id, extra] : event.row_extras) hideout.unstored_rows.erase(match_id);
  for (const auto& [match_id, lacking] : event.items_updating) {
    // Zero ends the entry, so a match reported with 3 and later with 0 is gone from the map.
    if (lacking == 0) hideout.items_updating.erase(match_id);
    else hideout.items_updating.insert_or_assign(match_id, lacking);
  }
  for (const auto& [match_id, lacking] : event.items_unlisted) {
    if (lacking == 0) hideout.items_unlisted.erase(match_id);
    else hideout.items_unlisted.insert_or_assign(match_id, lacking);
  }
  // An event without progress leaves the earlier one standing; one whose progress is neither
  // coming nor given up clears it.
  if (event.progress) {
    const bool said = event.progress->coming() || event.progress->given_up();
    hideout.rows_progress = said ? std::optional(std::move(*event.progress)) : std::nullopt;
  }
  // The schedule's time for what the last ask gave up.
  if (event.asked_again_at && hideout.rows_progress && !hideout.rows_progress->coming())
    hideout.rows_progress->asked_again_at = *event.asked_again_at;
  bump_history(hideout);
  return true;
}

void apply_result(HideoutState& hideout, backend_events::AwaitedMatch& event) {
  hideout.awaiting_match_id = event.match_id;
}

void apply_result(HideoutState& hideout, backend_events::PendingCheckState& event) {
  if (auto it = hideout.pending_checks.find(event.match_id); it != hideout.pending_checks.end())
    it->second.status = static_cast<MatchSyncStatus>(event.state);
}

void apply_result(HideoutState& hideout, backend_events::PendingChecked& event, std::chrono::steady_clock::time_point now) {
  // The entry stays, marked finished, and that mark is what lets sync_match_now start another
  // check for the match.
  if (auto it = hideout.pending_checks.find(event.match_id); it != hideout.pending_checks.end())
    it->second.finished_at = now;
}

void update_history_view_rows(HideoutState& hideout, HistoryViewInputs in, const platform::Clock& clock) {
  const std::optional<uint64_t> words_change = hideout.history_view.rebuild_at;
  // With no change time set, the revision alone decides. At the exact second of the change the
  // words are already due, hence >=.
  if (hideout.history_view.built_revision == hideout.history_revision &&
      !(words_change && clock.unix_seconds() >= *words_change))
    return;
  in.match_row_extras = &hideout.match_row_extras;
  in.match_items = &hideout.match_items;
  in.items_updating = &hideout.items_updating;
  in.unstored = &hideout.unstored_rows;
  // The texts below are worked out from this one reading, so the rows and waiting lines of a
  // rebuild agree on the time.
  in.now = clock.unix_seconds();
  in.age_text = [now = static_cast<int64_t>(in.now)](uint64_t start_time) {
    return ui::format_time_ago(start_time, now);
  };
  // This replaces the whole view, so the waiting texts and the unstored rows' words must be filled
  // in again after it.
  HistoryView& view = hideout.history_view = build_history_view(in, hideout.history_revision);
  // Only ever brings the rebuild forward: with 1000 set, an offer of 940 makes it 940, and a later
  // offer of 970 changes nothing.
  const auto rebuild_by = [&](const std::optional<uint64_t>& at) {
    if (at && (!view.rebuild_at || *at < *view.rebuild_at)) view.rebuild_at = at;
  };
  if (hideout.rows_progress) {
    ui::RowsWaitingText waiting = ui::history_rows_waiting_text(*hideout.rows_progress, in.now);
    view.rows_waiting = std::move(waiting.text);
    rebuild_by(waiting.changes_at);
  }
  {
    ui::RowsWaitingText waiting = ui::profile_waiting_text(hideout.service_waits, view.failure, hideout.profile_asked_again_at,
                                                           hideout.profile_next_limit_s, in.now);
    view.profile_waiting = std::move(waiting.text);
    view.profile_asking = waiting.asking;
    rebuild_by(waiting.changes_at);
  }
  for (HistoryMatchRow& row : view.rows) {
    if (!row.unstored) continue;
    ui::UnstoredWhen when = ui::unstored_row_when(*row.unstored, in.now);
    row.unstored_when = std::move(when.words);
    if (when.changes_at && (!view.rebuild_at || *when.changes_at < *view.rebuild_at)) view.rebuild_at = when.changes_at;
  }
}

void sync_match_now(HideoutState& hideout, const LocalProfileSummary& profile, uint64_t match_id,
                    std::chrono::steady_clock::time_point now, const Sender<BackendCommand>& commands) {
  if (auto it = hideout.pending_checks.find(match_id); it != hideout.pending_checks.end() && !it->second.finished_at)
    return;  // in flight
  // Overwrites a finished entry, so a repeated press starts again with no finish time. The entry
  // is needed for the backend's answers to show, since both results ignore a match without one.
  hideout.pending_checks[match_id] = MatchSyncRequest{now, std::nullopt, MatchSyncStatus::TryingToSync};
  (void)commands.send(commands::ResolvePendingMatch{profile.persona_name, match_id, profile.account_id});
}

void index_pending_items(const std::vector<MatchHistoryEntry>& recent_matches,
                         std::map<uint64_t, std::vector<uint32_t>>& match_items) {
  // Where two pending rows share a match id the first one's items stay, as does an entry that was
  // there before.
  for (const MatchHistoryEntry& row : recent_matches)
    if (row.is_local_pending && !row.local_end_items.empty()) match_items.try_emplace(row.match_id, row.local_end_items);
}

}  // namespace vv
