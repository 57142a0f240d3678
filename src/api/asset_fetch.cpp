#include "src/api/asset_fetch.h"

#include <algorithm>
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

// True once for a list asked afresh (ask_asset_lists_afresh).
bool take_afresh(ApiContext& ctx, std::string_view path) {
  std::lock_guard lock(ctx.asset_lists.mutex);
  const auto it = ctx.asset_lists.afresh.find(path);
  if (it == ctx.asset_lists.afresh.end()) return false;
  ctx.asset_lists.afresh.erase(it);
  return true;
}

// `useful` is a plain function: a lambda's type would sit in the coroutine frame.
template <class T, class Reader, class Writer>
asio::awaitable<ServiceResult<std::vector<T>>> fetch_asset_list(std::filesystem::path cache_path, ApiContext& ctx,
                                                                const char* api_path, Reader read_cache,
                                                                Writer write_cache,
                                                                bool (*useful)(const std::vector<T>&)) {
  if (!take_afresh(ctx, api_path) && asset_cache_fresh(cache_path, ctx.system_now()))
    co_return saved_list(read_cache(cache_path));
  ServiceResult<std::vector<T>> list = co_await get_asset_list<std::vector<T>>(ctx, api_path);
  if (!list) {
    // A failed refresh keeps the last list that arrived, however old.
    if (auto stale = read_cache(cache_path)) co_return std::move(*stale);
    co_return list;
  }
  // An answer with nothing of use is no better than the list that arrived before it.
  if (!useful(*list))
    if (auto stale = read_cache(cache_path); stale && !stale->empty()) co_return std::move(*stale);
  (void)write_cache(cache_path, *list);  // a failed write still returns the list
  co_return list;
}

template <class T>
bool not_empty(const std::vector<T>& list) {
  return !list.empty();
}

bool has_upgrades(const std::vector<ItemAsset>& items) {
  return std::any_of(items.begin(), items.end(), [](const ItemAsset& i) { return i.type == "upgrade"; });
}

}  // namespace

asio::awaitable<ServiceResult<std::vector<HeroAsset>>> fetch_hero_assets(std::filesystem::path cache_path, ApiContext& ctx) {
  return fetch_asset_list<HeroAsset>(std::move(cache_path), ctx, kHeroAssetsPath, &deserialize_hero_asset,
                                     &write_hero_assets_cache, &not_empty<HeroAsset>);
}

asio::awaitable<ServiceResult<std::vector<RankAsset>>> fetch_rank_assets(std::filesystem::path cache_path, ApiContext& ctx) {
  return fetch_asset_list<RankAsset>(std::move(cache_path), ctx, kRankAssetsPath, &deserialize_rank_asset,
                                     &write_rank_assets_cache, &not_empty<RankAsset>);
}

asio::awaitable<ServiceResult<std::vector<ItemAsset>>> fetch_item_assets(std::filesystem::path cache_path, ApiContext& ctx) {
  return fetch_asset_list<ItemAsset>(std::move(cache_path), ctx, kItemAssetsPath, &deserialize_item_asset,
                                     &write_item_assets_cache, &has_upgrades);
}

}  // namespace vv
