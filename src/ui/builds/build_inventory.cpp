/*
 * Keeps the owned items consistent with the catalog's component trees and adds clicked items to an
 * edited build's category. Item lookups by id and by class name feed one walk over components, and
 * both the toggle rules and the built-in lookup rest on that walk. The functions hold no state of
 * their own: the inventory, edit buffer and target category belong to the caller and are changed
 * in place.
 */
#include "src/ui/builds/build_inventory.h"

#include <algorithm>

#include <fmt/format.h>

#include "src/builds/mod/store_ops.h"
#include "src/core/text.h"

namespace vv {
namespace {

// The map holds positions in `items`, so a position past the end counts as not found.
const ShopItem* item_by_id(const BuildsCatalog& catalog, uint32_t id) {
  const auto found = catalog.items_by_id.find(id);
  if (found == catalog.items_by_id.end() || found->second >= catalog.items.size()) return nullptr;
  return &catalog.items[found->second];
}

// A filled index is final, so a miss there returns null. The scan runs only when the index is
// empty.
const ShopItem* item_by_class(const BuildsCatalog& catalog, const std::string& class_name) {
  if (!catalog.items_by_class_name.empty()) {
    const auto found = catalog.items_by_class_name.find(class_name);
    if (found == catalog.items_by_class_name.end() || found->second >= catalog.items.size()) return nullptr;
    return &catalog.items[found->second];
  }
  for (const ShopItem& item : catalog.items)
    if (item.class_name == class_name) return &item;
  return nullptr;
}

}  // namespace

std::set<uint32_t> collect_item_components(const BuildsCatalog& catalog, uint32_t item_id) {
  std::set<uint32_t> out;
  std::vector<uint32_t> stack{item_id};
  while (!stack.empty()) {
    const uint32_t id = stack.back();
    stack.pop_back();
    const ShopItem* item = item_by_id(catalog, id);
    if (item == nullptr) continue;
    for (const std::string& name : item->component_items) {
      const ShopItem* part = item_by_class(catalog, name);
      // `out` doubles as the visited set, so a part shared by two branches is expanded once and a
      // cycle in the data still ends. If A needs B and C, and B needs C, the result for A is {B,
      // C}.
      if (part == nullptr || part->id == item_id || out.contains(part->id)) continue;
      out.insert(part->id);
      stack.push_back(part->id);
    }
  }
  return out;
}

std::unordered_map<uint32_t, std::string> in_upgrade_components(const BuildsCatalog& catalog,
                                                                const std::vector<uint32_t>& inventory) {
  std::unordered_map<uint32_t, std::string> out;
  if (catalog.items_by_id.empty()) return out;
  const std::set<uint32_t> owned(inventory.begin(), inventory.end());
  for (uint32_t u : inventory) {
    const ShopItem* item = item_by_id(catalog, u);
    if (item == nullptr) continue;
    // Inventory order decides the name: the first owner to claim a component keeps it.
    for (uint32_t c : collect_item_components(catalog, u))
      if (!owned.contains(c) && !out.contains(c)) out.emplace(c, item->name);
  }
  return out;
}

// The order of the checks matters: removal first, then refusal of a part already built in, then
// the upgrade in place, and the slot limit last.
Result<bool> toggle_inventory_item(const BuildsCatalog* catalog, std::vector<uint32_t>& inventory, uint32_t item_id) {
  if (const auto at = std::find(inventory.begin(), inventory.end(), item_id); at != inventory.end()) {
    inventory.erase(at);
    return false;
  }
  if (catalog != nullptr) {
    const ShopItem* item = item_by_id(*catalog, item_id);
    const std::string name = item != nullptr ? item->name : fmt::format("Item #{}", item_id);
    for (uint32_t u : inventory) {
      const ShopItem* owner = item_by_id(*catalog, u);
      if (owner == nullptr || !collect_item_components(*catalog, u).contains(item_id)) continue;
      return fail(fmt::format("{} cannot be bought — already built into {}.", name, owner->name));
    }
    const std::set<uint32_t> parts = collect_item_components(*catalog, item_id);
    std::vector<size_t> positions;
    for (size_t i = 0; i < inventory.size(); ++i)
      if (parts.contains(inventory[i])) positions.push_back(i);
    // This runs before the limit check, so a full inventory can still take an upgrade whose parts
    // it owns.
    if (!positions.empty()) {
      inventory[positions.front()] = item_id;
      // Erasing from the back keeps the earlier positions valid. With parts at 1, 4 and 6, slot 1
      // takes the new item, then 6 and 4 are erased.
      for (size_t i = positions.size(); i-- > 1;) inventory.erase(inventory.begin() + static_cast<ptrdiff_t>(positions[i]));
      return true;
    }
  }
  if (inventory.size() >= kInventorySlots)
    return fail("Inventory full (12 / 12 slots). Right-click a slot to remove an item.");
  inventory.push_back(item_id);
  return true;
}

PlacementStatus place_item_in_edited_build(std::optional<HeroBuild>& edit_buffer, size_t& target_category,
                                           uint32_t item_id) {
  if (!edit_buffer) return {"Not in edit mode.", false};
  auto& categories = edit_buffer->details.categories;
  if (categories.empty()) {
    HeroBuildCategory first;
    first.name = "Early Game";
    first.width = 500.0f;
    categories.push_back(std::move(first));
    target_category = 0;
  }
  // A target past the end falls back to the last category: 5 with three categories gives index 2.
  HeroBuildCategory& target = categories[std::min(target_category, categories.size() - 1)];
  const std::string label = build_category_label(target.name);
  // A duplicate changes nothing but still reports success.
  if (std::any_of(target.items.begin(), target.items.end(), [&](const HeroBuildItem& e) { return e.item_id == item_id; }))
    return {fmt::format("Already in {}", label), true};
  HeroBuildItem entry;
  entry.item_id = item_id;
  target.items.push_back(std::move(entry));
  return {fmt::format("Added to {}", label), true};
}

std::vector<uint32_t> qa_equip_item_ids(const BuildsCatalog& catalog, std::string_view list) {
  std::vector<uint32_t> out;
  size_t start = 0;
  // Setting `start` to one past the end stops the loop after the last name. Names without a match
  // are skipped, and a repeated name repeats its id.
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string_view::npos) end = list.size();
    const std::string wanted = ascii_lower(trim_white_space(list.substr(start, end - start)));
    for (const ShopItem& item : catalog.items) {
      if (ascii_lower(item.name) == wanted) {
        out.push_back(item.id);
        break;
      }
    }
    start = end + 1;
  }
  return out;
}

}  // namespace vv
