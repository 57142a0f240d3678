/*
 * Checks the name and colour shown for a rank tier and subrank, looked up in a catalog map with
 * built-in values behind it.
 */
#include <gtest/gtest.h>

#include <map>

#include "src/records/rank_display.h"

namespace vv {
namespace {

TEST(RankDisplay, CatalogNamesBuiltInColoursAndNumerals) {
  const std::map<uint32_t, RankAsset> none;
  const std::map<uint32_t, RankAsset> assets{{0, RankAsset{.tier = 0, .color = ""}},
                                             {3, RankAsset{.tier = 3, .name = "X", .color = "#ABCDEF"}},
                                             {4, RankAsset{.tier = 4, .name = "", .color = ""}}};
  const std::map<uint32_t, RankAsset> zero_colour{{0, RankAsset{.tier = 0, .color = "#111111"}}};
  // A catalog name is used even when empty, so tier 4 with subrank 2 gives " II", but an empty
  // catalog colour falls back to the built-in one. Subrank 0 adds nothing, while 9 has no numeral
  // and leaves the separating space. Tier 14 has no name of its own and shows as "Unranked II".
  struct Case {
    uint32_t tier, sub;
    const std::map<uint32_t, RankAsset>* a;
    RankDisplay want;
  } cases[] = {{5, 3, &none, {"Ritualist III", "#DDA326"}},   {5, 0, &none, {"Ritualist", "#DDA326"}},
               {5, 9, &none, {"Ritualist ", "#DDA326"}},      {0, 4, &none, {"Unranked", "#333333"}},
               {0, 4, &assets, {"Unranked", "#333333"}},   {0, 1, &zero_colour, {"Unranked", "#111111"}},
               {14, 2, &none, {"Unranked II", "#7B8499"}}, {3, 1, &assets, {"X I", "#ABCDEF"}},
               {4, 2, &assets, {" II", "#719C47"}},        {4, 0, &assets, {"", "#719C47"}},
               {11, 6, &none, {"Eternus VI", "#5CE9A9"}}};
  for (const auto& c : cases)
    EXPECT_EQ(resolve_rank_display(c.tier, c.sub, *c.a), c.want) << c.tier << " " << c.sub;
}

}  // namespace
}  // namespace vv
