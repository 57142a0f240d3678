#pragma once
// The builds catalog from the community API's items, heroes and build tags: shop items filtered
// and sorted, selectable heroes with base stats, weapon, boon growth, gold table and abilities,
// tags, and the lookup indexes. Nothing fails; what does not fit is left out.
#include <string_view>
#include <vector>

#include "src/builds/catalog/catalog_records.h"
#include "src/builds/catalog/catalog_texts.h"
#include "src/records/builds_inputs.h"

namespace vv {

BuildsCatalog build_builds_catalog(std::vector<RawApiItem> items, std::vector<RawApiHero> heroes,
                                   std::vector<RawApiBuildTag> tags, const AssetUrlBases& bases = asset_url_bases());

// Empties and refills the four indexes from the lists; a repeated key keeps the last position.
void rebuild_catalog_indexes(BuildsCatalog& catalog);

// The hero's starting stat as a number, or `fallback` when missing or not numeric.
float starting_stat_or(const RawApiHero& hero, std::string_view stat, float fallback);

}  // namespace vv
