// The shipped builds' gameinfo.gi as the table in the source holds them.
#include "src/config_manager/shipped_gameinfo.h"

#include <gtest/gtest.h>

#include <string>

#include "src/config_manager/gameinfo_paths.h"
#include "tests/config_manager/real_gameinfo.h"

namespace vv {
namespace {

// The table gives back the real files byte for byte, every build reads as a game file the modes
// can mount the addons folder in, and the builds stand in the order they shipped.
TEST(ShippedGameinfo, TheTableHoldsTheRealFiles) {
  for (int v : {5576, 5747, 6395}) EXPECT_EQ(test::shipped_text(v), test::real_gameinfo(v)) << v;
  const std::span<const ShippedGameinfo> all = shipped_gameinfos();
  ASSERT_EQ(all.size(), 35u);
  EXPECT_EQ(all.front().client_version, 5044);
  EXPECT_EQ(all.front().commit, "95d5a13670a375c6e545515ae1905fe3839776cc");
  EXPECT_EQ(all.back().client_version, 6395);
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(all[i].client_version);
    if (i) {
      EXPECT_LT(all[i - 1].client_version, all[i].client_version);
      EXPECT_LE(all[i - 1].date, all[i].date);
    }
    EXPECT_EQ(all[i].commit.size(), 40u);
    const std::string text = all[i].text();
    EXPECT_EQ(addons_search_path_state(text), AddonsSearchPath::Missing);
    EXPECT_EQ(addons_search_path_state(add_addons_search_path(text).value()), AddonsSearchPath::Mounted);
  }
  EXPECT_EQ(shipped_gameinfo(5045), nullptr);
}

}  // namespace
}  // namespace vv
