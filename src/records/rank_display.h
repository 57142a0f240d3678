#pragma once
// A rank badge as shown: its name ("Oracle IV") and colour.
#include <cstdint>
#include <map>
#include <string>

#include "src/records/assets.h"

namespace vv {

struct RankDisplay {
  std::string name;
  std::string color;  // "#RRGGBB"
  bool operator==(const RankDisplay&) const = default;
};

// The badge of a tier and subrank: the catalog's name and colour where it has the tier, else the
// built-in table's; tier 0 is "Unranked" whatever the catalog says.
RankDisplay resolve_rank_display(uint32_t tier, uint32_t subrank, const std::map<uint32_t, RankAsset>& rank_assets);

}  // namespace vv
