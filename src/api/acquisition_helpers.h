#pragma once
// Small pieces shared by every builder of a match detail: the end-of-match build from item
// purchases, the detail cache file, and the view of a finished match for one viewer.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "src/core/result.h"
#include "src/log_watcher/log_watcher_state.h"
#include "src/records/assets.h"
#include "src/records/match_detail_cache.h"
#include "src/records/match_metadata.h"
#include "src/steam/steam_id.h"

namespace vv {

using HeroNameMap = std::unordered_map<uint32_t, std::string>;
using ItemCatalog = std::unordered_map<uint32_t, ItemAsset>;

inline constexpr size_t kMaxEndItems = 12;

// At most 12 upgrade ids: unsold purchases of catalog items of type "upgrade", each item once
// (its first such purchase), ordered by slot (weapon, vitality, spirit, other), then tier
// (highest first), then purchase time.
std::vector<uint32_t> collect_purchased_upgrades(std::span<const RawMatchItemPurchase> purchases,
                                                 const ItemCatalog& catalog);

// The unsold purchases (each id once, in order) the catalog has no entry of any type for: items
// of a game patch newer than the list. Every id counts when the catalog is empty.
std::vector<uint32_t> unlisted_purchases(std::span<const RawMatchItemPurchase> purchases, const ItemCatalog& catalog);

// A detail row's end items from its purchases; the unsold ones are kept with it while the
// catalog lacks some of them (CachedMatchPlayer::purchases), so that a later list fills it.
void set_detail_items(CachedMatchPlayer& row, std::span<const RawMatchItemPurchase> purchases,
                      const ItemCatalog& catalog);
// The end items of the rows that kept their purchases made again from `catalog` (nothing
// without one); the purchases go once it knows them all. True when a row changed.
bool refill_detail_items(CachedMatchDetail& detail, const ItemCatalog& catalog);

// "Hero {id}" when the map has no name.
std::string hero_display_name(const HeroNameMap& hero_names, uint32_t hero_id);
// "{minutes}:{seconds:02}".
std::string format_match_clock(uint64_t seconds);
// Seconds of a match clock: "m:s" or "h:m:s", each part a trimmed signed decimal; any other
// shape, an unreadable part or a negative one gives 0. Saturates.
uint64_t match_clock_seconds(std::string_view clock);
uint32_t saturating_add(uint32_t a, uint32_t b);

// cache/matches/detail_v2_{match}.json under the API cache folder.
std::filesystem::path detail_cache_path(const std::filesystem::path& cache_dir, uint64_t match_id);
// The detail file of a match under the data directory; none when missing or unreadable.
std::optional<CachedMatchDetail> load_detail_v2_cache(const std::filesystem::path& data_dir, uint64_t match_id);
// Writes the file named by the detail's own match id.
Status store_detail_v2_cache(const std::filesystem::path& data_dir, const CachedMatchDetail& detail);

// One roster row per player, in the given order; a row's unlisted items are its kept purchases
// that `items` lacks.
std::vector<RosterEntry> collect_detail_rows(std::span<const CachedMatchPlayer* const> players,
                                             const HeroNameMap& hero_names, const ItemCatalog& items,
                                             uint32_t viewer_account_id);

// The finished match as a view for the viewer: the viewer's side (the team of the first
// player with the viewer's account, else team 0) as `friendly`, each side by player slot.
LogWatcherState match_view_from_detail(const CachedMatchDetail& detail, uint32_t viewer_account_id,
                                       const HeroNameMap& hero_names, const ItemCatalog& items);
inline LogWatcherState same_team_players(const CachedMatchDetail& detail, uint32_t viewer_account_id,
                                         const HeroNameMap& hero_names, const ItemCatalog& items) {
  return match_view_from_detail(detail, viewer_account_id, hero_names, items);
}

}  // namespace vv
