#pragma once
// Where a picked item goes: the twelve-slot inventory (owned items, never written to the build
// file), the component lookups behind its rules, and a shop click while a build is edited.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "src/builds/catalog/catalog_records.h"
#include "src/builds/proto/hero_build_proto.h"
#include "src/core/result.h"

namespace vv {

inline constexpr size_t kInventorySlots = 12;

// Every direct and indirect component of `item_id`, each once, never the item itself.
std::set<uint32_t> collect_item_components(const BuildsCatalog& catalog, uint32_t item_id);

// Component id -> name of the earliest owned item whose tree holds it; owned ids never appear.
std::unordered_map<uint32_t, std::string> in_upgrade_components(const BuildsCatalog& catalog,
                                                                const std::vector<uint32_t>& inventory);

// Toggles `item_id` in `inventory`: true when added (or it replaced its owned components), false
// when removed; a failure leaves the inventory unchanged. `catalog` null: only the toggle and the
// slot limit apply.
Result<bool> toggle_inventory_item(const BuildsCatalog* catalog, std::vector<uint32_t>& inventory, uint32_t item_id);

struct PlacementStatus {
  std::string text;
  bool success = false;
  bool operator==(const PlacementStatus&) const = default;
};

// A shop click while editing: the item joins the target category (created as "Early Game" when
// the build has none). `edit_buffer` absent: "Not in edit mode.".
PlacementStatus place_item_in_edited_build(std::optional<HeroBuild>& edit_buffer, size_t& target_category,
                                           uint32_t item_id);

// Catalog items named by a comma-separated list (trimmed, ASCII case ignored), in list order.
std::vector<uint32_t> qa_equip_item_ids(const BuildsCatalog& catalog, std::string_view list);

}  // namespace vv
