// The whole service against the stand-in of the community services when their answers are not
// what the game always has: lists that hold nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src/backend/re_asks.h"
#include "src/core/player_message.h"
#include "tests/backend/whole_service.h"
#include "tests/support/fake_api/fake_community_api.h"
#include "tests/support/files.h"
#include "tests/support/loopback_http/loopback_server.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

std::vector<std::pair<const char*, std::string>> fake_bases(const testkit::FakeCommunityApi& api) {
  const std::string dead = "http://127.0.0.1:" + std::to_string(testkit::LoopbackServer::closed_port());
  return {{"VELTRANE_QA_API_BASE", api.base()},
          {"VELTRANE_QA_ASSETS_API_BASE", api.base()},
          {"VELTRANE_QA_ASSET_BASE", api.base()},
          {"VELTRANE_QA_STEAM_COMMUNITY_BASE", dead}};
}

// The assets service answers 200 [] for its hero and item lists (as one mid-deploy does), on a
// fresh install and on one where an earlier release kept such answers as its lists: nothing is
// saved as the cache, the program's own hero names stand in, the window is told why once, and
// the lists are asked again by themselves until they come.
TEST(ServiceAnswers, EmptyHeroAndItemListsAreNoListsAndAreAskedAgain) {
  for (const bool warm : {false, true}) {
    SCOPED_TRACE(warm ? "empty lists saved by an earlier release" : "fresh install");
    testkit::FakeCommunityApi api(testkit::demo_world(5, 4));
    api.change([](testkit::FakeWorld& w) { w.empty_routes = {"/v2/heroes", "/v2/items"}; });
    const auto seed = [&](const fs::path& data) {
      if (!warm) return;
      testkit::write_file(data / "cache" / "heroes_v2.json", "[]");
      testkit::write_file(data / "cache" / "items_v1.json", "[]");
    };
    test::WholeService service({}, fake_bases(api), BackendAccount{5, "P"}, seed);
    const fs::path cache = service.data.path() / "cache";

    std::vector<std::vector<HeroAsset>> heroes_told;
    std::vector<std::string> errors;
    service.until([&] { return !errors.empty() && api.count("GET /v2/heroes") >= 3 && api.count("GET /v2/items") >= 3; },
                  [&](BackendEvent& e) {
                    if (auto* c = e.get_if<backend_events::AssetCatalog>()) heroes_told.push_back(c->heroes);
                    if (auto* b = e.get_if<backend_events::BackendError>()) errors.push_back(b->message);
                  });
    EXPECT_GE(api.count("GET /v2/heroes"), 3u) << "asked again by itself";
    ASSERT_FALSE(heroes_told.empty());
    for (const auto& heroes : heroes_told) EXPECT_EQ(heroes, builtin_hero_assets()) << "the program's own names";
    ASSERT_EQ(errors.size(), 1u) << "said once";
    EXPECT_EQ(split_player_message(errors[0]).sentence,
              "Hero and item names and pictures can't be loaded: the assets service sent an empty list. The "
              "program's own hero names stand in until the lists arrive; they are asked again by themselves.");
    EXPECT_EQ(testkit::read_file(cache / "heroes_v2.json"), warm ? "[]" : "") << "nothing saved";
    EXPECT_EQ(testkit::read_file(cache / "items_v1.json"), warm ? "[]" : "");

    // The service mends: the lists come by themselves and are saved.
    api.change([](testkit::FakeWorld& w) { w.empty_routes.clear(); });
    // Each list says it loaded (together, or one after the other when their asks drifted apart).
    std::vector<std::string> notices;
    bool heroes_loaded = false, items_loaded = false;
    size_t listed_heroes = 0, listed_items = 0;
    service.events_until([&](BackendEvent& e) {
      if (auto* c = e.get_if<backend_events::AssetCatalog>()) {
        if (c->heroes != builtin_hero_assets()) listed_heroes = c->heroes.size();
        listed_items = c->items.size();
      }
      if (auto* n = e.get_if<backend_events::SyncNotice>()) {
        notices.push_back(n->text);
        heroes_loaded = heroes_loaded || n->text.starts_with("Hero names") || n->text.starts_with("Hero and item");
        items_loaded = items_loaded || n->text.starts_with("Item names") || n->text.starts_with("Hero and item");
      }
      return heroes_loaded && items_loaded;
    });
    EXPECT_TRUE(heroes_loaded && items_loaded) << testing::PrintToString(notices);
    EXPECT_GT(listed_heroes, 0u);
    EXPECT_GT(listed_items, 0u);
    service.stop();
    EXPECT_GT(testkit::read_file(cache / "heroes_v2.json").size(), 2u);
    EXPECT_GT(testkit::read_file(cache / "items_v1.json").size(), 2u);
  }
}

}  // namespace
}  // namespace vv
