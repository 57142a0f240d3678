#pragma once
// The history side of the result pump: the selected account's profile, its history rows, the
// local and watched match stores, replay downloads and match details; and the history view
// rebuilt from them whenever history_revision moves.
#include <cstdint>
#include <map>
#include <type_traits>
#include <vector>

#include "src/main/app_state.h"
#include "src/platform/clock.h"
#include "src/platform/environment.h"
#include "src/platform/gui_context.h"

namespace vv {

template <class E>
inline constexpr bool is_history_event_v =
    std::is_same_v<E, backend_events::PlayerProfiles> || std::is_same_v<E, backend_events::HistoryRows> ||
    std::is_same_v<E, backend_events::AwaitedMatch> || std::is_same_v<E, backend_events::LocalMatches> ||
    std::is_same_v<E, backend_events::ReplayDownloaded> || std::is_same_v<E, backend_events::MatchDetailReady>;

// A profile of an account other than the selected one is dropped: a late answer for the
// account selected before must not replace the new account's profile and maps.
void apply_history_event(AppState& state, backend_events::PlayerProfiles& event, const platform::Environment& env);
// Dropped when it was fetched for an account other than the selected one.
void apply_history_event(AppState& state, backend_events::HistoryRows& event, const platform::Environment& env);
void apply_history_event(AppState& state, backend_events::AwaitedMatch& event, const platform::Environment& env);
void apply_history_event(AppState& state, backend_events::LocalMatches& event, const platform::Environment& env);
void apply_history_event(AppState& state, backend_events::ReplayDownloaded& event, const platform::Environment& env);
void apply_history_event(AppState& state, backend_events::MatchDetailReady& event, const platform::Environment& env);
// The watched match store; the pump asks for missing images after it.
void apply_result(AppState& state, platform::GuiContext& gui, backend_events::WatchedMatches& event);

// index_cached_details over the state's data directory, profile and maps.
void index_cached_details(AppState& state);

// Rebuilds history_view when history_revision differs from the revision it was built for.
void update_history_view_rows(AppState& state, const platform::Clock& clock = platform::system_clock());

// End items and row extras of the recent matches not yet asked for, six per command.
void request_history_rows_refresh(AppState& state);

}  // namespace vv
