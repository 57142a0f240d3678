#pragma once
// The search for locally recorded matches that are a finished match under another id: rows
// that share five or more players with the match's detail.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "src/core/text.h"
#include "src/records/match_detail_cache.h"

namespace vv {

// What a locally recorded match must share with a finished match to be that match.
struct RosterMatchKeys {
  std::unordered_set<uint32_t> account_ids;  // the players' non-zero accounts
  std::unordered_set<std::string> names;     // roster_name_key of the players' names
  uint32_t hero_id = 0;                      // the user's hero in the match
  uint64_t match_id = 0;                     // the match itself, never its own duplicate
};

// A name as rosters compare it: trimmed of white space, ASCII letters lower-cased.
inline std::string roster_name_key(std::string_view name) { return ascii_lower(trim_white_space(name)); }

// The keys of a detail with the user's player `me`; blank names, "..." and "unknown" are
// left out of the names.
RosterMatchKeys roster_match_keys(const CachedMatchDetail& detail, const CachedMatchPlayer& me);

// From `position` on, the next snapshot under another match id whose hero is 0 or the user's
// and that shares five or more players with the keys, by account or by name (the larger count
// decides); `position` is left just past it. None at the end of the list. A snapshot has
// `match_id`, `hero_id` and `friendly` and `enemy` players with an optional `account_id` and
// a `name`.
template <class Snapshot>
std::optional<uint64_t> next_roster_match(std::span<const Snapshot> snapshots, size_t& position,
                                          const RosterMatchKeys& keys) {
  while (position < snapshots.size()) {
    const Snapshot& s = snapshots[position++];
    if (s.match_id == keys.match_id) continue;
    if (s.hero_id != 0 && s.hero_id != keys.hero_id) continue;
    size_t by_account = 0;
    size_t by_name = 0;
    for (const auto* side : {&s.friendly, &s.enemy})
      for (const auto& p : *side) {
        if (p.account_id && *p.account_id != 0 && keys.account_ids.contains(*p.account_id)) ++by_account;
        if (keys.names.contains(roster_name_key(p.name))) ++by_name;
      }
    if (std::max(by_account, by_name) > 4) return s.match_id;
  }
  return std::nullopt;
}

}  // namespace vv
