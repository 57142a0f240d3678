#pragma once
// The asset list fetches: heroes, ranks and items of the community API's assets service, each answered from its
// cache file while that is younger than 24 hours (unless asked afresh: ask_asset_lists_afresh), else taken from the run's one answer of the
// list (get_asset_list), written back (compact, in place of the old file) and returned. A failed
// download, or one that leaves nothing to keep, leaves the file alone and returns the list the
// file holds, however old. A file that does not read whole is set aside first
// (json::read_saved_list), however young, and the list downloaded; what of it still reads stands
// in when the download fails, and the player is told once (AssetCatalogLists::damaged).
#include <asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <vector>

#include "src/api/api_context.h"
#include "src/core/result.h"
#include "src/records/service_failure.h"
#include "src/records/assets.h"

namespace vv {

inline constexpr auto kAssetCacheMaxAge = std::chrono::hours(24);
// Paths on the assets service (ApiEndpoints::assets_api).
inline constexpr const char* kHeroAssetsPath = "/v2/heroes";
inline constexpr const char* kRankAssetsPath = "/v2/ranks";
inline constexpr const char* kItemAssetsPath = "/v2/items";

// True when the file's last change lies at most 24 hours back (0 included, 24 h excluded) from
// `now`; false for a missing file and for a change time in the future.
bool asset_cache_fresh(const std::filesystem::path& path, std::chrono::system_clock::time_point now);

asio::awaitable<ServiceResult<std::vector<HeroAsset>>> fetch_hero_assets(std::filesystem::path cache_path, ApiContext& ctx);
asio::awaitable<ServiceResult<std::vector<RankAsset>>> fetch_rank_assets(std::filesystem::path cache_path, ApiContext& ctx);
// An item list holds something of use only with an upgrade among its items: one without (or an
// empty one) is no list, never saved (a failure of kind Empty, asked again like any other).
// The same holds for an empty hero or rank list.
bool has_upgrades(const std::vector<ItemAsset>& items);

// Every type is kept (upgrades, abilities, weapons): a match's purchases the list lacks are then
// items of a game patch newer than the list (unlisted_purchases). An answer without an upgrade
// replaces no saved list.
asio::awaitable<ServiceResult<std::vector<ItemAsset>>> fetch_item_assets(std::filesystem::path cache_path, ApiContext& ctx);

}  // namespace vv
