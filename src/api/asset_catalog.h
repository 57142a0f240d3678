#pragma once
// The asset catalog: heroes, ranks and upgrade items, each list from its 24-hour cache or the
// assets service on its own, so that one list that fails costs only itself. The built-in rank
// table stands in for a missing rank list wherever ranks are shown.
#include <asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/api/builtin_ranks.h"
#include "src/core/result.h"
#include "src/records/assets.h"
#include "src/records/service_failure.h"

namespace vv {

struct ApiContext;

enum class AssetList : uint8_t { Heroes, Ranks, Items };
// "the hero list", "the rank list", "the item list".
std::string_view asset_list_name(AssetList list);

// Which lists to ask.
struct AssetListSet {
  bool heroes = false, ranks = false, items = false;
  static constexpr AssetListSet all() { return {true, true, true}; }
  bool has(AssetList list) const;
  void add(AssetList list);
  bool empty() const { return !heroes && !ranks && !items; }
  bool operator==(const AssetListSet&) const = default;
};

struct AssetCatalogLists {
  // Each asked list that arrived (from its cache or an answer); none when it was not asked or
  // did not arrive, which `failures` then says.
  std::optional<std::vector<HeroAsset>> heroes;  // in the order the answer gave them
  std::optional<std::vector<RankAsset>> ranks;
  std::optional<std::vector<ItemAsset>> items;  // upgrade items only
  std::map<AssetList, ServiceFailure> failures;
  // Saved lists that did not read whole, set aside by this load: what the player is told of each
  // (a new list came in its place when `replaced`).
  struct Damaged {
    std::string text;
    bool replaced = false;
    bool operator==(const Damaged&) const = default;
  };
  std::map<AssetList, Damaged> damaged;
  bool operator==(const AssetCatalogLists&) const = default;
};

// Asks the chosen lists together, on the cache folder's heroes_v2.json, ranks_v1.json and
// items_v1.json. A list that failed earlier in this run is asked again (its kept failure is
// forgotten first); a list that arrived is answered from its file.
asio::awaitable<AssetCatalogLists> load_asset_catalog(ApiContext& ctx, AssetListSet lists = AssetListSet::all());

// The lists saved by earlier runs, whatever their age, without a request; a file that is
// missing or does not read leaves its list out (no failure is named).
AssetCatalogLists load_saved_asset_lists(const std::filesystem::path& cache_dir);

// The lists' next fetch downloads them however young their file is (a match named what they
// lack): their answers of this run are forgotten, the one under way kept.
void ask_asset_lists_afresh(ApiContext& ctx, AssetListSet lists);

// Forgets the run's kept failure of a list on the assets service (the path, "/v2/heroes"), so
// that its next caller asks it again; an answer that arrived, or one under way, is kept.
void forget_failed_asset_list(ApiContext& ctx, std::string_view path);

}  // namespace vv
