#pragma once
// The stat lines of a shop item or an ability: one per numeric property, marked innate or
// important from the tooltip sections, sorted innate first, then important, then by label.
#include <vector>

#include "src/builds/catalog/catalog_records.h"
#include "src/records/builds_inputs.h"

namespace vv {

// Item mode applies the two TechResist corrections; ability mode does not.
enum class StatMode { Item, Ability };

std::vector<ItemStatEntry> build_stat_entries(const RawApiItem& item, StatMode mode);

}  // namespace vv
