/*
 * Builds the name and colour of a rank badge, choosing each separately: a catalog entry can supply
 * the name while the built-in table supplies the colour.
 */
#include "src/records/rank_display.h"

#include <fmt/format.h>

namespace vv {
namespace {

// Above the built-in tiers.
constexpr BuiltinRank kHighTier{"Unranked", "#7B8499"};

const char* numeral(uint32_t subrank) {
  static constexpr const char* kNumerals[] = {"", "I", "II", "III", "IV", "V", "VI"};
  return subrank <= 6 ? kNumerals[subrank] : "";
}

}  // namespace

RankDisplay resolve_rank_display(uint32_t tier, uint32_t subrank, const std::map<uint32_t, RankAsset>& rank_assets) {
  const RankAsset* asset = nullptr;
  if (!rank_assets.empty()) {
    auto it = rank_assets.find(tier);
    if (it != rank_assets.end()) asset = &it->second;
  }
  // The size check keeps the index inside the table; tiers past its end share kHighTier.
  const BuiltinRank& row = tier < kBuiltinRanks.size() ? kBuiltinRanks[tier] : kHighTier;
  RankDisplay d;
  if (tier == 0) {
    d.name = "Unranked";
  } else {
    d.name = asset ? asset->name : std::string(row.name);
    if (subrank != 0) d.name = fmt::format("{} {}", d.name, numeral(subrank));
  }
  // Tier 0 also passes here, so the catalog may still colour it.
  d.color = (asset && !asset->color.empty()) ? asset->color : std::string(row.color);
  return d;
}

}  // namespace vv
