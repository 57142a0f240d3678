#pragma once
// A running match looked up in the community API's list of active matches, shown as a live
// view with estimated souls and the time played so far.
#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "src/api/acquisition_helpers.h"
#include "src/api/api_context.h"
#include "src/api/detail_names.h"
#include "src/log_watcher/log_watcher_state.h"
#include "src/platform/clock.h"
#include "src/records/match_metadata.h"

namespace vv {

inline constexpr uint32_t kMaxActiveElapsedSecs = 7200;
// The source of a view made from the public live list. The list sends no kills, deaths or
// assists; its clock is the time played when the list was read (at last_clock_change_at).
inline constexpr const char* kLiveListSourceLabel = "LIVE API";

struct ActiveMatchView {
  LogWatcherState state;
  std::optional<std::string> match_mode_parsed;
  std::optional<uint32_t> match_score;
  uint64_t start_time = 0;
  uint32_t elapsed_s = 0;
  bool operator==(const ActiveMatchView&) const = default;
};

// "—" below 1000, else "~{souls/1000, no decimals}k".
std::string souls_estimate_label(uint32_t souls);
// now − start when 1 <= start <= now, at most two hours; else 0.
uint32_t active_elapsed_seconds(uint64_t start_time, uint64_t now);

// One roster row of a running match, and whether it is the viewer's.
std::pair<RosterEntry, bool> fallback_player_label(const SteamNameTable& names, const HeroNameMap& hero_names,
                                                   uint32_t viewer_account_id, const RawActivePlayer& player,
                                                   uint32_t souls_estimate);

// The view of one entry of the list: the viewer's team (else team 0) as `friendly`, each
// side in answer order, each player's souls estimated as the team's net worth shared out; its
// clock is the time played at `now`, which becomes last_clock_change_at.
ActiveMatchView active_match_view(const RawActiveMatch& match, const SteamNameTable& names,
                                  const HeroNameMap& hero_names, uint32_t viewer_account_id, uint64_t now);

// The view, none when the public list (the 200 most watched matches) holds no such match, or
// the request's error text. The list is asked with ?account_ids={viewer} first, then whole.
asio::awaitable<Result<std::optional<ActiveMatchView>>> fetch_active_match(
    ApiContext& ctx, uint64_t match_id, const HeroNameMap& hero_names, uint32_t viewer_account_id,
    const platform::Clock& clock = platform::system_clock());

}  // namespace vv
