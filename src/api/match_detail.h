#pragma once
// One finished match from the community API: its metadata turned into a CachedMatchDetail
// with Steam names, kept in cache/matches/detail_v2_{match}.json, shown for one viewer.
#include <asio/awaitable.hpp>

#include <cstdint>

#include "src/api/acquisition_helpers.h"
#include "src/api/api_context.h"
#include "src/api/detail_names.h"
#include "src/log_watcher/log_watcher_state.h"
#include "src/records/match_detail_cache.h"
#include "src/records/match_metadata.h"

namespace vv {

// One detail row: the name from the table (else "Player {id}"), net worth falling back to
// the last stat sample, objective damage from boss damage, healing from the healing parts.
CachedMatchPlayer cached_player_from_api(const RawMatchMetaPlayer& player, const SteamNameTable& names,
                                         const ItemCatalog& items);
// The detail of an answer (players in answer order); a zero match id takes `requested_id`.
CachedMatchDetail match_detail_from_api(uint64_t requested_id, const RawMatchInfo& info, const SteamNameTable& names,
                                        const ItemCatalog& items);

// A stored detail none of whose players has an end item was made before the item list came
// (its items were left out for want of it): with an item list now it is asked again, and it
// stands in only when that fails.
bool detail_wants_items(const CachedMatchDetail& detail, const ItemCatalog& items);

// This program's own refusal of an answer (`answered`), or of a request it cannot make: kind
// Other, the sentence in `technical`.
ServiceFailure own_refusal(std::string sentence, bool answered = true);

// The match's cached detail when its file reads (and wants no items), else the metadata answer
// with Steam names (then cached); the view is the one for `viewer_account_id`. The failure is a
// value: a service's as it came, this program's own refusal of an answer (another match, no
// players) as kind Other with its sentence in `technical`.
asio::awaitable<ServiceResult<LogWatcherState>> fetch_api_match_view(ApiContext& ctx, uint64_t match_id,
                                                                     const HeroNameMap& hero_names,
                                                                     const ItemCatalog& items,
                                                                     uint32_t viewer_account_id);

}  // namespace vv
