#pragma once
// The built-in rank table, which stands in for a missing rank list.
#include <cstdint>
#include <vector>

#include "src/records/assets.h"

namespace vv {

// A fresh list of the 12 built-in ranks, tier 0 first, each with no images.
std::vector<RankAsset> builtin_rank_assets();
// Appends the built-in row of `tier` (0 to 11).
void push_builtin_rank(std::vector<RankAsset>& list, uint32_t tier);

}  // namespace vv
