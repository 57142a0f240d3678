// The texture cache's requests: one DownloadImage per key, the catalog's picture choices and the
// allowed hosts.
#include "src/ui/components/texture_requests.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "src/platform/environment.h"
#include "tests/support/ports_kit.h"

namespace vv::ui_components_texture_requests_test {
namespace {

const std::string kApi = "https://api.deadlock-api.com";

struct Kit : test::PortsKit {
  platform::FakeEnvironment env;
};

std::vector<std::pair<std::string, std::string>> downloads(Kit& f) {
  std::vector<std::pair<std::string, std::string>> out;
  for (auto& d : f.commands_of<commands::DownloadImage>()) out.emplace_back(d.texture_key, d.url);
  return out;
}

TEST(ImageRequests, PresentButEmptyHeroIconIsNotReplacedByTheCard) {
  Kit f;
  HeroAsset h{.id = 4};
  h.images.icon_image_small = "";
  h.images.icon_hero_card = kApi + "/card.png";
  f.catalog.hero_assets[4] = h;
  hero_image_texture(f.ports(), 4, f.env);
  EXPECT_TRUE(downloads(f).empty());
  EXPECT_FALSE(image_key_tracked(f.images, "hero_4"));
}

// Badges are the pictures the assets service lists for each rank (images.small_subrank{s}).
TEST(ImageRequests, RankBadgePaths) {
  const std::string folder = kApi + "/assets-api-res/images/ranks/rank7/";
  RankAsset archon{.tier = 7};
  for (int s = 1; s <= 6; ++s) archon.images[fmt::format("small_subrank{}", s)] = folder + fmt::format("badge_sm_subrank{}.png", s);
  struct Case {
    uint32_t tier, subrank;
    const char* key;
    const char* file;
  } cases[] = {{7, 0, "rank_7_0", "badge_sm_subrank1.png"},
               {7, 9, "rank_7_9", "badge_sm_subrank6.png"},
               {7, 5, "rank_7_5", "badge_sm_subrank5.png"}};
  for (const auto& c : cases) {
    Kit f;
    f.catalog.rank_assets[7] = archon;
    rank_badge_texture(f.ports(), c.tier, c.subrank, f.env);
    const auto d = downloads(f);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].first, c.key);
    EXPECT_EQ(d[0].second, folder + c.file);
  }
  Kit f;
  rank_badge_texture(f.ports(), 7, 2, f.env);  // no rank list yet: nothing to ask for
  EXPECT_TRUE(downloads(f).empty());
  f.catalog.rank_assets[0] = RankAsset{.tier = 0, .images = {{"large", kApi + "/large.png"}}};
  rank_badge_texture(f.ports(), 0, 0, f.env);
  EXPECT_EQ(downloads(f), (std::vector{std::pair{std::string("rank_0_0"), kApi + "/large.png"}}));
  f.catalog.rank_assets[0].images.clear();
  rank_badge_texture(f.ports(), 0, 3, f.env);
  EXPECT_TRUE(downloads(f).empty());
}

TEST(ImageRequests, UrlsOutsideTheAllowedHostsFailWithoutARequest) {
  struct Case {
    const char* url;
    bool sent;
  } cases[] = {{"https://api.deadlock-api.com/a.png", true},
               {"https://assets-bucket.deadlock-api.com/a.png", true},
               {"https://avatars.steamstatic.com/a.jpg", true},
               {"file:///etc/passwd", false},
               {"https://evil.example/a.png", false},
               {"http://api.deadlock-api.com/a.png", false},
               {"http://127.0.0.1:8080/a.png", false},
               {"javascript:alert(1)", false}};
  for (const auto& c : cases) {
    Kit f;
    request_image_download(f.ports(), "k", c.url, f.env);
    EXPECT_EQ(downloads(f).size(), c.sent ? 1u : 0u) << c.url;
    EXPECT_EQ(f.images.failed_images.contains("k"), !c.sent) << c.url;
  }
  // Loopback http only while the API base itself is such an override.
  Kit f;
  f.env.set("VELTRANE_QA_API_BASE", "http://127.0.0.1:8080");
  request_image_download(f.ports(), "k", "http://127.0.0.1:8080/a.png", f.env);
  request_image_download(f.ports(), "j", "http://10.0.0.1/a.png", f.env);
  EXPECT_EQ(downloads(f).size(), 1u);
  EXPECT_TRUE(f.images.failed_images.contains("j"));
}

TEST(ImageRequests, BlankUrlRecordsNothing) {
  Kit f;
  request_image_download(f.ports(), "k", "  \t", f.env);
  EXPECT_FALSE(image_key_tracked(f.images, "k"));
  EXPECT_TRUE(downloads(f).empty());
}

}  // namespace
}  // namespace vv::ui_components_texture_requests_test
