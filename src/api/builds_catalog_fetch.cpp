/*
 * Awaits the three list requests as one group and moves each result, value or failure, into its
 * own field as it came; the initializer follows the struct's field order.
 */
#include "src/api/builds_catalog_fetch.h"

#include "src/api/api_request.h"
#include "src/api/asset_fetch.h"

namespace vv {

asio::awaitable<BuildsCatalogAssets> fetch_builds_catalog_assets(ApiContext& ctx) {
  auto [items, heroes, tags] =
      co_await run_together(get_asset_list<std::vector<RawApiItem>>(ctx, kItemAssetsPath),
                            get_asset_list<std::vector<RawApiHero>>(ctx, kHeroAssetsPath),
                            get_asset_list<std::vector<RawApiBuildTag>>(ctx, kBuildTagsPath));
  co_return BuildsCatalogAssets{std::move(items), std::move(heroes), std::move(tags)};
}

}  // namespace vv
