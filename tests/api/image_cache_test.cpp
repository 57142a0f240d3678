#include <gtest/gtest.h>

#include <asio/use_future.hpp>
#include <future>
#include <thread>

#include "src/api/image_cache.h"
#include "tests/support/api_test_support.h"
#include "tests/support/loopback_http/fault_peer.h"

namespace vv::apitest {
namespace {

using namespace std::chrono_literals;

class ImageCache : public ApiFixture {
 protected:
  std::string url(const char* path) const { return server_.base() + path; }
  std::filesystem::path file(const char* key) const { return root_ / "cache/images" / image_cache_file_name(key); }
};

// 2 x 1 RGBA PNG.
const std::vector<uint8_t> kPng = {137,80,78,71,13,10,26,10,0,0,0,13,73,72,68,82,0,0,0,2,0,0,0,1,16,6,0,0,0,164,178,163,201,0,0,0,21,73,68,65,84,120,156,99,248,255,191,129,129,129,193,129,1,4,254,3,1,0,50,104,6,187,190,252,82,18,0,0,0,0,73,69,78,68,174,66,96,130};
const std::string kPngText(kPng.begin(), kPng.end());

TEST_F(ImageCache, FileNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"hero 1/x", "hero_1_x.bin"}, {"", ".bin"},       {"héro", "h_ro.bin"},
      {"a-b.c_D9", "a-b.c_D9.bin"}, {"../x", ".._x.bin"}, {"a\\b\x01", "a_b_.bin"}};
  for (const auto& [key, name] : cases) EXPECT_EQ(image_cache_file_name(key), name) << key;
  EXPECT_EQ(image_cache_file_name("hero 1"), image_cache_file_name("hero/1"));
}

TEST_F(ImageCache, DownloadsOnceThenReadsTheFile) {
  server_.script("/img/h.png", {{200, kPngText}});
  auto img = run(fetch_image_cached("hero 1", url("/img/h.png"), *ctx_));
  ASSERT_TRUE(img) << img.error();
  EXPECT_EQ(img->texture_key, "hero 1");
  EXPECT_EQ(img->width, 2u);
  EXPECT_EQ(img->height, 1u);
  EXPECT_EQ(img->rgba.size(), 8u);
  EXPECT_EQ(testkit::read_file(root_ / "cache/images/hero_1.bin"), kPngText);
  // A hit never asks again, whatever the URL.
  img = run(fetch_image_cached("hero 1", "https://elsewhere.invalid/x.png", *ctx_));
  ASSERT_TRUE(img);
  EXPECT_EQ(server_.requests().size(), 1u);

  // A redirect to an allowed host is followed.
  server_.script("/img/hop.png", {{302, "", {{"Location", url("/img/h.png")}}}});
  img = run(fetch_image_cached("hero 2", url("/img/hop.png"), *ctx_));
  ASSERT_TRUE(img) << img.error();
  EXPECT_EQ(img->width, 2u);
}

TEST_F(ImageCache, FailuresTable) {
  server_.script("/img/missing.png", {{404, "no"}});
  server_.script("/img/garbage.png", {{200, "not a picture"}});
  server_.script("/img/page.png", {{200, "<!DOCTYPE html><p>Sign in", {{"Content-Type", "text/html"}}}});
  server_.script("/img/down.png", {{500, "down"}});
  // localhost is the same server under a name the pictures may not come from.
  server_.script("/img/away.png", {{302, "", {{"Location", "http://localhost:" + std::to_string(server_.port()) + "/img/h.png"}}}});
  struct Case {
    const char* key;
    std::string url;
    std::string error_prefix;
    bool cached;
    size_t requests;
  };
  const Case cases[] = {
      {"k404", url("/img/missing.png"), "Image HTTP 404 Not Found", false, 1},
      {"kbad", url("/img/garbage.png"), "Image decode failed for kbad: ", false, 1},
      {"kpage", url("/img/page.png"),
       "Image request failed: a web page came back instead of a picture (" + url("/img/page.png") + ")", false, 1},
      {"k500", url("/img/down.png"), "Image HTTP 500 Internal Server Error", false, 3},
      {"kevil", "https://evil.invalid/a.png", "Image request failed: URL not allowed", false, 0},
      {"kftp", "ftp://127.0.0.1/a.png", "Image request failed: URL not allowed", false, 0},
      {"krel", "/img/garbage.png", "Image request failed: URL not allowed", false, 0},
      {"kaway", url("/img/away.png"), "Image request failed: error following redirect for url (" + url("/img/away.png") + ")",
       false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    server_.clear_log();
    auto img = run(fetch_image_cached(c.key, c.url, *ctx_));
    ASSERT_FALSE(img);
    EXPECT_TRUE(img.error().starts_with(c.error_prefix)) << img.error();
    EXPECT_EQ(std::filesystem::exists(root_ / "cache/images" / (std::string(c.key) + ".bin")), c.cached);
    EXPECT_EQ(server_.requests().size(), c.requests);
  }
  // Garbage was not kept: it is asked again.
  server_.clear_log();
  auto again = run(fetch_image_cached("kbad", url("/img/garbage.png"), *ctx_));
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().starts_with("Image decode failed for kbad: "));
  EXPECT_EQ(server_.requests().size(), 1u);
  // A folder where the file should be.
  std::filesystem::create_directories(root_ / "cache/images/kdir.bin");
  auto dir = run(fetch_image_cached("kdir", url("/img/h.png"), *ctx_));
  ASSERT_FALSE(dir);
  EXPECT_TRUE(dir.error().starts_with("Failed reading cached image: "));
  // A body over 16 MiB.
  server_.script("/img/huge.png", {{200, std::string(kMaxImageBodyBytes + 1, 'x')}});
  auto huge = run(fetch_image_cached("khuge", url("/img/huge.png"), *ctx_));
  ASSERT_FALSE(huge);
  EXPECT_TRUE(huge.error().starts_with("Image read failed: ")) << huge.error();
  EXPECT_FALSE(std::filesystem::exists(root_ / "cache/images/khuge.bin"));
}

TEST_F(ImageCache, TenDownloadsAtATime) {
  server_.script("/img/slow.png", {{200, kPngText, {}, 0ms, true}});
  BackendRuntime rt;
  std::vector<std::future<ServiceResult<DecodedImage>>> results;
  for (int i = 0; i < 11; ++i)
    results.push_back(asio::co_spawn(rt.executor(),
                                     image_download_task("k" + std::to_string(i), url("/img/slow.png"), ctx_),
                                     asio::use_future));
  for (int spins = 0; server_.in_flight() < 10 && spins < 2000; ++spins) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(server_.in_flight(), 10);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(server_.requests().size(), 10u);  // the eleventh waits for a permit
  server_.release_held();
  for (auto& r : results) EXPECT_TRUE(r.get());
  EXPECT_EQ(server_.requests().size(), 11u);
  EXPECT_EQ(server_.max_in_flight(), 10);
  EXPECT_EQ(ctx_->image_permits.available(), 10u);
  rt.shutdown();
}

// Files a sign-in page poisoned before are found when their pictures are asked, and asked again;
// good files cost nothing. A picture is kept only once it decodes.
TEST_F(ImageCache, PoisonedFilesAreAskedAgainAndGoodOnesKept) {
  const std::string page = "\n<!DOCTYPE html><html><title>Sign in to the network</title></html>";
  testkit::write_file(file("hero_1"), page);
  testkit::write_file(file("hero_2"), "\x89PNG cut short");
  testkit::write_file(file("hero_3"), kPngText);
  server_.script("/img/1.png", {{200, page, {{"Content-Type", "text/html"}}}, {200, kPngText}});
  server_.script("/img/2.png", {{200, kPngText}});

  // The network still answers with its page: the poisoned file goes and nothing is kept.
  auto first = run(fetch_image_cached("hero_1", url("/img/1.png"), *ctx_));
  ASSERT_FALSE(first);
  EXPECT_FALSE(std::filesystem::exists(file("hero_1")));
  // Once it answers with the picture, the picture is kept.
  for (const char* key : {"hero_1", "hero_2"}) {
    SCOPED_TRACE(key);
    auto img = run(fetch_image_cached(key, url(key[5] == '1' ? "/img/1.png" : "/img/2.png"), *ctx_));
    ASSERT_TRUE(img) << img.error();
    EXPECT_EQ(img->width, 2u);
    EXPECT_EQ(testkit::read_file(file(key)), kPngText);
  }
  server_.clear_log();
  auto good = run(fetch_image_cached("hero_3", url("/img/3.png"), *ctx_));
  ASSERT_TRUE(good) << good.error();
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(testkit::read_file(file("hero_3")), kPngText);
}

// What a failed picture came to, as the texture cache decides on it: the host's failure (asked
// again when another of its pictures arrives) or this picture's own answer.
TEST_F(ImageCache, EachFailureSaysWhetherTheHostFailed) {
  server_.script("/img/missing.png", {{404, "no"}});
  server_.script("/img/garbage.png", {{200, "not a picture"}});
  server_.script("/img/down.png", {{500, "down"}});
  testkit::FaultPeer long_length(testkit::Fault::LongLength, kPngText);
  const std::string refused = "http://127.0.0.1:" + std::to_string(testkit::LoopbackServer::closed_port()) + "/a.png";
  const struct {
    const char* key;
    std::string url;
    FailureKind kind;
    bool host_failed;
  } cases[] = {
      {"k404", url("/img/missing.png"), FailureKind::Status, false},
      {"kbad", url("/img/garbage.png"), FailureKind::Malformed, false},
      {"klong", long_length.base() + "/a.png", FailureKind::Cut, false},
      {"k500", url("/img/down.png"), FailureKind::Status, true},
      {"krefused", refused, FailureKind::Unreachable, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto img = run(fetch_picture(c.key, c.url, *ctx_));
    ASSERT_FALSE(img);
    EXPECT_EQ(img.error().kind, c.kind) << img.error();
    EXPECT_EQ(host_failed(img.error()), c.host_failed) << img.error();
  }
  // A body shorter than its head declared is asked three times, then left to the schedule.
  EXPECT_EQ(long_length.connections(), 3);
}

// A 500 once or a cut connection costs one more request, not the picture.
TEST_F(ImageCache, PassingFailuresAreAskedAgain) {
  server_.script("/img/once.png", {{500, "busy"}, {200, kPngText}});
  auto img = run(fetch_image_cached("k", url("/img/once.png"), *ctx_));
  ASSERT_TRUE(img) << img.error();
  EXPECT_EQ(server_.requests().size(), 2u);
  EXPECT_EQ(waits(), (std::vector<std::chrono::milliseconds>{500ms}));
}

}  // namespace
}  // namespace vv::apitest
