#pragma once
// What the backend asks again by itself after a failure, and when: each failed ask on its own
// schedule (15 s, 30 s, 1 min, 2 min, 4 min, then every 5 min) until it gets an answer, at once
// when another ask of the same service gets one, and never before a wait the service named
// (HTTP 429). Rows the community API has not stored yet wait a minute at least each time. Pure:
// the loop gives every instant.
#include <chrono>
#include <map>
#include <optional>
#include <vector>

#include "src/backend/service_clock.h"
#include "src/records/service_failure.h"

namespace vv {

// While the line does not carry an ask (no connection, a network that asks to sign in), its
// wait stays at the first delay, so that the line coming back is heard within it.
//
// The asks that are asked again: the selected account's profile (its match history with it),
// the three asset lists, the builds catalog, the history rows' rosters and items, the
// profiles of the live board's players, the Steam names of a shown match's players and the
// Steam profile visibility of the live board's players; the selected account's history rows
// the community API has not stored yet (no failure: the match is too new); and the item list
// while rows hold items it did not know when asked again (a patch the assets service has not
// caught up with: no failure either, asked every quarter of an hour at most).
enum class ReAsk : uint8_t {
  Profile,
  HeroList,
  RankList,
  ItemList,
  BuildsCatalog,
  HistoryRows,
  RosterProfiles,
  PlayerNames,
  ProfileVisibility,
  UnstoredRows,
  UnlistedItems,
};
// CommunityApiStore: what the community API has stored; AssetsCatchUp: whether the assets service
// lists a patch's items yet; another ask's answer says nothing of either.
enum class ReAskService : uint8_t { CommunityApi, AssetsService, SteamCommunity, CommunityApiStore, AssetsCatchUp };
ReAskService re_ask_service(ReAsk ask);

// The least wait before the item list is asked again for items it did not list.
inline constexpr std::chrono::seconds kUnlistedItemsDelay{15 * 60};

class ReAskSchedule {
 public:
  // The ask failed at `now`: due after its next delay (the first one when `line_down`), or at
  // `not_before` when that is later. A failure reported while the ask already waits for its next
  // turn changes nothing but a longer named wait.
  void failed(ReAsk ask, Instant now, std::optional<Instant> not_before = std::nullopt, bool line_down = false);
  // The ask got its answer: off the schedule, and the other failed asks of its service that
  // wait for no named time are due at `now`.
  void answered(ReAsk ask, Instant now);
  // The ask is no longer wanted (its account is no longer the selected one).
  void forget(ReAsk ask) { entries_.erase(ask); }
  // The ask went out by other means (a command of the player): not asked again by the
  // schedule until its outcome comes.
  void sent(ReAsk ask);
  // The failed asks due at `now`, taken off until their outcomes come (failed or answered).
  std::vector<ReAsk> take_due(Instant now);
  // Every failed ask that waits for no named time becomes due at `now` (the player's Sync).
  void all_due(Instant now);
  // The earliest due instant of a failed ask not under way.
  std::optional<Instant> next_due() const;
  // When the ask is due; none when it is not failing or is under way.
  std::optional<Instant> due(ReAsk ask) const;
  bool failing(ReAsk ask) const { return entries_.contains(ask); }
  // How many times in a row the ask failed (0 when it is not failing).
  unsigned failures(ReAsk ask) const;

 private:
  struct Entry {
    unsigned failures = 0;
    std::optional<Instant> due;  // none: under way
    std::optional<Instant> not_before;
  };
  std::map<ReAsk, Entry> entries_;
};

}  // namespace vv
