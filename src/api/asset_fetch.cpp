#include "src/api/asset_fetch.h"

#include <system_error>

#include "src/api/api_request.h"
#include "src/records/asset_records.h"

namespace vv {

bool asset_cache_fresh(const std::filesystem::path& path, std::chrono::system_clock::time_point now) {
  std::error_code ec;
  const auto written = std::filesystem::last_write_time(path, ec);
  if (ec) return false;
  const auto written_sys = std::chrono::file_clock::to_sys(written);
  if (written_sys > now) return false;
  return now - written_sys < kAssetCacheMaxAge;
}

namespace {

// The saved list as a service's answer: a file that does not read is a failure of its own.
template <class T>
ServiceResult<std::vector<T>> saved_list(Result<std::vector<T>> read) {
  if (read) return std::move(*read);
  ServiceFailure f;
  f.technical = std::move(read.error());
  return fail(std::move(f));
}

// The filter is a plain function: a lambda's type would sit in the coroutine frame.
template <class T, class Reader, class Writer>
asio::awaitable<ServiceResult<std::vector<T>>> fetch_asset_list(std::filesystem::path cache_path, ApiContext& ctx,
                                                                const char* api_path, Reader read_cache,
                                                                Writer write_cache, bool (*keep)(const T&)) {
  if (asset_cache_fresh(cache_path, ctx.system_now())) co_return saved_list(read_cache(cache_path));
  ServiceResult<std::vector<T>> list = co_await get_asset_list<std::vector<T>>(ctx, api_path);
  if (!list) {
    // A failed refresh keeps the last list that arrived, however old.
    if (auto stale = read_cache(cache_path)) co_return std::move(*stale);
    co_return list;
  }
  std::erase_if(*list, [&](const T& v) { return !keep(v); });
  // An answer with nothing to keep is no better than the list that arrived before it.
  if (list->empty())
    if (auto stale = read_cache(cache_path); stale && !stale->empty()) co_return std::move(*stale);
  (void)write_cache(cache_path, *list);  // a failed write still returns the list
  co_return list;
}

constexpr auto kKeepAll = [](const auto&) { return true; };

}  // namespace

asio::awaitable<ServiceResult<std::vector<HeroAsset>>> fetch_hero_assets(std::filesystem::path cache_path, ApiContext& ctx) {
  return fetch_asset_list<HeroAsset>(std::move(cache_path), ctx, kHeroAssetsPath, &deserialize_hero_asset,
                                     &write_hero_assets_cache, kKeepAll);
}

asio::awaitable<ServiceResult<std::vector<RankAsset>>> fetch_rank_assets(std::filesystem::path cache_path, ApiContext& ctx) {
  return fetch_asset_list<RankAsset>(std::move(cache_path), ctx, kRankAssetsPath, &deserialize_rank_asset,
                                     &write_rank_assets_cache, kKeepAll);
}

asio::awaitable<ServiceResult<std::vector<ItemAsset>>> fetch_item_assets(std::filesystem::path cache_path, ApiContext& ctx) {
  return fetch_asset_list<ItemAsset>(std::move(cache_path), ctx, kItemAssetsPath, &deserialize_item_asset,
                                     &write_item_assets_cache, [](const ItemAsset& i) { return i.type == "upgrade"; });
}

}  // namespace vv
