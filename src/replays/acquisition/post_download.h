#pragma once
// The background build after a demo arrived: its replay cache and its match detail, with the
// player names the detail lacks filled from the community API, stored in the detail cache.
#include <asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "src/api/acquisition_helpers.h"
#include "src/api/api_context.h"
#include "src/core/result.h"
#include "src/records/match_detail_cache.h"

namespace vv {

struct PostDownloadInput {
  std::optional<uint64_t> steam_id_64;
  std::filesystem::path data_dir;
  std::filesystem::path demo_path;
  std::shared_ptr<const ItemCatalog> items;
  std::shared_ptr<ApiContext> api;
  uint64_t match_id = 0;
};

// The blocking build; default cache_build_job. Replaceable by tests.
using ReplayBuildJob = std::function<Result<CachedMatchDetail>(std::optional<uint64_t> steam_id_64,
                                                               std::filesystem::path demo_path,
                                                               std::filesystem::path data_dir,
                                                               std::shared_ptr<const ItemCatalog> items,
                                                               uint64_t match_id)>;

// The stored detail; none when the build failed or threw (nothing is then written here). A
// failed cache write is ignored.
asio::awaitable<std::optional<CachedMatchDetail>> build_downloaded_replay_detail(PostDownloadInput input,
                                                                                 ReplayBuildJob build = {});

}  // namespace vv
