#pragma once
// Resolves the free-form item names of the live roster (ids, class names, localisation tokens,
// display names, picture file names) to item ids through a name-keyed index of the item table.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "src/log_watcher/log_watcher_state.h"
#include "src/records/assets.h"

namespace vv {

// Key (ASCII letters lower-cased) -> item id.
using AssetNameIndex = std::unordered_map<std::string, uint32_t>;
using ItemTable = std::unordered_map<uint32_t, ItemAsset>;

// Trim, ASCII lower-case, drop one leading "#", then space, "'", "-" and "." become "_".
std::string normalize_asset_name(std::string_view s);

// The key candidates of a picture name: the file name without one suffix, then, when that ends
// in "_psd", "_png" or "_svg", the same without those four characters.
std::vector<std::string> strip_image_suffix(std::string_view s);

// The keys one item adds, in insertion order (repeats included).
std::vector<std::string> asset_name_keys(uint32_t id, const ItemAsset& item);

// The first insertion of a key wins.
AssetNameIndex build_asset_name_index(const ItemTable& items);

// Replaces each roster row's item ids by the ids its item names resolve to (duplicates dropped),
// unless none resolves; nothing changes with an empty index.
void index_item_names(LogWatcherState& snapshot, const AssetNameIndex& index);

}  // namespace vv
