#include "src/api/builds_catalog_fetch.h"

#include "src/api/api_request.h"
#include "src/api/asset_fetch.h"

namespace vv {

asio::awaitable<Result<std::vector<RawApiHero>>> fetch_api_heroes(ApiContext& ctx, std::string url) {
  return get_json<std::vector<RawApiHero>>(ctx, std::move(url));
}

asio::awaitable<BuildsCatalogAssets> fetch_builds_catalog_assets(ApiContext& ctx) {
  const std::string& base = ctx.endpoints.assets_api;
  auto [items, heroes, tags] =
      co_await run_together(get_json<std::vector<RawApiItem>>(ctx, base + kItemAssetsPath),
                            fetch_api_heroes(ctx, base + kHeroAssetsPath),
                            get_json<std::vector<RawApiBuildTag>>(ctx, base + kBuildTagsPath));
  co_return BuildsCatalogAssets{std::move(items), std::move(heroes), std::move(tags)};
}

}  // namespace vv
