/*
 * Turns free-form item names into item ids by exact lookup of several spellings.
 * build_asset_name_index enters each item under keys made from its id, name and picture files;
 * resolve_item_name derives spellings of a roster name and takes the first that is a key. Both
 * sides use normalize_asset_name and strip_image_suffix, so a change to either function affects
 * keys and lookups together. index_item_names applies the lookup to both teams.
 */
#include "src/backend/asset_name_index.h"

#include <fmt/format.h>

#include <unordered_set>

#include "src/core/text.h"

namespace vv {

std::string normalize_asset_name(std::string_view s) {
  // Trimming comes first so that a "#" after leading spaces is still found at the front: " #Mystic
  // Shot-2.0" becomes "mystic_shot_2_0".
  std::string out = ascii_lower(trim_white_space(s));
  if (!out.empty() && out.front() == '#') out.erase(0, 1);
  for (char& c : out)
    if (c == ' ' || c == '\'' || c == '-' || c == '.') c = '_';
  return out;
}

std::vector<std::string> strip_image_suffix(std::string_view s) {
  // Closing quotes, brackets and semicolons must go before the suffix can be seen at the end:
  // "items/Foo_psd.vtex"; is cut to Foo_psd.vtex and gives the candidates "foo_psd" and "foo".
  std::string_view t = trim_white_space(s);
  while (!t.empty() && (t.back() == '"' || t.back() == '\'' || t.back() == ')' || t.back() == ';')) t.remove_suffix(1);
  if (const size_t sep = t.find_last_of("/\\"); sep != std::string_view::npos) t = t.substr(sep + 1);
  std::string first = ascii_lower(t);
  // Tells whether it cut something, so the chain below stops at the first match and takes off one
  // suffix at most: "a.png.vtex" leaves "a.png". A name that is nothing but a suffix becomes
  // empty.
  auto drop = [&](std::string_view suffix, size_t min_len) {
    if (first.size() >= min_len && first.ends_with(suffix)) {
      first.resize(first.size() - suffix.size());
      return true;
    }
    return false;
  };
  (void)(drop(".vtex_c", 7) || drop(".vtex", 5) || drop(".webp", 5) || drop(".png", 4) || drop(".svg", 4));
  std::vector<std::string> out{first};
  if (first.size() >= 4 && (first.ends_with("_psd") || first.ends_with("_png") || first.ends_with("_svg")))
    out.push_back(first.substr(0, first.size() - 4));
  return out;
}

std::vector<std::string> asset_name_keys(uint32_t id, const ItemAsset& item) {
  std::vector<std::string> keys;
  keys.push_back(std::to_string(id));
  const std::string lower = ascii_lower(trim_white_space(item.name));
  if (!lower.empty() && !lower.starts_with("upgrade_")) {
    keys.push_back(lower);
    const std::string n = normalize_asset_name(lower);
    // "Mystic Shot" adds "mystic shot" above, then "upgrade_mystic_shot",
    // "citadel_ability_mystic_shot" and "mystic_shot" here.
    if (!n.empty()) {
      keys.push_back(fmt::format("upgrade_{}", n));
      keys.push_back(fmt::format("citadel_ability_{}", n));
      keys.push_back(n);
    }
  }
  for (const auto* field : {&item.shop_image, &item.shop_image_webp, &item.image}) {
    if (!*field || (*field)->empty()) continue;
    for (const auto& c : strip_image_suffix(**field)) {
      if (c.empty() || c == "\"\"") continue;
      keys.push_back(fmt::format("upgrade_{}", c));
      keys.push_back(fmt::format("item_{}", c));
      keys.push_back(c);
    }
  }
  return keys;
}

AssetNameIndex build_asset_name_index(const ItemTable& items) {
  AssetNameIndex index;
  // Eight keys an item is an estimate that saves rehashing; an item with several pictures can add
  // more.
  index.reserve(items.size() * 8);
  for (const auto& [id, item] : items)
    for (auto& key : asset_name_keys(id, item)) index.try_emplace(std::move(key), id);
  return index;
}

namespace {

std::optional<uint32_t> resolve_item_name(std::string_view name, const AssetNameIndex& index) {
  const std::string_view t = trim_white_space(name);
  if (t.empty()) return std::nullopt;
  auto find = [&](const std::string& key) -> std::optional<uint32_t> {
    if (auto it = index.find(key); it != index.end()) return it->second;
    return std::nullopt;
  };
  // The number is printed again so that it has the form asset_name_keys writes. One that is not in
  // the index goes on to the text lookups.
  if (auto n = parse_u32_decimal(t)) {
    if (auto id = find(std::to_string(*n))) return *n;
  }
  const std::string lower = ascii_lower(t);
  if (auto id = find(lower)) return id;
  std::string stripped = lower;
  // The longer prefix is tested first; the bare "#" would match the same names and leave
  // "citadel_" in front.
  if (stripped.starts_with("#citadel_"))
    stripped.erase(0, 9);
  else if (stripped.starts_with("#"))
    stripped.erase(0, 1);
  if (auto id = find(stripped)) return id;
  if (auto id = find(normalize_asset_name(stripped))) return id;
  for (const auto& c : strip_image_suffix(lower))
    if (auto id = find(c)) return id;
  return std::nullopt;
}

void index_rows(std::vector<RosterEntry>& rows, const AssetNameIndex& index) {
  for (auto& row : rows) {
    if (row.items.empty()) continue;
    std::vector<uint32_t> ids;
    std::unordered_set<uint32_t> seen;
    for (const auto& name : row.items)
      if (auto id = resolve_item_name(name, index); id && seen.insert(*id).second) ids.push_back(*id);
    // Names that resolve to nothing leave the row with the ids it already had.
    if (!ids.empty()) row.item_ids = std::move(ids);
  }
}

}  // namespace

void index_item_names(LogWatcherState& snapshot, const AssetNameIndex& index) {
  if (index.empty()) return;
  index_rows(snapshot.friendly, index);
  index_rows(snapshot.enemy, index);
}

}  // namespace vv
