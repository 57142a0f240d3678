/*
 * Collects a match detail's account ids and normalised player names into the sets that
 * next_roster_match counts shared players against.
 */
#include "src/api/roster_match.h"

#include <utility>

namespace vv {

RosterMatchKeys roster_match_keys(const CachedMatchDetail& detail, const CachedMatchPlayer& me) {
  RosterMatchKeys keys;
  keys.hero_id = me.hero_id;
  keys.match_id = detail.match_id;
  for (const CachedMatchPlayer& p : detail.players) {
    if (p.account_id != 0) keys.account_ids.insert(p.account_id);
    std::string name = roster_name_key(p.name.value_or(""));
    // The key is already lower-cased, so "Unknown" is dropped too.
    if (!name.empty() && name != "..." && name != "unknown") keys.names.insert(std::move(name));
  }
  return keys;
}

}  // namespace vv
