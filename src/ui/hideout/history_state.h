#pragma once
// The selected account's history as the window holds it: its profile and the UI copies of the
// local and watched match stores.
#include <chrono>
#include <optional>
#include <vector>

#include "src/history/history_records.h"
#include "src/records/profile_records.h"

namespace vv {

struct HistoryState {
  // The selected account's profile; `profile_loading` while it is being fetched.
  LocalProfileSummary profile;
  bool profile_loading = false;
  // The profile has answered in this run, or there is no account to ask for, or it did not
  // answer within a few seconds (favorite_wait.h): the hideout shows another hero until a
  // favourite comes.
  bool favorite_known = false;
  // Since when the favourite has been awaited (favorite_wait.h).
  std::optional<std::chrono::steady_clock::time_point> favorite_wait_since;
  // The selected account's profile has answered in this run.
  bool profile_answered = false;
  // The local match store as merged into the history; `history_local_matches` is the copy the
  // replays view reads.
  std::vector<LocalMatchSnapshot> local_matches;
  std::vector<LocalMatchSnapshot> history_local_matches;
  std::vector<WatchedMatchRecord> watched_matches;
  // The status line a failed Sync of the profile put up: it goes once the profile comes whole.
  std::string sync_failure_said;
};

}  // namespace vv
