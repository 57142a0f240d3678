#pragma once
// The history's events, as the window routes them: the selected account's profile, its history
// rows, the local and watched match stores, replay downloads and match details; and the history
// view rebuilt from them whenever history_revision moves.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "src/platform/clock.h"
#include "src/protocol/backend_events.h"
#include "src/ui/components/feature_ports.h"
#include "src/ui/hideout/hideout_state.h"
#include "src/ui/hideout/history_state.h"

namespace vv {

struct ReplayViewState;  // src/ui/replays/model/view_state.h
struct ReplaysState;     // src/ui/replays/replays_state.h

template <class E>
inline constexpr bool is_history_event_v =
    is_one_of_v<E, backend_events::PlayerProfiles, backend_events::HistoryRows, backend_events::AwaitedMatch,
                backend_events::LocalMatches, backend_events::ReplayDownloaded, backend_events::MatchDetailReady,
                backend_events::WatchedMatches, backend_events::ReplayDownloadProgress, backend_events::ServiceWaits>;

// What the history's handlers read of the window: the selected account and the data folder.
struct HistoryInputs {
  uint32_t account_id = 0;
  const std::filesystem::path& data_dir;
};

// The handlers change the history, the hideout's rows and, of the replays view, its downloads,
// its selection, its pending detail request and its cached library view.
// A profile of an account other than the selected one is dropped: a late answer for the
// account selected before must not replace the new account's profile and maps.
FollowUps handle(HistoryState& history, HideoutState& hideout, ReplayViewState& replays, FeaturePorts& ports,
                 const HistoryInputs& in, backend_events::PlayerProfiles& event);
// Dropped when it was fetched for an account other than the selected one.
FollowUps handle(HistoryState& history, HideoutState& hideout, ReplayViewState& replays, FeaturePorts& ports,
                 const HistoryInputs& in, backend_events::HistoryRows& event);
FollowUps handle(HistoryState& history, HideoutState& hideout, ReplayViewState& replays, FeaturePorts& ports,
                 const HistoryInputs& in, backend_events::AwaitedMatch& event);
FollowUps handle(HistoryState& history, HideoutState& hideout, ReplayViewState& replays, FeaturePorts& ports,
                 const HistoryInputs& in, backend_events::LocalMatches& event);
FollowUps handle(HistoryState& history, HideoutState& hideout, ReplayViewState& replays, FeaturePorts& ports,
                 const HistoryInputs& in, backend_events::ReplayDownloaded& event);
FollowUps handle(HistoryState& history, HideoutState& hideout, ReplayViewState& replays, FeaturePorts& ports,
                 const HistoryInputs& in, backend_events::MatchDetailReady& event);
FollowUps handle(HistoryState& history, HideoutState& hideout, ReplayViewState& replays, FeaturePorts& ports,
                 const HistoryInputs& in, backend_events::WatchedMatches& event);
// The row follows the download; the status line says when it starts, each time its line is down
// (with when it is asked again) and when it moves again.
FollowUps handle(HistoryState& history, HideoutState& hideout, ReplayViewState& replays, FeaturePorts& ports,
                 const HistoryInputs& in, backend_events::ReplayDownloadProgress& event);

// What the slow asks wait for: the history says it, and a Sync's status line says what it waits
// for and for how long while it still reads as syncing.
FollowUps handle(HistoryState& history, HideoutState& hideout, ReplayViewState& replays, FeaturePorts& ports,
                 const HistoryInputs& in, backend_events::ServiceWaits& event);

// The detail cache under `data_dir` completes the profile's pending rows and the rows' maps.
void index_cached_details(HistoryState& history, HideoutState& hideout, const std::filesystem::path& data_dir);

// The hero the showcase's chip names: the one asked for (showcase_hero), except while that
// hero's model is being made or when it failed and another stands on the stage, which it then
// names until the asked one stands (the stage card says what it waits for, or why the asked one
// is not shown).
std::optional<uint32_t> chip_hero(const ShowcaseState& showcase, std::optional<uint32_t> asked);

// Rebuilds history_view when history_revision differs from the revision it was built for; its
// focus hero is the chip's (chip_hero).
void update_history_view_rows(HideoutState& hideout, const HistoryState& history, const AssetCatalog& catalog,
                              const ReplaysState& replays, const platform::Clock& clock);

// End items and row extras of the recent matches not yet asked for, in one command.
void request_history_rows_refresh(HideoutState& hideout, const HistoryState& history, uint32_t account_id,
                                  FeaturePorts& ports);

}  // namespace vv
