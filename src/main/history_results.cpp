#include "src/main/history_results.h"

#include <fmt/format.h>

#include <unordered_set>
#include <utility>

#include "src/api/player_fetch.h"
#include "src/core/player_message.h"
#include "src/core/text.h"
#include "src/history/local_match_store.h"
#include "src/history/match_views.h"
#include "src/main/replays_links.h"
#include "src/main/qa_hooks.h"
#include "src/main/texture_cache.h"
#include "src/main/view_transitions.h"
#include "src/ui/hideout/history_rows.h"
#include "src/replays/acquisition/detail_index.h"
#include "src/replays/acquisition/history_view.h"

namespace vv {

namespace {

void bump_history(AppState& state) { state.hideout.history_revision = bump_revision(state.hideout.history_revision); }

}  // namespace

void index_cached_details(AppState& state) {
  index_cached_details(state.data_dir, state.history.profile, state.hideout.match_items,
                       state.hideout.match_row_extras);
}

void apply_history_event(AppState& state, backend_events::PlayerProfiles& event, const platform::Environment& env) {
  LocalProfileSummary& next = event.profile;
  if (next.account_id != state.account_id) return;
  // A refresh that got no history at all keeps the one on screen, with why it was not refreshed.
  if (next.error && next.all_matches.empty() && !next.loading && state.history.profile.account_id == next.account_id &&
      !state.history.profile.all_matches.empty()) {
    const PlayerMessage failed = split_player_message(*next.error);
    state.history.profile.error = kept_history_text(failed.detail.empty() ? failed.sentence : failed.detail);
    state.history.profile_loading = false;
    bump_history(state);
    return;
  }

  std::unordered_set<uint64_t> history_ids;
  history_ids.reserve(next.all_matches.size());
  for (const MatchHistoryEntry& e : next.all_matches) history_ids.insert(e.match_id);
  std::erase_if(state.history.local_matches, [&](const LocalMatchSnapshot& row) {
    return !local_row_not_in_history(next.account_id, history_ids, row);
  });
  state.history.history_local_matches = state.history.local_matches;
  state.replays.view.library_view_cache.reset();
  merge_pending_local_matches(next, state.history.local_matches);
  index_cached_details(state.data_dir, next, state.hideout.match_items, state.hideout.match_row_extras);
  index_pending_items(next.recent_matches, state.hideout.match_items);

  const uint32_t old_account = state.history.profile.account_id;
  state.history.profile = std::move(next);
  state.history.profile_loading = state.history.profile.loading;
  if (state.history.profile.account_id != old_account) {
    state.hideout.match_items.clear();
    state.hideout.match_row_extras.clear();
    state.hideout.requested_history_rows.clear();
    state.hideout.awaiting_match_id.reset();
  } else if (state.hideout.awaiting_match_id) {
    for (const MatchHistoryEntry& e : state.history.profile.recent_matches) {
      if (e.match_id == *state.hideout.awaiting_match_id && !e.is_local_pending) {
        state.hideout.awaiting_match_id.reset();
        break;
      }
    }
  }

  scan_replay_library(state);
  bump_history(state);
  run_match_hook(state, env);
  start_hideout_scene_load(state);
  request_history_rows_refresh(state);
  state.images.failed_images.clear();
  request_missing_images(state, env);
}

void apply_history_event(AppState& state, backend_events::HistoryRows& event, const platform::Environment& env) {
  if (apply_history_rows(state.hideout, state.account_id, event)) request_missing_images(state, env);
}

void apply_history_event(AppState& state, backend_events::AwaitedMatch& event, const platform::Environment&) {
  apply_result(state.hideout, event);
}

void apply_history_event(AppState& state, backend_events::LocalMatches& event, const platform::Environment& env) {
  state.history.local_matches = event.matches;
  state.history.history_local_matches = std::move(event.matches);
  state.replays.view.library_view_cache.reset();
  merge_pending_local_matches(state.history.profile, state.history.local_matches);
  index_cached_details(state);
  index_pending_items(state.history.profile.recent_matches, state.hideout.match_items);
  bump_history(state);
  request_missing_images(state, env);
}

void apply_result(AppState& state, platform::GuiContext&, backend_events::WatchedMatches& event) {
  state.history.watched_matches = std::move(event.matches);
  state.replays.view.library_view_cache.reset();
}

void apply_history_event(AppState& state, backend_events::ReplayDownloaded& event, const platform::Environment& env) {
  ReplayViewState& replays = state.replays.view;
  replays.downloads_in_progress.erase(event.match_id);
  if (!event.result) {
    replays.download_errors.insert_or_assign(event.match_id, event.result.error());
    bump_history(state);
    state.status_message = AppState::StatusLine{0, event.result.error()};
    return;
  }
  replays.download_errors.erase(event.match_id);
  scan_replay_library(state);
  replays.selected_library_key = "dem:" + utf8_lossy(event.result->native());
  replays.last_downloaded_path = *event.result;
  request_missing_images(state, env);
  bump_history(state);
  state.status_message =
      AppState::StatusLine{1, fmt::format("Downloaded #{}.dem \u2014 ready to watch!", event.match_id)};
}

void apply_history_event(AppState& state, backend_events::MatchDetailReady& event, const platform::Environment& env) {
  if (state.replays.view.pending_detail_request == event.match_id) state.replays.view.pending_detail_request.reset();
  if (event.error) {
    state.status_message = AppState::StatusLine{0, *event.error};
    return;
  }
  index_cached_details(state);
  scan_replay_library(state);
  bump_history(state);
  request_missing_images(state, env);
  state.status_message = AppState::StatusLine{1, fmt::format("Loaded match info for #{}.", event.match_id)};
}

void update_history_view_rows(AppState& state, const platform::Clock& clock) {
  HistoryViewInputs in;
  in.profile = &state.history.profile;
  in.local_matches = &state.history.local_matches;
  in.hero_assets = &state.catalog.hero_assets;
  in.item_assets = &state.catalog.item_assets;
  in.replays = ReplayAvailabilityInputs{&state.replays.view.library_entries, &state.replays.view.downloads_in_progress,
                                        &state.replays.view.download_errors, &state.replays.bookmarks};
  update_history_view_rows(state.hideout, std::move(in), clock);
}

void request_history_rows_refresh(AppState& state) {
  const auto& recent = state.history.profile.recent_matches;
  if (state.account_id == 0 || recent.empty() || state.catalog.item_assets.empty()) return;
  // Every shown row (the profile keeps 40): one task, which asks the bulk route in its batches.
  std::vector<uint64_t> fresh;
  for (const auto& m : recent) {
    if (m.is_local_pending || state.hideout.match_items.contains(m.match_id)) continue;
    if (state.hideout.requested_history_rows.insert(m.match_id).second) fresh.push_back(m.match_id);
  }
  if (!fresh.empty()) state.backend.send(commands::RefreshHistoryRows{std::move(fresh), state.account_id});
}

}  // namespace vv
