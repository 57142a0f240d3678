#include "src/backend/re_ask_schedule.h"

#include <algorithm>

namespace vv {

ReAskService re_ask_service(ReAsk ask) {
  switch (ask) {
    case ReAsk::HeroList:
    case ReAsk::RankList:
    case ReAsk::ItemList:
    case ReAsk::BuildsCatalog: return ReAskService::AssetsService;
    case ReAsk::Profile:
    case ReAsk::HistoryRows:
    case ReAsk::RosterProfiles:
    case ReAsk::PlayerNames: break;
    case ReAsk::ProfileVisibility: return ReAskService::SteamCommunity;
    case ReAsk::UnstoredRows: return ReAskService::CommunityApiStore;
    case ReAsk::UnlistedItems: return ReAskService::AssetsCatchUp;
  }
  return ReAskService::CommunityApi;
}

namespace {

// A match the community API has not stored is a few minutes from it at best, and a patch's
// items hours from the assets service's list: no quicker asks.
std::chrono::seconds delay_of(ReAsk ask, unsigned failures, bool line_down) {
  const std::chrono::seconds d = line_down ? kReAskDelays.front() : re_ask_delay(failures);
  if (ask == ReAsk::UnstoredRows) return std::max(d, std::chrono::seconds(60));
  if (ask == ReAsk::UnlistedItems) return std::max(d, kUnlistedItemsDelay);
  return d;
}

}  // namespace

void ReAskSchedule::failed(ReAsk ask, Instant now, std::optional<Instant> not_before, bool line_down) {
  Entry& e = entries_[ask];
  // Already waiting for its next ask (a second report of the same failure, or another path's):
  // the schedule does not move on, only a longer named wait is kept.
  if (e.due && e.failures > 0) {
    if (not_before && *not_before > *e.due) {
      e.due = not_before;
      e.not_before = not_before;
    }
    return;
  }
  if (e.failures < ~0u) ++e.failures;
  Instant due = saturating_after(now, delay_of(ask, e.failures, line_down));
  if (not_before && *not_before > due) due = *not_before;
  e.due = due;
  e.not_before = not_before && *not_before > now ? not_before : std::nullopt;
}

void ReAskSchedule::answered(ReAsk ask, Instant now) {
  entries_.erase(ask);
  const ReAskService service = re_ask_service(ask);
  for (auto& [other, e] : entries_) {
    if (re_ask_service(other) != service || !e.due) continue;
    if (e.not_before && *e.not_before > now) continue;
    e.due = std::min(*e.due, now);
  }
}

void ReAskSchedule::sent(ReAsk ask) {
  if (auto it = entries_.find(ask); it != entries_.end()) it->second.due.reset();
}

std::vector<ReAsk> ReAskSchedule::take_due(Instant now) {
  std::vector<ReAsk> out;
  for (auto& [ask, e] : entries_) {
    if (!e.due || *e.due > now) continue;
    e.due.reset();
    out.push_back(ask);
  }
  return out;
}

void ReAskSchedule::all_due(Instant now) {
  for (auto& [ask, e] : entries_)
    if (e.due && !(e.not_before && *e.not_before > now)) e.due = std::min(*e.due, now);
}

std::optional<Instant> ReAskSchedule::next_due() const {
  std::optional<Instant> out;
  for (const auto& [ask, e] : entries_)
    if (e.due && (!out || *e.due < *out)) out = e.due;
  return out;
}

std::optional<Instant> ReAskSchedule::due(ReAsk ask) const {
  const auto it = entries_.find(ask);
  return it == entries_.end() ? std::nullopt : it->second.due;
}

unsigned ReAskSchedule::failures(ReAsk ask) const {
  const auto it = entries_.find(ask);
  return it == entries_.end() ? 0 : it->second.failures;
}

}  // namespace vv
