#include "src/ui/hideout/history_results.h"

#include <fmt/format.h>

#include <unordered_set>
#include <utility>
#include <vector>

#include "src/api/player_fetch.h"
#include "src/core/text.h"
#include "src/history/local_match_store.h"
#include "src/history/match_views.h"
#include "src/replays/acquisition/download_words.h"
#include "src/protocol/commands.h"
#include "src/replays/acquisition/detail_index.h"
#include "src/replays/acquisition/history_view.h"
#include "src/ui/hideout/hideout_scene.h"
#include "src/ui/hideout/history_rows.h"
#include "src/ui/hideout/hideout_view_model.h"
#include "src/ui/hideout/tab_actions.h"
#include "src/ui/live_match/service_wait_words.h"
#include "src/api/api_errors.h"
#include "src/ui/replays/replays_state.h"

namespace vv {


void index_cached_details(HistoryState& history, HideoutState& hideout, const std::filesystem::path& data_dir) {
  index_cached_details(data_dir, history.profile, hideout.match_items, hideout.match_row_extras);
}

FollowUps handle(HistoryState& history, HideoutState& hideout, ReplayViewState& replays, FeaturePorts& ports,
                 const HistoryInputs& in, backend_events::PlayerProfiles& event) {
  LocalProfileSummary& next = event.profile;
  if (next.account_id != in.account_id) return {};
  // The profile came whole (a re-ask after the service mended, the sign-in page gone): a failed
  // Sync's line about it goes.
  if (!next.loading && !next.error && !history.sync_failure_said.empty()) {
    if (ports.status.text == history.sync_failure_said) ports.status = StatusLine{};
    history.sync_failure_said.clear();
  }
  if (next.notice) ports.status = StatusLine{0, *std::exchange(next.notice, std::nullopt)};
  history.favorite_known = true;
  history.profile_answered = true;
  // A refresh that got no history at all keeps the one on screen, with why it was not refreshed.
  if (next.error && next.all_matches.empty() && !next.loading && history.profile.account_id == next.account_id &&
      !history.profile.all_matches.empty()) {
    history.profile.error = next.failure ? kept_history_text(*next.failure) : std::move(next.error);
    history.profile.failure = std::move(next.failure);
    history.profile.loading = false;  // a Sync's answer: its spinner stops
    history.profile_loading = false;
    bump_history(hideout);
    return {};
  }

  std::unordered_set<uint64_t> history_ids;
  history_ids.reserve(next.all_matches.size());
  for (const MatchHistoryEntry& e : next.all_matches) history_ids.insert(e.match_id);
  std::erase_if(history.local_matches, [&](const LocalMatchSnapshot& row) {
    return !local_row_not_in_history(next.account_id, history_ids, row);
  });
  history.history_local_matches = history.local_matches;
  replays.library_view_cache.reset();
  merge_pending_local_matches(next, history.local_matches);
  index_cached_details(in.data_dir, next, hideout.match_items, hideout.match_row_extras);
  index_pending_items(next.recent_matches, hideout.match_items);

  const uint32_t old_account = history.profile.account_id;
  history.profile = std::move(next);
  history.profile_loading = history.profile.loading;
  if (history.profile.account_id != old_account) {
    hideout.match_items.clear();
    hideout.match_row_extras.clear();
    hideout.requested_history_rows.clear();
    hideout.rows_progress.reset();
    hideout.items_updating.clear();
    hideout.items_unlisted.clear();
    hideout.unstored_rows.clear();
    hideout.awaiting_match_id.reset();
  } else if (hideout.awaiting_match_id) {
    for (const MatchHistoryEntry& e : history.profile.recent_matches) {
      if (e.match_id == *hideout.awaiting_match_id && !e.is_local_pending) {
        hideout.awaiting_match_id.reset();
        break;
      }
    }
  }

  bump_history(hideout);
  request_history_rows_refresh(hideout, history, in.account_id, ports);
  ports.images.failed_images.clear();
  return FollowUps{.request_images = true, .scan_replay_library = true, .load_hideout_scene = true,
                   .run_match_hook = true};
}

// Rows that came before the backend had an item list are told again with their items once it
// has one: they are not asked again.
FollowUps handle(HistoryState&, HideoutState& hideout, ReplayViewState&, FeaturePorts&, const HistoryInputs& in,
                 backend_events::HistoryRows& event) {
  return FollowUps{.request_images = apply_history_rows(hideout, in.account_id, event)};
}

FollowUps handle(HistoryState&, HideoutState& hideout, ReplayViewState&, FeaturePorts& ports, const HistoryInputs&,
                 backend_events::ServiceWaits& event) {
  hideout.service_waits = std::move(event.waits);
  hideout.profile_asked_again_at = event.profile_asked_again_at;
  hideout.profile_next_limit_s = event.profile_next_limit_s;
  bump_history(hideout);
  // A Sync still under way says what it waits for and for how long (the history counts it).
  std::vector<ServiceWait> own;
  for (const ServiceWait& w : hideout.service_waits)
    if (w.subject == WaitSubject::History || w.subject == WaitSubject::Profile) own.push_back(w);
  const bool syncing = ports.status.text.starts_with(kSyncingText.substr(0, kSyncingText.size() - 3));
  if (syncing && !own.empty()) {
    uint32_t limit = 0;
    for (const ServiceWait& w : own) limit = std::max(limit, w.limit_s);
    ports.status = StatusLine{1, fmt::format("{} waiting up to {} for the community API: {}.", kSyncingText,
                                             limit_words(limit), ui::wait_subjects_words(own))};
  }
  return {};
}

FollowUps handle(HistoryState&, HideoutState& hideout, ReplayViewState&, FeaturePorts&, const HistoryInputs&,
                 backend_events::AwaitedMatch& event) {
  apply_result(hideout, event);
  return {};
}

FollowUps handle(HistoryState& history, HideoutState& hideout, ReplayViewState& replays, FeaturePorts&,
                 const HistoryInputs& in, backend_events::LocalMatches& event) {
  history.local_matches = event.matches;
  history.history_local_matches = std::move(event.matches);
  replays.library_view_cache.reset();
  merge_pending_local_matches(history.profile, history.local_matches);
  index_cached_details(history, hideout, in.data_dir);
  index_pending_items(history.profile.recent_matches, hideout.match_items);
  bump_history(hideout);
  return FollowUps{.request_images = true};
}

FollowUps handle(HistoryState& history, HideoutState&, ReplayViewState& replays, FeaturePorts&, const HistoryInputs&,
                 backend_events::WatchedMatches& event) {
  history.watched_matches = std::move(event.matches);
  replays.library_view_cache.reset();
  return FollowUps{.request_images = true};
}

FollowUps handle(HistoryState&, HideoutState& hideout, ReplayViewState& replays, FeaturePorts& ports,
                 const HistoryInputs&, backend_events::ReplayDownloadProgress& event) {
  if (!replays.downloads_in_progress.contains(event.match_id)) return {};  // one that ended already
  // Told: each step while the line is down or the folder does not answer (each names its next
  // ask, what is left of the wait, or that it is out), and the first one while bytes move.
  const auto it = replays.download_progress.find(event.match_id);
  const bool was_down = it != replays.download_progress.end() && !download_moves(it->second);
  const bool told = it != replays.download_progress.end() && download_moves(it->second) && download_moves(event.progress);
  // While the line is down (a wait, and the ask after it) or the folder is silent the words stay;
  // an ask from a part an earlier run kept, and bytes that move, are news that fades.
  const bool down = event.progress.retry_in || event.progress.silent_folder || (event.progress.asking && was_down);
  if (!told)
    ports.status = StatusLine{static_cast<uint8_t>(down ? 0 : 1), download_progress_words(event.match_id, event.progress)};
  replays.download_progress.insert_or_assign(event.match_id, event.progress);
  bump_history(hideout);
  return {};
}

FollowUps handle(HistoryState&, HideoutState& hideout, ReplayViewState& replays, FeaturePorts& ports,
                 const HistoryInputs&, backend_events::ReplayDownloaded& event) {
  replays.downloads_in_progress.erase(event.match_id);
  replays.download_progress.erase(event.match_id);
  if (event.not_ready) replays.downloads_not_ready.insert(event.match_id);
  else replays.downloads_not_ready.erase(event.match_id);
  if (!event.result) {
    replays.download_errors.insert_or_assign(event.match_id, event.result.error());
    bump_history(hideout);
    ports.status = StatusLine{0, event.result.error()};
    return {};
  }
  replays.download_errors.erase(event.match_id);
  replays.selected_library_key = "dem:" + utf8_lossy(event.result->native());
  replays.last_downloaded_path = *event.result;
  bump_history(hideout);
  ports.status = StatusLine{1, fmt::format("Downloaded #{}.dem \u2014 ready to watch!", event.match_id)};
  return FollowUps{.request_images = true, .scan_replay_library = true};
}

FollowUps handle(HistoryState& history, HideoutState& hideout, ReplayViewState& replays, FeaturePorts& ports,
                 const HistoryInputs& in, backend_events::MatchDetailReady& event) {
  if (replays.pending_detail_request == event.match_id) replays.pending_detail_request.reset();
  if (event.error) {
    ports.status = StatusLine{0, *event.error};
    return {};
  }
  index_cached_details(history, hideout, in.data_dir);
  bump_history(hideout);
  ports.status = StatusLine{1, fmt::format("Loaded match info for #{}.", event.match_id)};
  return FollowUps{.request_images = true, .scan_replay_library = true};
}

std::optional<uint32_t> chip_hero(const ShowcaseState& s, std::optional<uint32_t> asked) {
  if (!asked || s.requested_studio_hero != asked) return asked;
  // The asked hero that is not standing yet (its model is being made) or failed: the one that stands.
  if (!s.studio_hero_loading && !s.studio_hero_error) return asked;
  const std::optional<uint32_t> standing = hero_on_stage(s);
  return standing ? standing : asked;
}

void update_history_view_rows(HideoutState& hideout, const HistoryState& history, const AssetCatalog& catalog,
                              const ReplaysState& replays, const platform::Clock& clock) {
  HistoryViewInputs in;
  in.profile = &history.profile;
  in.local_matches = &history.local_matches;
  in.hero_assets = &catalog.hero_assets;
  in.item_assets = &catalog.item_assets;
  in.heroes_updating = &catalog.heroes_updating;
  in.replays = ReplayAvailabilityInputs{&replays.view.library_entries, &replays.view.downloads_in_progress,
                                        &replays.view.download_errors,  &replays.bookmarks,
                                        &replays.view.download_progress, &replays.view.downloads_not_ready};
  in.hideout_hero = chip_hero(hideout.showcase,
                               showcase_hero(hideout.hideout_hero, history.profile.favorite_hero_id,
                                             history.favorite_known, catalog.hero_assets, catalog.catalog_answered)
                                   .id);
  update_history_view_rows(hideout, std::move(in), clock);
}

void request_history_rows_refresh(HideoutState& hideout, const HistoryState& history, uint32_t account_id,
                                  FeaturePorts& ports) {
  const auto& recent = history.profile.recent_matches;
  // Asked with or without the item list: the rosters and names need none.
  if (account_id == 0 || recent.empty()) return;
  // Every shown row (the profile keeps 40): one task, which asks the bulk route in its batches.
  std::vector<uint64_t> fresh;
  for (const auto& m : recent) {
    if (m.is_local_pending || hideout.match_items.contains(m.match_id)) continue;
    if (hideout.requested_history_rows.insert(m.match_id).second) fresh.push_back(m.match_id);
  }
  if (!fresh.empty()) (void)ports.commands.send(commands::RefreshHistoryRows{std::move(fresh), account_id});
}

}  // namespace vv
