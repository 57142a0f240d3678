// The texture cache's requests: one DownloadImage per key, the catalog's picture choices and the
// allowed hosts.
#include "src/ui/components/texture_requests.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "src/platform/environment.h"
#include "src/platform/gui_context.h"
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

using namespace std::chrono_literals;
using Instant = std::chrono::steady_clock::time_point;

DecodedImage picture(const std::string& key) { return DecodedImage{key, 1, 1, std::vector<uint8_t>(4, 255)}; }

// A picture that failed is asked again on its own: 15 s, 30 s, 1 min, … 5 min after each
// failure, with the window woken for it; a picture of the same host arriving asks it at once.
TEST(ImageRetries, FailedPicturesComeBackOnTheirOwnSchedule) {
  Kit f;
  platform::FakeGuiContext gui;
  const Instant t0{};
  const std::string bucket = "https://assets-bucket.deadlock-api.com/";
  request_image_download(f.ports(), "hero_1", bucket + "1.png", f.env);
  ASSERT_EQ(downloads(f).size(), 1u);
  mark_image_failed(f.images, "hero_1");

  Instant now = t0;
  std::vector<std::chrono::seconds> gaps;
  for (int failure = 1; failure <= 7; ++failure) {
    const ImageRetryStep scheduled = retry_failed_images(f.ports(), now, f.env);
    ASSERT_TRUE(scheduled.next_due);
    EXPECT_EQ(scheduled.asked, 0u);
    EXPECT_TRUE(downloads(f).empty());
    EXPECT_EQ(retry_failed_images(f.ports(), *scheduled.next_due - 1ms, f.env).asked, 0u) << "not early";
    gaps.push_back(std::chrono::duration_cast<std::chrono::seconds>(*scheduled.next_due - now));
    now = *scheduled.next_due;
    EXPECT_EQ(retry_failed_images(f.ports(), now, f.env).asked, 1u);
    EXPECT_EQ(downloads(f), (std::vector{std::pair{std::string("hero_1"), bucket + "1.png"}}));
    EXPECT_TRUE(f.images.pending_images.contains("hero_1"));
    mark_image_failed(f.images, "hero_1");
  }
  EXPECT_EQ(gaps, (std::vector<std::chrono::seconds>{15s, 30s, 60s, 120s, 240s, 300s, 300s}));

  // Another picture of the bucket arrives: the failed one goes at once; one elsewhere waits.
  request_image_download(f.ports(), "avatar_5", "https://avatars.steamstatic.com/5.jpg", f.env);
  mark_image_failed(f.images, "avatar_5");
  request_image_download(f.ports(), "hero_2", bucket + "2.png", f.env);
  (void)downloads(f);
  (void)retry_failed_images(f.ports(), now, f.env);
  store_decoded_image(f.images, gui, picture("hero_2"), 64);
  EXPECT_EQ(retry_failed_images(f.ports(), now, f.env).asked, 1u);
  EXPECT_EQ(downloads(f), (std::vector{std::pair{std::string("hero_1"), bucket + "1.png"}}));
  EXPECT_TRUE(f.images.failed_images.contains("avatar_5"));

  // Once it arrives it is off the schedule; a picture refused by address never comes back.
  store_decoded_image(f.images, gui, picture("hero_1"), 64);
  EXPECT_FALSE(f.images.image_retries.contains("hero_1"));
  request_image_download(f.ports(), "evil", "https://evil.example/a.png", f.env);
  EXPECT_TRUE(f.images.failed_images.contains("evil"));
  (void)retry_failed_images(f.ports(), now, f.env);
  EXPECT_TRUE(downloads(f).empty());
  EXPECT_EQ(retry_failed_images(f.ports(), now + 1h, f.env).asked, 1u) << "the avatar alone";

  const Instant later = now + 1h;
  (void)downloads(f);
  // A picture whose own answer was wrong (its body cut short every time) waits for its turn
  // however many others of its host arrive.
  request_image_download(f.ports(), "hero_3", bucket + "3.png", f.env);
  (void)downloads(f);
  mark_image_failed(f.images, "hero_3", false);
  (void)retry_failed_images(f.ports(), later, f.env);
  for (int i = 10; i < 20; ++i) {
    const std::string key = "item_" + std::to_string(i);
    request_image_download(f.ports(), key, bucket + key + ".png", f.env);
    store_decoded_image(f.images, gui, picture(key), 64);
  }
  (void)downloads(f);
  EXPECT_EQ(retry_failed_images(f.ports(), later + 14s, f.env).asked, 0u);
  EXPECT_EQ(retry_failed_images(f.ports(), later + 15s, f.env).asked, 1u);
  EXPECT_EQ(downloads(f), (std::vector{std::pair{std::string("hero_3"), bucket + "3.png"}}));
}

}  // namespace
}  // namespace vv::ui_components_texture_requests_test
