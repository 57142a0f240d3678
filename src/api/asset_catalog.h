#pragma once
// The asset catalog loaded once at backend start: heroes, ranks and upgrade items, from their
// 24-hour caches or the community API, with the built-in rank table standing in for a missing
// rank list.
#include <asio/awaitable.hpp>

#include <cstdint>
#include <vector>

#include "src/api/builtin_ranks.h"
#include "src/core/result.h"
#include "src/records/assets.h"

namespace vv {

struct ApiContext;

struct AssetCatalogLists {
  std::vector<HeroAsset> heroes;  // in the order the fetch gave them
  std::vector<RankAsset> ranks;   // or the 12 built-in rows
  std::vector<ItemAsset> items;   // upgrade items only, or none
  bool operator==(const AssetCatalogLists&) const = default;
};

// Runs the three list fetches together on the cache folder's heroes_v2.json, ranks_v1.json and
// items_v1.json. Fails with the hero fetch's text; a failed rank list gives the built-in ranks
// and a failed item list no items, neither reported.
asio::awaitable<Result<AssetCatalogLists>> load_asset_catalog(ApiContext& ctx);

}  // namespace vv
