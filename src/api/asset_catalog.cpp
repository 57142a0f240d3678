#include "src/api/asset_catalog.h"

#include <tuple>

#include "src/api/asset_fetch.h"

namespace vv {

void push_builtin_rank(std::vector<RankAsset>& list, uint32_t tier) {
  const BuiltinRank& row = kBuiltinRanks.at(tier);
  list.push_back(RankAsset{tier, std::string(row.name), std::string(row.color), {}});
}

std::vector<RankAsset> builtin_rank_assets() {
  std::vector<RankAsset> list;
  list.reserve(kBuiltinRanks.size());
  for (uint32_t tier = 0; tier < kBuiltinRanks.size(); ++tier) push_builtin_rank(list, tier);
  return list;
}

asio::awaitable<Result<AssetCatalogLists>> load_asset_catalog(ApiContext& ctx) {
  auto [heroes, ranks, items] = co_await run_together(fetch_hero_assets(ctx.cache_dir / "heroes_v2.json", ctx),
                                                      fetch_rank_assets(ctx.cache_dir / "ranks_v1.json", ctx),
                                                      fetch_item_assets(ctx.cache_dir / "items_v1.json", ctx));
  if (!heroes) co_return std::unexpected(std::move(heroes.error()));
  AssetCatalogLists catalog;
  catalog.heroes = std::move(*heroes);
  catalog.ranks = ranks ? std::move(*ranks) : builtin_rank_assets();
  if (items) catalog.items = std::move(*items);
  co_return catalog;
}

}  // namespace vv
