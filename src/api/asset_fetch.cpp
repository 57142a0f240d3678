#include "src/api/asset_fetch.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "src/api/api_errors.h"
#include "src/api/api_request.h"
#include "src/records/json/cache_file.h"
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

// True once for a list asked afresh (ask_asset_lists_afresh).
bool take_afresh(ApiContext& ctx, std::string_view path) {
  std::lock_guard lock(ctx.asset_lists.mutex);
  const auto it = ctx.asset_lists.afresh.find(path);
  if (it == ctx.asset_lists.afresh.end()) return false;
  ctx.asset_lists.afresh.erase(it);
  return true;
}

// How a list is named to the player and how many of its records are said.
struct ListWords {
  const char* saved;  // "the saved hero list"
  const char* one;    // "hero"
  const char* many;   // "heroes"
};

// A saved list that did not read whole was set aside: the player is told once, with the list's
// outcome (load_asset_catalog takes the text).
template <class T>
void tell_damaged(ApiContext& ctx, const char* api_path, const json::SavedList<T>& saved, const ListWords& words,
                  bool replaced) {
  const size_t n = saved.rows ? saved.rows->size() : 0;
  const std::string kept = kept_words(n, words.one, words.many);
  const char* then = replaced ? "A new list was downloaded in its place."
                     : n > 0  ? "What was kept stands in until a new list is downloaded."
                              : "It is asked again by itself.";
  std::string text = damaged_copy_text(words.saved, kept, saved.kept_as, saved.aside_error, then, saved.faults);
  log_api_failure(text);
  std::lock_guard lock(ctx.asset_lists.mutex);
  ctx.asset_lists.damaged.insert_or_assign(api_path, AssetListAnswers::DamagedCopy{std::move(text), replaced});
}

// A list from its file while that is young and reads whole, else from the run's answer (written
// back over the file, a damaged one set aside first). `useful` is a plain function: a lambda's
// type would sit in the coroutine frame.
template <class T, class ReadWhole, class Recover, class Writer>
asio::awaitable<ServiceResult<std::vector<T>>> fetch_asset_list(std::filesystem::path cache_path, ApiContext& ctx,
                                                                const char* api_path, ReadWhole read_whole,
                                                                Recover recover, Writer write_cache,
                                                                std::string (*encode)(std::span<const T>),
                                                                bool (*useful)(const std::vector<T>&),
                                                                ListWords words) {
  const bool afresh = take_afresh(ctx, api_path);
  const bool young = asset_cache_fresh(cache_path, ctx.system_now());
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(ctx.system_now().time_since_epoch()).count();
  json::SavedList<T> saved =
      json::read_saved_list<T>(cache_path, static_cast<uint64_t>(std::max<int64_t>(now, 0)), read_whole, recover, encode);
  // A saved list that holds nothing (an earlier release kept an empty answer) is no list.
  if (!afresh && young && !saved.damaged && saved.rows && useful(*saved.rows)) co_return std::move(*saved.rows);
  ServiceResult<std::vector<T>> list = co_await get_asset_list<std::vector<T>>(ctx, api_path);
  // A list that holds nothing of use (a service mid-deploy answers 200 []) is no answer: the
  // game always has heroes, ranks and upgrades. It is never saved, and its next ask downloads
  // it again instead of reading this run's answer.
  if (list && !useful(*list)) {
    forget_asset_list_answer(ctx, api_path);
    list = fail(empty_answer_failure(ctx.endpoints.assets_api + api_path, "not kept, asked again"));
  }
  if (saved.damaged) tell_damaged(ctx, api_path, saved, words, list.has_value());
  // A failed refresh keeps the last list that arrived, however old (or what of it still read).
  if (!list) {
    if (saved.rows && useful(*saved.rows)) co_return std::move(*saved.rows);
    co_return list;
  }
  if (!saved.blocked) (void)write_cache(cache_path, *list);  // a failed write still returns the list
  co_return list;
}

template <class T>
bool not_empty(const std::vector<T>& list) {
  return !list.empty();
}

}  // namespace

bool has_upgrades(const std::vector<ItemAsset>& items) {
  return std::any_of(items.begin(), items.end(), [](const ItemAsset& i) { return i.type == "upgrade"; });
}

asio::awaitable<ServiceResult<std::vector<HeroAsset>>> fetch_hero_assets(std::filesystem::path cache_path, ApiContext& ctx) {
  return fetch_asset_list<HeroAsset>(std::move(cache_path), ctx, kHeroAssetsPath, &read_hero_assets,
                                     &recover_hero_assets, &write_hero_assets_cache, &serialize_hero_assets,
                                     &not_empty<HeroAsset>,
                                     ListWords{"the saved hero list", "hero", "heroes"});
}

asio::awaitable<ServiceResult<std::vector<RankAsset>>> fetch_rank_assets(std::filesystem::path cache_path, ApiContext& ctx) {
  return fetch_asset_list<RankAsset>(std::move(cache_path), ctx, kRankAssetsPath, &read_rank_assets,
                                     &recover_rank_assets, &write_rank_assets_cache, &serialize_rank_assets,
                                     &not_empty<RankAsset>,
                                     ListWords{"the saved rank list", "rank", "ranks"});
}

asio::awaitable<ServiceResult<std::vector<ItemAsset>>> fetch_item_assets(std::filesystem::path cache_path, ApiContext& ctx) {
  return fetch_asset_list<ItemAsset>(std::move(cache_path), ctx, kItemAssetsPath, &read_item_assets,
                                     &recover_item_assets, &write_item_assets_cache, &serialize_item_assets,
                                     &has_upgrades,
                                     ListWords{"the saved item list", "item", "items"});
}

}  // namespace vv
