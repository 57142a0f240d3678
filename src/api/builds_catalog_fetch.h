#pragma once
// The three lists the builds catalog is made from (every item, every hero with its stat tables,
// the build tags), read together from the run's one answer of each list (get_asset_list), which
// the asset catalog shares. Nothing is cached or filtered here.
#include <asio/awaitable.hpp>

#include <string>
#include <vector>

#include "src/api/api_context.h"
#include "src/core/result.h"
#include "src/records/service_failure.h"
#include "src/records/builds_inputs.h"

namespace vv {

inline constexpr const char* kBuildTagsPath = "/v2/build-tags";  // on the assets service

struct BuildsCatalogAssets {
  ServiceResult<std::vector<RawApiItem>> items;
  ServiceResult<std::vector<RawApiHero>> heroes;
  ServiceResult<std::vector<RawApiBuildTag>> build_tags;
};

// Completes once all three requests have run their attempts to the end; each outcome fails on
// its own.
asio::awaitable<BuildsCatalogAssets> fetch_builds_catalog_assets(ApiContext& ctx);

}  // namespace vv
