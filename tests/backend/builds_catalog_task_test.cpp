/*
 * Tests how the builds catalog is loaded from its cache file or from three lists served by a
 * scripted server, and how the outcome is reported. A cache that is young enough and readable is
 * used without a request; otherwise the lists are fetched and the file is written again. If the
 * fetch fails, an old file still serves, and without one the task sends a failure event. The tests
 * tell these paths apart by counting requests, so they clear the server log before the load they
 * measure.
 */
#include <gtest/gtest.h>

#include "src/builds/catalog/catalog_file.h"
#include "src/backend/builds.h"
#include "tests/support/api_test_support.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class BuildsCatalogTask : public apitest::ApiFixture {
 protected:
  void SetUp() override {
    ApiFixture::SetUp();
    serve_lists();
  }
  // The status applies to the tags alone; items and heroes are served with 200 either way.
  void serve_lists(int tags_status = 200) {
    server_.script("/v2/items", {{200, R"([{"id":5,"name":"I","type":"upgrade","class_name":"upgrade_i","shopable":true}])"}});
    server_.script("/v2/heroes", {{200, R"([{"id":2,"name":"H","class_name":"hero_h","player_selectable":true}])"}});
    server_.script("/v2/build-tags", {{tags_status, R"([{"id":3,"label":"L"}])"}});
  }
  fs::path cache() const { return root_ / "cache" / "builds_catalog_v2.json"; }
  size_t requests(const std::string& path) const {
    size_t n = 0;
    // Adds 1 for each request whose text equals the path exactly.
    for (const auto& r : server_.requests()) n += r == path;
    return n;
  }
  void age_cache(std::chrono::seconds age) {
    // Uses the file system's own clock, the one the write time is kept in. A negative age puts the
    // file in the future.
    fs::last_write_time(cache(), fs::file_time_type::clock::now() - age);
  }
  std::string url(const std::string& path) const { return server_.base() + path; }
};

TEST_F(BuildsCatalogTask, CacheAgesDecideBetweenFileAndRequests) {
  ServiceResult<BuildsCatalog> first = run(load_builds_catalog(*ctx_));
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->tags.size(), 1u);
  // The file has to exist here, since setting the write time of a missing file throws.
  ASSERT_TRUE(fs::exists(cache()));
  // The limit is exclusive: a file of exactly 24 h is fetched again, and one from the future is
  // not taken as fresh. The case below the limit leaves a minute for the load to run.
  struct Case {
    const char* label;
    std::chrono::seconds age;
    bool fetched;
  } cases[] = {
      {"23 h 59 min old", 23h + 59min, false},
      {"24 h old", 24h, true},
      {"an hour in the future", -1h, true},
  };
  for (const Case& c : cases) {
    server_.clear_log();
    new_run();
    age_cache(c.age);
    ServiceResult<BuildsCatalog> got = run(load_builds_catalog(*ctx_));
    ASSERT_TRUE(got) << c.label;
    EXPECT_EQ(got->items, first->items) << c.label;
    EXPECT_FALSE(got->heroes_by_id.empty()) << c.label;
    EXPECT_EQ(requests("/v2/build-tags"), c.fetched ? 1u : 0u) << c.label;
  }
}

TEST_F(BuildsCatalogTask, InvalidCachesAreFetchedAgain) {
  // In turn: empty, cut off, text after the end, a repeated key, and a byte that is not UTF-8. The
  // files are newly written, so it is their content and not their age that causes the request.
  for (const char* text : {"", "{", "{\"items\":[],\"heroes\":[],\"tags\":[]} x", "{\"items\":[],\"items\":[],\"heroes\":[],\"tags\":[]}",
                           "\xFF"}) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // load reads it.
    std::ofstream(cache(), std::ios::binary | std::ios::trunc) << text;
    server_.clear_log();
    new_run();
    ASSERT_TRUE(run(load_builds_catalog(*ctx_))) << text;
    EXPECT_EQ(requests("/v2/items"), 1u) << text;
  }
  // An unknown key and empty lists are still a valid file, so no request follows.
  std::ofstream(cache(), std::ios::binary | std::ios::trunc) << R"({"items":[],"heroes":[],"tags":[],"extra":1})";
  server_.clear_log();
  ASSERT_TRUE(run(load_builds_catalog(*ctx_)));
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(BuildsCatalogTask, FailuresOfTheThreeLists) {
  serve_lists(500);
  ServiceResult<BuildsCatalog> no_tags = run(load_builds_catalog(*ctx_));
  ASSERT_TRUE(no_tags) << no_tags.error();
  // Tags are optional: their failure leaves the list empty, while items and heroes are required.
  EXPECT_TRUE(no_tags->tags.empty());
  ASSERT_TRUE(read_builds_catalog(cache()));
  server_.clear_log();
  ASSERT_TRUE(run(load_builds_catalog(*ctx_)));
  EXPECT_TRUE(server_.requests().empty());  // the tag-less catalog was cached

  // A failed refresh keeps the old catalog; without one the failure reaches the player in words.
  age_cache(48h);
  new_run();
  // The tags still answer 500 from above, so now all three lists fail and the heroes can come from
  // the old file alone.
  server_.script("/v2/items", {{500, "items down"}});
  server_.script("/v2/heroes", {{500, "heroes down"}});
  ServiceResult<BuildsCatalog> stale = run(load_builds_catalog(*ctx_));
  ASSERT_TRUE(stale) << stale.error();
  EXPECT_FALSE(stale->heroes_by_id.empty());

  // With the old file gone there is nothing to fall back on. Both required lists fail, and the
  // error names the items.
  fs::remove(cache());
  ServiceResult<BuildsCatalog> failed = run(load_builds_catalog(*ctx_));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().technical.starts_with("HTTP 500 Internal Server Error from " + url("/v2/items") + ": "))
      << failed.error();
  auto [tx, rx] = make_channel<BackendEvent>();
  BackendRuntime::block_on(builds_catalog_task(tx, ctx_, nullptr));
  auto event = rx.try_recv();
  ASSERT_TRUE(event);
  auto* said = std::get_if<backend_events::BuildsCatalogFailed>(&event->value);
  ASSERT_TRUE(said);
  // The message is a sentence for the player, a newline, then the technical text. Only the start
  // is compared.
  EXPECT_TRUE(said->message.starts_with("The builds catalog can't be loaded: the assets service is having trouble. "
                                        "Your local builds are listed meanwhile; the catalog is asked again by "
                                        "itself.\nHTTP 500 "))
      << said->message;

  // Asked again in the same run once the service mends: the kept failures are forgotten and the
  // catalog loads, its outcome told to the loop's mailbox.
  serve_lists();
  auto mail = std::make_shared<LoopMailbox>();
  BackendRuntime::block_on(builds_catalog_task(tx, ctx_, nullptr, mail));
  event = rx.try_recv();
  ASSERT_TRUE(event);
  EXPECT_TRUE(std::get_if<backend_events::BuildsCatalogLoaded>(&event->value));
  const LoopMail got = mail->copy();
  ASSERT_EQ(got.outcomes.size(), 1u);
  EXPECT_EQ(got.outcomes[0].ask, ReAsk::BuildsCatalog);
  EXPECT_TRUE(got.outcomes[0].answered);
}

TEST_F(BuildsCatalogTask, UnwritableCacheStillDeliversAndTheTaskSendsOneEvent) {
  // A folder where the cache file belongs makes both reading and writing it fail, whatever the
  // rights of the user running the test.
  fs::create_directories(cache());
  auto [tx, rx] = make_channel<BackendEvent>();
  auto gui = std::make_shared<platform::FakeGuiContext>();
  BackendRuntime::block_on(builds_catalog_task(tx, ctx_, gui));
  auto event = rx.try_recv();
  ASSERT_TRUE(event);
  auto* loaded = std::get_if<backend_events::BuildsCatalogLoaded>(&event->value);
  ASSERT_TRUE(loaded && loaded->catalog);
  EXPECT_EQ(loaded->catalog->heroes.size(), 1u);
  EXPECT_FALSE(rx.try_recv());
  EXPECT_EQ(gui->repaint_requests.load(), 1);
  server_.clear_log();
  new_run();
  ASSERT_TRUE(run(load_builds_catalog(*ctx_)));
  // Nothing could be stored, so the next run has to ask the server again.
  EXPECT_EQ(requests("/v2/items"), 1u);
}

}  // namespace
}  // namespace vv
