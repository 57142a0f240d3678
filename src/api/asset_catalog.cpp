/*
 * Gathers the hero, rank and item lists into one AssetCatalogLists, either from the saved files
 * alone or through three fetches run together. A load first drops the kept failure of each wanted
 * list, then fetches, then sorts the results into lists and failures, and last collects the damage
 * notes the fetches left. Kept answers, afresh marks and damage notes are shared through
 * ctx.asset_lists under its mutex, which is released before anything is awaited.
 */
#include "src/api/asset_catalog.h"

#include <mutex>
#include <tuple>
#include <utility>

#include "src/api/api_context.h"
#include "src/api/asset_fetch.h"
#include "src/records/asset_records.h"
#include "src/runtime/async_tools.h"

namespace vv {

// A tier outside the table throws from at() before the list is touched.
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

std::string_view asset_list_name(AssetList list) {
  switch (list) {
    case AssetList::Heroes: return "the hero list";
    case AssetList::Ranks: return "the rank list";
    case AssetList::Items: return "the item list";
  }
  return "an asset list";
}

bool AssetListSet::has(AssetList list) const {
  switch (list) {
    case AssetList::Heroes: return heroes;
    case AssetList::Ranks: return ranks;
    case AssetList::Items: return items;
  }
  return false;
}

void AssetListSet::add(AssetList list) {
  switch (list) {
    case AssetList::Heroes: heroes = true; break;
    case AssetList::Ranks: ranks = true; break;
    case AssetList::Items: items = true; break;
  }
}

void forget_failed_asset_list(ApiContext& ctx, std::string_view path) {
  std::lock_guard lock(ctx.asset_lists.mutex);
  const auto it = ctx.asset_lists.by_path.find(path);
  if (it == ctx.asset_lists.by_path.end() || !it->second) return;
  auto& answer = it->second->answer;
  // Only a stored failure is dropped: an answer not yet set and one that arrived both stay.
  if (answer && !answer->has_value()) answer.reset();
}

namespace {

const char* asset_list_path(AssetList list) {
  switch (list) {
    case AssetList::Heroes: return kHeroAssetsPath;
    case AssetList::Ranks: return kRankAssetsPath;
    case AssetList::Items: break;
  }
  return kItemAssetsPath;
}

}  // namespace

void ask_asset_lists_afresh(ApiContext& ctx, AssetListSet lists) {
  std::lock_guard lock(ctx.asset_lists.mutex);
  for (AssetList l : {AssetList::Heroes, AssetList::Ranks, AssetList::Items}) {
    if (!lists.has(l)) continue;
    const char* path = asset_list_path(l);
    // The mark makes the list's next fetch pass over even a young file. It is not enough alone:
    // without the reset below, that fetch would be handed the answer this run already keeps.
    ctx.asset_lists.afresh.emplace(path);
    if (const auto it = ctx.asset_lists.by_path.find(path); it != ctx.asset_lists.by_path.end() && it->second)
      it->second->answer.reset();
  }
}

AssetCatalogLists load_saved_asset_lists(const std::filesystem::path& cache_dir) {
  AssetCatalogLists out;
  // A saved list that holds nothing (an earlier release kept an empty answer) is no list.
  if (auto heroes = deserialize_hero_asset(cache_dir / "heroes_v2.json"); heroes && !heroes->empty())
    out.heroes = std::move(*heroes);
  if (auto ranks = deserialize_rank_asset(cache_dir / "ranks_v1.json"); ranks && !ranks->empty())
    out.ranks = std::move(*ranks);
  // Items are held to the same test as in the fetch: a list of weapons alone is not empty, yet
  // counts as no list.
  if (auto items = deserialize_item_asset(cache_dir / "items_v1.json"); items && has_upgrades(*items))
    out.items = std::move(*items);
  return out;
}

namespace {

// An unasked list: no request, no answer. A plain function: a lambda's type would sit in the
// coroutine frame.
template <class T>
asio::awaitable<ServiceResult<std::vector<T>>> not_asked() {
  // This blank failure reaches no caller, because take skips a list that was not wanted.
  co_return fail(ServiceFailure{});
}

// Not a coroutine itself, so the kept failure is forgotten while the arguments of run_together are
// built, before the fetch runs. Otherwise the fetch could get that same failure back without a new
// request.
template <class T>
asio::awaitable<ServiceResult<std::vector<T>>> asked(
    bool wanted, ApiContext& ctx, const char* path,
    asio::awaitable<ServiceResult<std::vector<T>>> (*fetch)(std::filesystem::path, ApiContext&), const char* file) {
  if (!wanted) return not_asked<T>();
  forget_failed_asset_list(ctx, path);
  return fetch(ctx.cache_dir / file, ctx);
}

// An unwanted list ends up neither in the value nor in the failures, which tells it apart from one
// that failed.
template <class T>
void take(bool wanted, AssetList list, ServiceResult<std::vector<T>>& got, std::optional<std::vector<T>>& out,
          std::map<AssetList, ServiceFailure>& failures) {
  if (!wanted) return;
  if (got) out = std::move(*got);
  else failures.emplace(list, std::move(got.error()));
}

}  // namespace

asio::awaitable<AssetCatalogLists> load_asset_catalog(ApiContext& ctx, AssetListSet lists) {
  auto [heroes, ranks, items] =
      co_await run_together(asked<HeroAsset>(lists.heroes, ctx, kHeroAssetsPath, &fetch_hero_assets, "heroes_v2.json"),
                            asked<RankAsset>(lists.ranks, ctx, kRankAssetsPath, &fetch_rank_assets, "ranks_v1.json"),
                            asked<ItemAsset>(lists.items, ctx, kItemAssetsPath, &fetch_item_assets, "items_v1.json"));
  AssetCatalogLists out;
  take(lists.heroes, AssetList::Heroes, heroes, out.heroes, out.failures);
  take(lists.ranks, AssetList::Ranks, ranks, out.ranks, out.failures);
  take(lists.items, AssetList::Items, items, out.items, out.failures);
  {
    // Must follow the fetches, since they write their notes under this same mutex before they
    // finish.
    std::lock_guard lock(ctx.asset_lists.mutex);
    // Looks at all three lists, wanted or not, so a note left by an earlier fetch is passed on
    // too.
    for (AssetList l : {AssetList::Heroes, AssetList::Ranks, AssetList::Items}) {
      const auto it = ctx.asset_lists.damaged.find(asset_list_path(l));
      if (it == ctx.asset_lists.damaged.end()) continue;
      out.damaged.emplace(l, AssetCatalogLists::Damaged{std::move(it->second.text), it->second.replaced});
      // The text was moved out above, and erasing the note keeps a later load from reporting the
      // same damage again.
      ctx.asset_lists.damaged.erase(it);
    }
  }
  co_return out;
}

}  // namespace vv
