// The whole service against the stand-in of the community services when their answers are not
// what the game always has: lists that hold nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "src/api/api_request.h"
#include "src/api/player_fetch.h"
#include "src/backend/re_asks.h"
#include "src/backend/service_waits.h"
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

// A warm install whose history and profile routes answer later than their head limit (90 s
// against 1 min, scaled down to 3.5 s against 2 s; the other routes answer at once): the first
// asks give up and say the service is slow (not the player's line), the window hears when they
// are asked again and how long that ask waits, and the next ask, waiting longer, brings the
// profile whole. The saved rows stand meanwhile.
TEST(ServiceAnswers, ARouteSlowerThanItsLimitOnAWarmInstallIsSaidAndAskedAgainLonger) {
  testkit::FakeWorld world = testkit::demo_world(5, 6);
  std::vector<MatchHistoryEntry> saved;
  for (const testkit::FakeMatch& m : world.matches) {
    MatchHistoryEntry e;
    e.account_id = 5, e.match_id = m.match_id, e.hero_id = m.players[0].hero_id, e.start_time = m.start_time;
    saved.push_back(e);
  }
  testkit::FakeCommunityApi api(std::move(world));
  api.change([](testkit::FakeWorld& w) {
    for (const char* route : {"/v1/players/5/match-history", "/v1/players/steam", "/v1/players/mmr", "/v1/players/hero-stats"})
      w.late_routes[route] = std::chrono::milliseconds(3500);
  });
  const auto seed = [&](const fs::path& data) {
    testkit::write_file(history_cache_path(data / "cache", 5), serialize_match_history_entry(saved));
    // The plain form reached Steam this hour: the stored form is asked.
    testkit::write_file(history_steam_ask_path(data / "cache", 5), std::to_string(std::time(nullptr)));
  };
  const auto short_limits = [](BackendServices& svc) {
    svc.build_http_client = [] {
      http::ClientOptions options = service_client_options();
      options.head_timeout = std::chrono::seconds(2);
      return http::HttpClient::build(options);
    };
  };
  test::WholeService service({}, fake_bases(api), BackendAccount{5, "P"}, seed, short_limits);

  std::vector<LocalProfileSummary> profiles;
  std::vector<backend_events::ServiceWaits> waits;
  service.events_until([&](BackendEvent& e) {
    if (auto* w = e.get_if<backend_events::ServiceWaits>()) waits.push_back(*w);
    if (auto* p = e.get_if<backend_events::PlayerProfiles>()) {
      profiles.push_back(p->profile);
      return !p->profile.loading && !p->profile.error;
    }
    return false;
  });
  service.stop();
  ASSERT_GE(profiles.size(), 2u);
  const LocalProfileSummary& first = profiles.front();
  ASSERT_TRUE(first.error && first.failure);
  EXPECT_EQ(first.failure->kind, FailureKind::TimedOut);
  EXPECT_GT(first.failure->gave_up_after.count(), 0) << "the request went out and its answer never began";
  const std::string said(split_player_message(*first.error).sentence);
  EXPECT_NE(said.find("the community API is slow"), std::string::npos) << said;
  EXPECT_EQ(said.find("internet connection"), std::string::npos) << said;
  EXPECT_EQ(first.all_matches.size(), saved.size()) << "the saved rows stand";
  const auto told = std::find_if(waits.begin(), waits.end(), [](const backend_events::ServiceWaits& w) {
    return w.profile_asked_again_at.has_value();
  });
  ASSERT_NE(told, waits.end()) << "the window hears when the profile is asked again";
  EXPECT_GT(told->profile_next_limit_s, 2u) << "and that the next ask waits longer";
  const LocalProfileSummary& last = profiles.back();
  EXPECT_EQ(last.persona_name, "You (fake)");
  EXPECT_EQ(last.rank_tier, 7u);
  EXPECT_FALSE(last.all_matches.empty());
}

// What a slow ask is for, from its address and the player's account; and which asks the window
// hears of: those out for 3 s or more, one per subject and service (the earliest start, the
// longest limit), in Unix seconds.
TEST(ServiceAnswers, SlowAsksAreToldByWhatTheyAreFor) {
  const ApiEndpoints ends{"https://api.example", "https://steam.example", "valve.net", "https://bucket.example",
                          "https://assets.example"};
  struct Case {
    const char* url;
    WaitSubject subject;
    WaitService service;
  } cases[] = {
      {"https://api.example/v1/players/5/match-history", WaitSubject::History, WaitService::CommunityApi},
      {"https://api.example/v1/players/5/match-history?only_stored_history=true", WaitSubject::History,
       WaitService::CommunityApi},
      {"https://api.example/v1/players/7/match-history?only_stored_history=true", WaitSubject::Players,
       WaitService::CommunityApi},
      {"https://api.example/v1/players/steam?account_ids=5", WaitSubject::Profile, WaitService::CommunityApi},
      {"https://api.example/v1/players/mmr?account_ids=5", WaitSubject::Profile, WaitService::CommunityApi},
      {"https://api.example/v1/players/steam?account_ids=5,7", WaitSubject::PlayerNames, WaitService::CommunityApi},
      {"https://api.example/v1/players/hero-stats?account_ids=5,7", WaitSubject::Players, WaitService::CommunityApi},
      {"https://api.example/v1/matches/9/metadata", WaitSubject::Match, WaitService::CommunityApi},
      {"https://api.example/v1/matches/metadata?match_ids=9&include_player_items=true", WaitSubject::Rosters,
       WaitService::CommunityApi},
      {"https://api.example/v1/matches/metadata?match_ids=9&include_info=true", WaitSubject::Players,
       WaitService::CommunityApi},
      {"https://assets.example/v2/heroes", WaitSubject::Lists, WaitService::AssetsService},
      {"https://steam.example/profiles/76561197960265733/?xml=1", WaitSubject::Players, WaitService::SteamCommunity},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wait_subject(c.url, 5), c.subject) << c.url;
    EXPECT_EQ(wait_service(ends, c.url), c.service) << c.url;
  }
  // One stand-in serving every service on one host: the paths tell them apart.
  const ApiEndpoints one{"http://127.0.0.1:9", "http://127.0.0.1:9", "valve.net", "http://127.0.0.1:9", "http://127.0.0.1:9"};
  EXPECT_EQ(wait_service(one, "http://127.0.0.1:9/v1/players/steam?account_ids=5"), WaitService::CommunityApi);
  EXPECT_EQ(wait_service(one, "http://127.0.0.1:9/v2/items"), WaitService::AssetsService);
  EXPECT_EQ(wait_service(one, "http://127.0.0.1:9/profiles/1/?xml=1"), WaitService::SteamCommunity);

  const auto t = std::chrono::steady_clock::time_point{} + std::chrono::hours(5);
  using std::chrono::seconds;
  const std::vector<AskUnderWay> asks{
      {"https://api.example/v1/players/5/match-history", t - seconds(12), std::chrono::minutes(10)},
      {"https://api.example/v1/players/steam?account_ids=5", t - seconds(8), std::chrono::minutes(2)},
      {"https://api.example/v1/players/mmr?account_ids=5", t - seconds(20), std::chrono::minutes(1)},
      {"https://api.example/v1/players/hero-stats?account_ids=5", t - seconds(2), std::chrono::minutes(4)},
      {"https://assets.example/v2/items", t - seconds(3), std::chrono::milliseconds(61500)},
  };
  EXPECT_EQ(slow_asks(asks, ends, 5, t, 1'000'000),
            (std::vector<ServiceWait>{{WaitSubject::History, WaitService::CommunityApi, 999'988, 600},
                                      {WaitSubject::Profile, WaitService::CommunityApi, 999'980, 120},
                                      {WaitSubject::Lists, WaitService::AssetsService, 999'997, 62}}))
      << "the hero statistics out for 2 s are not told yet";
}

}  // namespace
}  // namespace vv
