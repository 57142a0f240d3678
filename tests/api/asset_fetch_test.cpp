#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

#include "src/api/asset_catalog.h"
#include "src/api/api_request.h"
#include "src/api/asset_fetch.h"
#include "src/api/builds_catalog_fetch.h"
#include "src/records/asset_records.h"
#include "tests/support/api_test_support.h"

namespace vv::apitest {
namespace {

using namespace std::chrono_literals;
using testkit::ScriptedAnswer;
using SysTime = std::chrono::system_clock::time_point;

// A cache file last written at `when`.
void write_at(const std::filesystem::path& p, std::string_view text, SysTime when) {
  testkit::write_file(p, text);
  std::filesystem::last_write_time(p, std::chrono::file_clock::from_sys(when));
}

const SysTime kFetchNow = std::chrono::sys_days{std::chrono::year{2026} / 6 / 1} + 12h;

class AssetFixture : public ApiFixture {
 protected:
  void SetUp() override {
    ApiFixture::SetUp();
    ctx_->system_clock_now = [] { return kFetchNow; };
  }
  std::filesystem::path cache(const char* name) const { return root_ / "cache" / name; }
  std::string url(const char* path) const { return server_.base() + path; }
};

class AssetFetch : public AssetFixture {};
class AssetCatalog : public AssetFixture {};
class BuildsCatalogFetch : public AssetFixture {};

const char* kHeroBody = R"([{"id":1,"name":"A","images":{"icon_hero_card":"x"}}])";
const char* kHeroCache =
    R"([{"id":1,"name":"A","class_name":"","player_selectable":false,"disabled":false,"images":{"icon_image_small":null,"icon_hero_card":"x","minimap_image":null},"models":{}}])";

TEST_F(AssetFetch, CacheAgeDecidesBetweenFileAndDownload) {
  struct Case {
    const char* name;
    std::chrono::seconds age;  // negative: written in the future
    bool downloads;
  };
  const Case cases[] = {{"23 hours old", 23h, false},
                        {"just written", 0s, false},
                        {"25 hours old", 25h, true},
                        {"exactly 24 hours", 24h, true},
                        {"written an hour from now", -1h, true}};
  server_.script("/v2/heroes", {{200, kHeroBody}});
  const std::string old = R"([{"id":2,"name":"Old"}])";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.clear_log();
    new_run();
    const auto path = cache("heroes_v2.json");
    write_at(path, old, kFetchNow - c.age);
    auto got = run(fetch_hero_assets(path, *ctx_));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(server_.requests().size(), c.downloads ? 1u : 0u);
    ASSERT_EQ(got->size(), 1u);
    EXPECT_EQ((*got)[0].name, c.downloads ? "A" : "Old");
    EXPECT_EQ(testkit::read_file(path), c.downloads ? kHeroCache : old);
  }
  // No file at all.
  std::filesystem::remove(cache("heroes_v2.json"));
  ASSERT_TRUE(run(fetch_hero_assets(cache("heroes_v2.json"), *ctx_)));
  EXPECT_EQ(testkit::read_file(cache("heroes_v2.json")), kHeroCache);
}

TEST_F(AssetFetch, FreshFilesAreTrustedAsTheyAre) {
  // A saved item of another type is returned beside the upgrades.
  write_at(cache("items_v1.json"), R"([{"id":3,"type":"ability"},{"id":4,"type":"upgrade"}])", kFetchNow - 1h);
  auto items = run(fetch_item_assets(cache("items_v1.json"), *ctx_));
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[0].type, "ability");
  EXPECT_TRUE(server_.requests().empty());
}

// A saved list that does not read whole, however young, is set aside under its own name and the
// list downloaded in its place; while the download fails, what of it still read stands in. The
// player is told once, with the load that set it aside.
TEST_F(AssetFetch, ADamagedListIsKeptAsideAndDownloadedAgain) {
  const std::string a = R"({"id":1,"name":"A"})", b = R"({"id":2,"name":"B"})";
  struct Case {
    const char* name;
    std::string text;
    size_t kept;
  };
  const Case cases[] = {
      {"cut", "[" + a + "," + b + R"(,{"id":3,"na)", 2},
      {"a byte that is not UTF-8", "[" + a + R"(,{"id":2,"name":"B)" + "\xFF" + R"("}])", 2},
      {"a value this version does not know", "[" + a + R"(,{"id":"two","name":"B"}])", 1},
  };
  const auto path = cache("heroes_v2.json");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SysTime now = kFetchNow + std::chrono::seconds(++n);
    ctx_->system_clock_now = [now] { return now; };
    const auto aside =
        root_ / "cache" / fmt::format("heroes_v2.json.invalid-{}", std::chrono::system_clock::to_time_t(now));
    for (const bool answers : {false, true}) {
      new_run();
      write_at(path, c.text, now - 1h);
      std::filesystem::remove(aside);
      server_.script("/v2/heroes", {answers ? ScriptedAnswer{200, kHeroBody} : ScriptedAnswer{503, "busy"}});
      const AssetCatalogLists got = run(load_asset_catalog(*ctx_, AssetListSet{true, false, false}));
      EXPECT_EQ(testkit::read_file(aside), c.text);
      ASSERT_TRUE(got.heroes);
      EXPECT_EQ(got.heroes->size(), answers ? 1u : c.kept);
      // Without an answer what was kept is written back, dated old so that it is asked again.
      EXPECT_EQ(testkit::read_file(path), answers ? std::string(kHeroCache) : serialize_hero_assets(*got.heroes));
      if (!answers) {
        EXPECT_EQ(std::filesystem::last_write_time(path), std::chrono::file_clock::from_sys(std::chrono::sys_seconds{}));
      }
      ASSERT_TRUE(got.damaged.contains(AssetList::Heroes));
      const auto& told = got.damaged.at(AssetList::Heroes);
      EXPECT_EQ(told.replaced, answers);
      EXPECT_NE(told.text.find(aside.filename().string()), std::string::npos) << told.text;
    }
  }
  // Once replaced, the list reads whole: nothing more is said.
  new_run();
  const AssetCatalogLists again = run(load_asset_catalog(*ctx_, AssetListSet{true, false, false}));
  EXPECT_TRUE(again.damaged.empty());
}

// Every item type is kept: a purchase the list lacks is then one of a newer patch.
TEST_F(AssetFetch, DownloadsKeepEveryItemTypeAndLeaveFailuresAlone) {
  server_.script("/v2/items", {{200, R"([{"id":1,"type":"upgrade"},{"id":2,"type":"ability"},{"id":4,"name":"N","type":"upgrade","cost":500}])"}});
  auto items = run(fetch_item_assets(cache("items_v1.json"), *ctx_));
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 3u);
  EXPECT_EQ(testkit::read_file(cache("items_v1.json")),
            R"([{"id":1,"name":"","type":"upgrade","item_slot_type":null,"item_tier":null,"cost":null,"shop_image":null,"shop_image_webp":null,"image":null},{"id":2,"name":"","type":"ability","item_slot_type":null,"item_tier":null,"cost":null,"shop_image":null,"shop_image_webp":null,"image":null},{"id":4,"name":"N","type":"upgrade","item_slot_type":null,"item_tier":null,"cost":500,"shop_image":null,"shop_image_webp":null,"image":null}])");

  // A failed download keeps the stale file and serves it; with no file the failure is the answer.
  const std::string page(2000, 'x');
  server_.script("/v2/ranks", {{404, page}});
  write_at(cache("ranks_v1.json"), R"([{"tier":2,"name":"Old"}])", kFetchNow - 48h);
  auto ranks = run(fetch_rank_assets(cache("ranks_v1.json"), *ctx_));
  ASSERT_TRUE(ranks) << ranks.error();
  ASSERT_EQ(ranks->size(), 1u);
  EXPECT_EQ((*ranks)[0].name, "Old");
  EXPECT_EQ(testkit::read_file(cache("ranks_v1.json")), R"([{"tier":2,"name":"Old"}])");
  std::filesystem::remove(cache("ranks_v1.json"));
  ranks = run(fetch_rank_assets(cache("ranks_v1.json"), *ctx_));
  ASSERT_FALSE(ranks);
  EXPECT_EQ(ranks.error().technical, "HTTP 404 Not Found from " + url("/v2/ranks") + ": " + std::string(180, 'x'));
  server_.script("/v2/heroes", {{200, "{}"}});
  auto heroes = run(fetch_hero_assets(cache("heroes_v2.json"), *ctx_));
  ASSERT_FALSE(heroes);
  EXPECT_TRUE(heroes.error().technical.starts_with("JSON decode failed (" + url("/v2/heroes") +
                                         "): error decoding response body"))
      << heroes.error();
  EXPECT_FALSE(std::filesystem::exists(cache("heroes_v2.json")));

  // A rank without colour is kept with an empty one; a rank without name fails the list.
  new_run();
  server_.script("/v2/ranks", {{200, R"([{"tier":3,"name":"R"}])"}});
  ranks = run(fetch_rank_assets(cache("ranks_v1.json"), *ctx_));
  ASSERT_TRUE(ranks);
  EXPECT_EQ(testkit::read_file(cache("ranks_v1.json")), R"([{"tier":3,"name":"R","color":"","images":{}}])");
}

// Each list stands alone: one that fails costs only itself, and is asked again alone.
TEST_F(AssetCatalog, EachListStandsAloneAndIsAskedAgainAlone) {
  server_.script("/v2/heroes", {{500, "oops"}});
  server_.script("/v2/ranks", {{200, R"([{"tier":1,"name":"One"}])"}});
  server_.script("/v2/items", {{200, R"([{"id":9,"type":"upgrade"}])"}});
  AssetCatalogLists got = run(load_asset_catalog(*ctx_));
  EXPECT_FALSE(got.heroes);
  ASSERT_TRUE(got.ranks);
  EXPECT_EQ(got.ranks->size(), 1u);
  ASSERT_TRUE(got.items);
  EXPECT_EQ(got.items->size(), 1u);
  ASSERT_EQ(got.failures.size(), 1u);
  EXPECT_TRUE(got.failures.at(AssetList::Heroes).technical.starts_with("HTTP 500 Internal Server Error from " + url("/v2/heroes")))
      << got.failures.at(AssetList::Heroes);
  EXPECT_FALSE(std::filesystem::exists(cache("heroes_v2.json")));

  // Asked again in the same run: the kept failure is forgotten and only the hero list goes out.
  server_.script("/v2/heroes", {{200, kHeroBody}});
  server_.clear_log();
  got = run(load_asset_catalog(*ctx_, AssetListSet{.heroes = true}));
  ASSERT_TRUE(got.heroes);
  EXPECT_EQ((*got.heroes)[0].name, "A");
  EXPECT_FALSE(got.ranks);
  EXPECT_FALSE(got.items);
  EXPECT_TRUE(got.failures.empty());
  EXPECT_EQ(server_.requests(), std::vector<std::string>{"/v2/heroes"});
  EXPECT_EQ(testkit::read_file(cache("heroes_v2.json")), kHeroCache);

  // All three fresh: no request at all.
  server_.clear_log();
  got = run(load_asset_catalog(*ctx_));
  EXPECT_TRUE(got.heroes && got.ranks && got.items);
  EXPECT_TRUE(server_.requests().empty());
}

// A young list asked afresh (a match named what it lacks) is downloaded once, even after this
// run's answer of it came; the next ask is the file's again.
TEST_F(AssetCatalog, AYoungListAskedAfreshIsDownloadedOnce) {
  write_at(cache("items_v1.json"), R"([{"id":4,"type":"upgrade"}])", kFetchNow - 1h);
  server_.script("/v2/items", {{200, R"([{"id":4,"type":"upgrade"},{"id":5,"type":"upgrade"}])"}});
  AssetCatalogLists got = run(load_asset_catalog(*ctx_, AssetListSet{.items = true}));
  ASSERT_TRUE(got.items);
  EXPECT_EQ(got.items->size(), 1u);
  EXPECT_TRUE(server_.requests().empty());

  ask_asset_lists_afresh(*ctx_, AssetListSet{.items = true});
  got = run(load_asset_catalog(*ctx_, AssetListSet{.items = true}));
  ASSERT_TRUE(got.items);
  EXPECT_EQ(got.items->size(), 2u);
  EXPECT_EQ(server_.requests().size(), 1u);
  got = run(load_asset_catalog(*ctx_, AssetListSet{.items = true}));
  EXPECT_EQ(got.items->size(), 2u) << "the file written by the download";
  EXPECT_EQ(server_.requests().size(), 1u);
}

// A web page where a list was expected, or a list with nothing to keep, replaces no saved list.
TEST_F(AssetCatalog, NoBadAnswerReplacesASavedList) {
  const char* saved_items = R"([{"id":4,"name":"N","type":"upgrade"}])";
  const char* saved_ranks = R"([{"tier":2,"name":"Old"}])";
  struct Case {
    const char* label;
    testkit::ScriptedAnswer items, ranks;
  } cases[] = {
      {"a sign-in page with 200", {200, "<!DOCTYPE html><html><body>Sign in</body></html>", {{"Content-Type", "text/html"}}},
       {200, "<html></html>", {{"Content-Type", "text/html"}}}},
      {"empty lists", {200, "[]"}, {200, "[]"}},
      {"no upgrade among the items", {200, R"([{"id":5,"type":"ability"}])"}, {500, "oops"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    new_run();
    write_at(cache("items_v1.json"), saved_items, kFetchNow - 30h);
    write_at(cache("ranks_v1.json"), saved_ranks, kFetchNow - 30h);
    server_.script("/v2/items", {c.items});
    server_.script("/v2/ranks", {c.ranks});
    AssetCatalogLists got = run(load_asset_catalog(*ctx_, AssetListSet{.ranks = true, .items = true}));
    ASSERT_TRUE(got.items);
    ASSERT_EQ(got.items->size(), 1u);
    EXPECT_EQ((*got.items)[0].id, 4u);
    ASSERT_TRUE(got.ranks);
    EXPECT_EQ((*got.ranks)[0].name, "Old");
    EXPECT_EQ(testkit::read_file(cache("items_v1.json")), saved_items);
    EXPECT_EQ(testkit::read_file(cache("ranks_v1.json")), saved_ranks);
  }
}

// A list that holds nothing (200 [], or items without an upgrade) is a failure of kind Empty:
// never saved, and asked again in the same run, the download going out again. A saved list that
// holds nothing (an earlier release kept such an answer) is no list however young it is.
TEST_F(AssetCatalog, AnEmptyListIsNoListAndIsAskedAgain) {
  for (const bool warm : {false, true}) {
    SCOPED_TRACE(warm ? "a young empty list saved" : "nothing saved");
    new_run();
    std::filesystem::remove_all(root_ / "cache");
    std::filesystem::create_directories(root_ / "cache");
    if (warm) {
      write_at(cache("heroes_v2.json"), "[]", kFetchNow - 1h);
      write_at(cache("items_v1.json"), "[]", kFetchNow - 1h);
      const AssetCatalogLists saved = load_saved_asset_lists(root_ / "cache");
      EXPECT_FALSE(saved.heroes || saved.items);
    }
    server_.script("/v2/heroes", {{200, "[]"}, {200, kHeroBody}});
    server_.script("/v2/items", {{200, R"([{"id":5,"type":"ability"}])"}, {200, R"([{"id":9,"type":"upgrade"}])"}});
    server_.clear_log();
    AssetCatalogLists got = run(load_asset_catalog(*ctx_, AssetListSet{.heroes = true, .items = true}));
    EXPECT_FALSE(got.heroes || got.items);
    for (AssetList l : {AssetList::Heroes, AssetList::Items}) {
      ASSERT_TRUE(got.failures.contains(l));
      EXPECT_EQ(got.failures.at(l).kind, FailureKind::Empty);
    }
    EXPECT_EQ(testkit::read_file(cache("heroes_v2.json")), warm ? "[]" : "") << "nothing saved";
    EXPECT_EQ(testkit::read_file(cache("items_v1.json")), warm ? "[]" : "");
    EXPECT_EQ(server_.requests().size(), 2u);

    got = run(load_asset_catalog(*ctx_, AssetListSet{.heroes = true, .items = true}));
    EXPECT_EQ(server_.requests().size(), 4u) << "asked again, not read from this run's answer";
    ASSERT_TRUE(got.heroes && got.items);
    EXPECT_EQ((*got.heroes)[0].name, "A");
    EXPECT_EQ((*got.items)[0].id, 9u);
    EXPECT_EQ(testkit::read_file(cache("heroes_v2.json")), kHeroCache);
  }
}

TEST_F(AssetCatalog, UnreachableServiceFailsEachListWithItsOwnText) {
  const std::string dead = "http://127.0.0.1:" + std::to_string(testkit::LoopbackServer::closed_port());
  auto client = http::HttpClient::build();
  ASSERT_TRUE(client);
  ApiContext offline(root_ / "cache", std::move(*client), pool_, ApiEndpoints{dead, dead, "localhost", "", dead});
  std::vector<std::chrono::milliseconds> waits;
  std::mutex m;
  offline.sleep = [&](std::chrono::milliseconds d) -> asio::awaitable<void> {
    std::lock_guard lock(m);
    waits.push_back(d);
    co_return;
  };
  offline.random_unit = [] { return 0.5; };
  AssetCatalogLists got = run(load_asset_catalog(offline));
  EXPECT_FALSE(got.heroes || got.ranks || got.items);
  ASSERT_EQ(got.failures.size(), 3u);
  for (const auto& [list, path] : {std::pair{AssetList::Heroes, "/v2/heroes"}, std::pair{AssetList::Ranks, "/v2/ranks"},
                                   std::pair{AssetList::Items, "/v2/items"}})
    EXPECT_EQ(got.failures.at(list).technical,
              "HTTP request failed (" + dead + path + "): error sending request for url (" + dead + path + ")");
  EXPECT_EQ(waits.size(), 6u);  // two waits, 500 ms then 1 s, for each of the three lists
  EXPECT_EQ(std::count(waits.begin(), waits.end(), 500ms), 3);
  EXPECT_EQ(std::count(waits.begin(), waits.end(), 1000ms), 3);
  // The saved lists of an earlier run are read without a request.
  write_at(cache("heroes_v2.json"), kHeroCache, kFetchNow - 300h);
  const AssetCatalogLists saved = load_saved_asset_lists(root_ / "cache");
  ASSERT_TRUE(saved.heroes);
  EXPECT_EQ(saved.heroes->size(), 1u);
  EXPECT_FALSE(saved.ranks);
  EXPECT_TRUE(saved.failures.empty());
}

TEST_F(AssetCatalog, BuiltinRanksAreTheGamesTiers) {
  // The game's tier names (its rank list over its own localisation), tier 0 first.
  const std::array<const char*, 12> names{"Obscurus", "Initiate", "Seeker",  "Alchemist", "Arcanist",  "Ritualist",
                                          "Emissary", "Archon",   "Oracle",  "Phantom",   "Ascendant", "Eternus"};
  auto a = builtin_rank_assets();
  auto b = builtin_rank_assets();
  ASSERT_EQ(a.size(), 12u);
  a[3].name = "changed";
  EXPECT_EQ(b[3].color, "#5C6DAB");
  EXPECT_EQ(b[0].color, "#333333");
  EXPECT_EQ(b[11].color, "#5CE9A9");
  for (uint32_t t = 0; t < 12; ++t) {
    EXPECT_EQ(b[t].name, names[t]);
    EXPECT_EQ(b[t].tier, t);
    EXPECT_TRUE(b[t].images.empty());
    EXPECT_EQ(b[t].color.size(), 7u);
  }
}

TEST_F(BuildsCatalogFetch, EachListFailsOnItsOwn) {
  server_.script("/v2/items", {{200, R"([{"id":5,"name":"I","type":"ability"}])"}});
  server_.script("/v2/heroes", {{200, R"([{"id":1,"name":"H","disabled":true},{"id":2}])"}});
  server_.script("/v2/build-tags", {{404, "no tags"}});
  auto got = run(fetch_builds_catalog_assets(*ctx_));
  ASSERT_TRUE(got.items);
  EXPECT_EQ(got.items->size(), 1u);
  ASSERT_TRUE(got.heroes);
  EXPECT_EQ(got.heroes->size(), 2u);
  EXPECT_EQ((*got.heroes)[1].name, "");
  ASSERT_FALSE(got.build_tags);
  EXPECT_EQ(got.build_tags.error().technical, "HTTP 404 Not Found from " + url("/v2/build-tags") + ": no tags");

  // A hero without id fails the hero list; two failing lists both run their attempts.
  new_run();
  server_.script("/v2/heroes", {{200, R"([{"name":"H"}])"}});
  server_.script("/v2/items", {{503, "busy", {{"Retry-After", "0"}}}});
  server_.script("/v2/build-tags", {{200, R"([{"id":3,"label":"L","extra":1}])"}});
  server_.clear_log();
  got = run(fetch_builds_catalog_assets(*ctx_));
  ASSERT_FALSE(got.heroes);
  EXPECT_TRUE(got.heroes.error().technical.starts_with("JSON decode failed (" + url("/v2/heroes") +
                                             "): error decoding response body"));
  ASSERT_FALSE(got.items);
  EXPECT_TRUE(got.items.error().technical.starts_with("HTTP 503 Service Unavailable from " + url("/v2/items")));
  ASSERT_TRUE(got.build_tags);
  EXPECT_EQ((*got.build_tags)[0].label, "L");
  size_t item_requests = 0;
  for (const auto& r : server_.requests()) item_requests += r == "/v2/items";
  EXPECT_EQ(item_requests, 3u);
}

// One start asks each list once: the builds catalog reads the asset catalog's answers, a
// failure included, and asks only the list the asset catalog does not use.
TEST_F(BuildsCatalogFetch, SharesTheAssetCatalogsAnswers) {
  server_.script("/v2/heroes", {{200, kHeroBody}});
  server_.script("/v2/ranks", {{200, R"([{"tier":1,"name":"One"}])"}});
  server_.script("/v2/items", {{503, "busy", {{"Retry-After", "0"}}}});
  server_.script("/v2/build-tags", {{200, "[]"}});
  ASSERT_TRUE(run(load_asset_catalog(*ctx_)).heroes);
  auto got = run(fetch_builds_catalog_assets(*ctx_));
  ASSERT_TRUE(got.heroes) << got.heroes.error();
  EXPECT_EQ((*got.heroes)[0].name, "A");
  ASSERT_FALSE(got.items);
  EXPECT_TRUE(got.items.error().technical.starts_with("HTTP 503 Service Unavailable from " + url("/v2/items")));
  auto asked = [&] {
    std::map<std::string, size_t> n;
    for (const auto& r : server_.requests()) ++n[r];
    return n;
  };
  EXPECT_EQ(asked(), (std::map<std::string, size_t>{{"/v2/build-tags", 1}, {"/v2/heroes", 1}, {"/v2/items", 3},
                                                  {"/v2/ranks", 1}}));
  // The kept bodies may be dropped; the failure still stands for the rest of the run.
  release_asset_list_bodies(*ctx_);
  server_.clear_log();
  got = run(fetch_builds_catalog_assets(*ctx_));
  EXPECT_FALSE(got.items);
  EXPECT_EQ(asked(), (std::map<std::string, size_t>{{"/v2/build-tags", 1}, {"/v2/heroes", 1}}));
}

}  // namespace
}  // namespace vv::apitest
