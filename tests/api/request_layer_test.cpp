#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/api/api_cooldown.h"
#include "src/api/api_errors.h"
#include "src/api/api_request.h"
#include "src/api/asset_catalog.h"
#include "src/api/history_rows.h"
#include "src/api/player_fetch.h"
#include "src/runtime/async_tools.h"
#include "src/core/player_message.h"
#include "src/core/text.h"
#include "src/records/profile_records.h"
#include "tests/support/api_test_support.h"
#include "tests/support/loopback_http/fault_peer.h"
#include "tests/support/service_failures.h"

namespace vv::apitest {
namespace {

using std::chrono::milliseconds;
using testkit::ScriptedAnswer;
using Rows = std::vector<PlayerRankInfo>;

class RequestLayer : public ApiFixture {};

struct ScriptCase {
  const char* name;
  std::vector<ScriptedAnswer> answers;
  std::string expect;  // "{url}" stands for the request's address; "OK:n" for n decoded rows
  size_t requests;
  std::vector<milliseconds> waits;
  FailureKind kind = FailureKind::Status;
  std::optional<std::chrono::seconds> wait = std::nullopt;  // the one the failure names
};

std::string fill_url(std::string text, const std::string& url) {
  for (size_t at; (at = text.find("{url}")) != std::string::npos;) text.replace(at, 5, url);
  return text;
}

TEST_F(RequestLayer, AnswerScripts) {
  const std::string row = R"([{"account_id":5,"rank":7,"subrank":3}])";
  std::string long_body;  // 500 characters, the first 200 of them two bytes long
  for (int i = 0; i < 200; ++i) long_body += "\xC3\xA9";
  long_body += std::string(300, 'a');
  std::string first_180;
  for (int i = 0; i < 180; ++i) first_180 += "\xC3\xA9";
  const std::vector<ScriptCase> cases = {
      {"empty array", {{200, "[]"}}, "OK:0", 1, {}},
      {"array then newline", {{200, row + "\n"}}, "OK:1", 1, {}},
      {"trailing text", {{200, "[]x"}},
       "JSON decode failed ({url}): malformed response body: trailing characters at line 1 column 3", 1, {},
       FailureKind::Malformed},
      {"sign-in page with 200", {{200, "\n <!DOCTYPE html>\n<title>Sign in</title>", {{"Content-Type", "text/html"}}}},
       "Web page instead of data ({url}): HTTP 200 OK, text/html: <!DOCTYPE html> <title>Sign in</title>", 1, {},
       FailureKind::SignIn},
      {"web page of another status", {{403, "<html>portal</html>"}},
       "Web page instead of data ({url}): HTTP 403 Forbidden, application/json: <html>portal</html>", 1, {},
       FailureKind::SignIn},
      {"object for a list", {{200, "{}"}},
       "JSON decode failed ({url}): error decoding response body: invalid type: map, expected a sequence at line 1 "
       "column 1",
       1, {}, FailureKind::Unreadable},
      {"three 503", {{503, "busy"}}, "HTTP 503 Service Unavailable from {url}: busy", 3,
       {milliseconds(500), milliseconds(1000)}},
      {"500 once", {{500, "oops"}, {200, row}}, "OK:1", 2, {milliseconds(500)}},
      {"502 then 504", {{502, "a"}, {504, "b"}, {200, "[]"}}, "OK:0", 3, {milliseconds(500), milliseconds(1000)}},
      {"retry-after +2 and 5", {{503, "a", {{"Retry-After", "+2"}}}, {503, "b", {{"Retry-After", "5"}}}, {200, row}},
       "OK:1", 3, {milliseconds(2000), milliseconds(5000)}},
      {"retry-after 0 and a date",
       {{503, "a", {{"Retry-After", "0"}}}, {503, "b", {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}}, {200, "[]"}},
       "OK:0", 3, {milliseconds(1000)}},
      {"404 empty", {{404, ""}}, "HTTP 404 Not Found from {url}: ", 1, {}},
      {"unknown status", {{599, "odd"}}, "HTTP 599 <unknown status code> from {url}: odd", 1, {}},
      {"cut after 180 characters", {{500, long_body}}, "HTTP 500 Internal Server Error from {url}: " + first_180, 3,
       {milliseconds(500), milliseconds(1000)}},
      {"invalid utf-8", {{400, "a\xFF" "b"}}, "HTTP 400 Bad Request from {url}: a\xEF\xBF\xBD" "b", 1, {}},
      // Last: a 429 holds the limit of these paths (without Retry-After, for 300 s).
      {"429 not repeated", {{429, "slow down"}}, "HTTP 429 Too Many Requests from {url}: slow down (wait: 300 s)", 1, {},
       FailureKind::Status, std::chrono::seconds(300)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = std::string("/v1/case/") + std::to_string(&c - cases.data());
    server_.script(path, c.answers);
    server_.clear_log();
    waits_.clear();
    const std::string url = server_.base() + path;
    ServiceResult<Rows> got = run(get_json<Rows>(*ctx_, url));
    if (c.expect.starts_with("OK:")) {
      ASSERT_TRUE(got) << got.error().technical;
      EXPECT_EQ(got->size(), std::stoul(c.expect.substr(3)));
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().technical, fill_url(c.expect, url));
      EXPECT_EQ(got.error().kind, c.kind);
      EXPECT_EQ(got.error().wait, c.wait);
      // One line the player's words are put before.
      const std::string words = player_error_text("this list", got.error());
      EXPECT_EQ(split_player_message(words).detail, trim_white_space(got.error().technical));
    }
    EXPECT_EQ(server_.requests().size(), c.requests);
    EXPECT_EQ(waits(), c.waits);
  }
}

// A 503 that asks for more than a moment is not asked again before its time, by this request
// nor the next of the route; the failure names the wait, and one that was never sent says so.
TEST_F(RequestLayer, AWaitA503NamesIsKept) {
  auto now = std::chrono::steady_clock::now();
  ctx_->cooldown.now = [&] { return now; };
  const std::string row = R"([{"account_id":5,"rank":7,"subrank":3}])";
  server_.script("/v1/players/mmr", {{503, R"({"status":503,"error":"overloaded"})", {{"Retry-After", "30"}}}, {200, row}});
  const std::string url = server_.base() + "/v1/players/mmr?account_ids=5";
  ServiceResult<Rows> got = run(get_json<Rows>(*ctx_, url));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().status, 503);
  EXPECT_EQ(got.error().wait, std::chrono::seconds(30));
  EXPECT_EQ(got.error().said, "overloaded");
  EXPECT_TRUE(got.error().request_sent);
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_TRUE(waits().empty());
  EXPECT_EQ(split_player_message(player_error_text("your rank", got.error())).sentence,
            "Your rank can't be loaded now: the community API is busy and asked us to wait. Try again in 30 s.");

  now += std::chrono::seconds(12);
  got = run(get_json<Rows>(*ctx_, url));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().status, 503);
  EXPECT_EQ(got.error().wait, std::chrono::seconds(18));
  EXPECT_FALSE(got.error().request_sent);
  EXPECT_EQ(server_.requests().size(), 1u);

  now += std::chrono::seconds(19);
  got = run(get_json<Rows>(*ctx_, url));
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(server_.requests().size(), 2u);
}

// A network that wants a sign-in sends the request to its own page: a redirect to another host
// reads as that, not as a service that could not be reached.
TEST_F(RequestLayer, ARedirectToAnotherHostIsASignInPage) {
  server_.script("/v1/players/mmr", {{302, "", {{"Location", "http://portal.localhost:9/login?next=api"}}}});
  ServiceResult<Rows> got = run(get_json<Rows>(*ctx_, server_.base() + "/v1/players/mmr?account_ids=5"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, FailureKind::SignIn) << got.error();
  EXPECT_EQ(split_player_message(player_error_text("your rank", got.error())).sentence,
            "Your rank can't be read: a web page came back instead of data \u2014 your network may ask you to sign "
            "in. Sign in with your web browser, then try again.");
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(RequestLayer, RefusedConnectionsAreRetriedTwice) {
  const std::string url = "http://127.0.0.1:" + std::to_string(testkit::LoopbackServer::closed_port()) + "/v1/x";
  ServiceResult<Rows> got = run(get_json<Rows>(*ctx_, url));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().technical, "HTTP request failed (" + url + "): error sending request for url (" + url + ")");
  EXPECT_EQ(got.error().kind, FailureKind::Unreachable);
  EXPECT_FALSE(got.error().request_sent);
  EXPECT_EQ(waits(), (std::vector<milliseconds>{milliseconds(500), milliseconds(1000)}));
}

// Each network fault: how many times the route is asked, what it waits in between, and the
// words the player reads. A host that hangs (the whole limit) or stalls (the stall limit) is
// asked once; a cut answer is asked again; a route that spends a quota is never asked twice
// once it was sent.
TEST_F(RequestLayer, NetworkFaultsAskAsTheyShouldAndSayWhatHappened) {
  use_client(http::ClientOptions{.total_timeout = milliseconds(600),
                                 .connect_timeout = std::chrono::seconds(2),
                                 .stall_timeout = milliseconds(300)});
  const std::vector<milliseconds> backoff{milliseconds(500), milliseconds(1000)};
  const std::string unreachable = "the community API could not be reached. Check your internet connection";
  const std::string cut = "the connection to the community API broke off before the answer was complete. Check your "
                          "internet connection, then try again.";
  const std::string timed_out = "the community API did not answer in time. Check your internet connection, then try "
                                "again.";
  struct Case {
    const char* name;
    testkit::Fault fault;
    const char* path;
    const char* scheme;
    int connections;
    std::vector<milliseconds> waits;
    std::string technical;  // how the text goes on after "HTTP request failed ({url}): "
    std::string sentence;   // after "Your match history can't be "
  };
  const Case cases[] = {
      {"accepts, never answers", testkit::Fault::Silent, "/v1/x", "http", 1, {}, "operation timed out for url",
       "loaded: " + timed_out},
      {"stalls after the head", testkit::Fault::HeadThenStall, "/v1/x", "http", 1, {}, "operation timed out for url",
       "loaded: " + timed_out},
      {"cut body", testkit::Fault::CutBody, "/v1/x", "http", 3, backoff,
       "connection cut before the answer was complete for url", "loaded: " + cut},
      {"closed without an answer", testkit::Fault::CloseWithoutAnswer, "/v1/x", "http", 3, backoff,
       "connection cut before the answer was complete for url", "loaded: " + cut},
      {"no TLS", testkit::Fault::NotTls, "/v1/x", "https", 1, {}, "TLS handshake failed for url",
       "loaded: no secure connection to the community API could be made \u2014 the network may ask you to sign in. "
       "Sign in with your web browser, then try again."},
      {"own history cut", testkit::Fault::CutBody, "/v1/players/5/match-history", "http", 1, {},
       "connection cut before the answer was complete for url", "loaded: " + cut},
      {"one match's metadata cut", testkit::Fault::CloseWithoutAnswer, "/v1/matches/9/metadata", "http", 1, {},
       "connection cut before the answer was complete for url", "loaded: " + cut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::FaultPeer peer(c.fault);
    waits_.clear();
    const std::string url = peer.base(c.scheme) + c.path;
    ServiceResult<Rows> got = run(get_json<Rows>(*ctx_, url));
    ASSERT_FALSE(got);
    EXPECT_EQ(peer.connections(), c.connections);
    EXPECT_EQ(waits(), c.waits);
    const std::string lead = "HTTP request failed (" + url + "): " + c.technical + " (" + url + "): ";
    EXPECT_TRUE(got.error().technical.starts_with(lead)) << got.error().technical;
    const std::string text = player_error_text("your match history", got.error());
    const PlayerMessage words = split_player_message(text);
    EXPECT_EQ(words.sentence, "Your match history can't be " + c.sentence);
    EXPECT_EQ(words.detail, got.error().technical);
  }

  // A busy service is heard: an answer that begins after more than the stall limit, and a quota
  // route's answer that begins after the whole limit (it would be spent for nothing).
  const std::string row = R"([{"account_id":5,"rank":7,"subrank":3}])";
  server_.script("/v1/busy", {{200, row, {}, milliseconds(450)}});
  server_.script("/v1/players/5/match-history", {{200, row, {}, milliseconds(900)}});
  for (const char* path : {"/v1/busy", "/v1/players/5/match-history"}) {
    ServiceResult<Rows> late = run(get_json<Rows>(*ctx_, server_.base() + path));
    ASSERT_TRUE(late) << path << ": " << late.error().technical;
    EXPECT_EQ(late->size(), 1u);
  }

  // A refused connection never reached the API: the own history is asked again.
  waits_.clear();
  const std::string refused =
      "http://127.0.0.1:" + std::to_string(testkit::LoopbackServer::closed_port()) + "/v1/players/5/match-history";
  ServiceResult<Rows> down = run(get_json<Rows>(*ctx_, refused));
  ASSERT_FALSE(down);
  EXPECT_EQ(waits(), backoff);
  const std::string text = player_error_text("your match history", down.error());
  const PlayerMessage words = split_player_message(text);
  EXPECT_TRUE(words.sentence.ends_with(unreachable + ", then try again.")) << words.sentence;
}

// The service's own client has no whole limit: an answer is waited for while its bytes come.
// Its limits scaled a hundred times down: a body that trickles for longer than the 30 s whole
// limit the client had (1 s here) and an answer that begins after 45 s (450 ms) both arrive; a
// head that never comes and a body that stops end as time-outs, each at its own limit.
TEST_F(RequestLayer, AnAnswerThatKeepsComingIsNeverThrownAway) {
  http::ClientOptions options = service_client_options();
  options.head_timeout /= 100;
  options.stall_timeout /= 100;
  use_client(options);
  ASSERT_EQ(options.total_timeout, http::kNoTimeLimit);

  testkit::FaultPeer trickle(testkit::Fault::Trickle, 20, milliseconds(50));
  ServiceResult<std::string> got = run(get_body_with_retries(*ctx_, trickle.base() + "/v1/players/steam?account_ids=5"));
  ASSERT_TRUE(got) << got.error().technical;
  EXPECT_EQ(*got, std::string(20, 'x'));

  server_.script("/v1/late", {{200, "[]", {}, milliseconds(450)}});
  got = run(get_body_with_retries(*ctx_, server_.base() + "/v1/late"));
  ASSERT_TRUE(got) << got.error().technical;

  struct Case {
    testkit::Fault fault;
    http::TimeLimit limit;
  };
  for (const Case c : {Case{testkit::Fault::Silent, http::TimeLimit::Head},
                       Case{testkit::Fault::HeadThenStall, http::TimeLimit::Stall}}) {
    testkit::FaultPeer peer(c.fault);
    http::Request request;
    request.url = peer.base() + "/v1/x";
    http::TransferResult r = run(transfer_on_pool(*ctx_, request, ctx_->client.policy()));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, http::ErrorKind::TimedOut);
    EXPECT_EQ(r.error().limit, c.limit);
    got = run(get_body_with_retries(*ctx_, request.url));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, FailureKind::TimedOut);
    EXPECT_EQ(peer.connections(), 2) << "a time-out is not asked again";
  }
}

// A service slower than the head limit on every route (60 s then 90 s, scaled to 2 s and 3.5 s
// here): each route's first ask is given up at the limit, and the next one waits twice as long
// as that ask did, so the profile, the three lists and the roster page all arrive; a route not
// asked yet on that host starts from the host's pace. The words say what was given up and for
// how long the next ask waits.
TEST_F(RequestLayer, AServiceSlowerThanTheHeadLimitIsHeardAtTheNextAsk) {
  http::ClientOptions options = service_client_options();
  options.head_timeout = std::chrono::seconds(2);
  use_client(options);
  const milliseconds late(3500);
  const auto slow = [&](std::string body) { return std::vector<ScriptedAnswer>{{200, std::move(body), {}, late}}; };
  server_.script("/v1/players/steam", slow(R"([{"account_id":5,"personaname":"Tester"}])"));
  server_.script("/v1/players/mmr", slow("[]"));
  server_.script("/v1/players/hero-stats", slow("[]"));
  server_.script("/v1/players/5/match-history", slow(R"([{"account_id":5,"hero_id":1,"match_id":9,"start_time":9}])"));
  server_.script("/v2/heroes", slow(R"([{"id":1,"name":"A"}])"));
  server_.script("/v2/ranks", slow(R"([{"tier":1,"name":"Initiate"}])"));
  server_.script("/v2/items", slow(R"([{"id":7,"name":"U","type":"upgrade"}])"));
  server_.script("/v1/matches/metadata",
                 slow(R"([{"match_id":9,"players":[{"account_id":5,"hero_id":1,"player_slot":1,"team":0,"items":[]}]}])"));
  const ItemCatalog items{{7, ItemAsset{.id = 7, .name = "U", .type = "upgrade"}}};
  testkit::write_file(steam_names_cache_path(ctx_->cache_dir), R"({"5":"Tester"})");  // the row's names are known

  struct Round {
    LocalProfileSummary profile;
    AssetCatalogLists lists;
    HistoryRowsAnswer rows;
    HistoryRowsProgress last;
  };
  const auto round = [&] {
    Round r;
    auto [profile, lists, rows] = run(run_together(
        fetch_player_profiles(*ctx_, nullptr, nullptr, 5, "", true), load_asset_catalog(*ctx_),
        build_history_rows({9}, 5, *ctx_, items, [&](const HistoryRowMap&, const HistoryRowsProgress& p) { r.last = p; })));
    r.profile = std::move(profile);
    r.lists = std::move(lists);
    r.rows = std::move(rows);
    return r;
  };

  const Round first = round();
  for (AssetList l : {AssetList::Heroes, AssetList::Ranks, AssetList::Items}) {
    ASSERT_TRUE(first.lists.failures.contains(l));
    EXPECT_EQ(first.lists.failures.at(l).kind, FailureKind::TimedOut);
  }
  ASSERT_TRUE(first.profile.failure);
  EXPECT_EQ(first.profile.failure->kind, FailureKind::TimedOut);
  EXPECT_EQ(first.profile.all_matches.size(), 1u) << "the history spends a quota: it waits longer already";
  EXPECT_EQ(first.rows.unanswered, std::vector<uint64_t>{9});
  EXPECT_EQ(first.last.pages_given_up, std::vector<uint16_t>{1});
  EXPECT_EQ(first.rows.ended.pages_given_up, std::vector<uint16_t>{1}) << "kept once nothing more is coming";
  EXPECT_EQ(first.last.given_up_after_s, 2u);
  EXPECT_GE(first.last.next_waits_s, 4u);

  new_run();
  const Round second = round();
  EXPECT_TRUE(second.lists.failures.empty());
  EXPECT_TRUE(second.lists.heroes && second.lists.ranks && second.lists.items);
  EXPECT_FALSE(second.profile.error) << *second.profile.error;
  EXPECT_EQ(second.profile.persona_name, "Tester");
  EXPECT_TRUE(second.rows.unanswered.empty());
  EXPECT_TRUE(second.rows.rows.contains(9));
  EXPECT_GE(second.last.waits_s, 4u) << "the asks said how long they waited";
  EXPECT_FALSE(second.last.given_up());
}

// One answer that took five minutes grows the route's head limit to its cap; the next quick
// answer brings it back to the route's own, so a service that then hangs is given up at that,
// not after ten minutes. A route not asked yet follows the host's slowest route as they stand,
// and a route still slow keeps its own grown limit while another answers at once.
TEST_F(RequestLayer, AHeadLimitThatGrewComesDownOnceAnswersAreQuick) {
  http::ClientOptions options = service_client_options();
  options.head_timeout = milliseconds(400);
  use_client(options);
  const std::string steam = server_.base() + "/v1/players/steam?account_ids=5";
  const std::string mmr = server_.base() + "/v1/players/mmr?account_ids=5";
  const std::string stats = server_.base() + "/v1/players/hero-stats?account_ids=5";
  const milliseconds base = request_head_limits(*ctx_, steam).base;
  ASSERT_EQ(base, milliseconds(400));

  note_route_head(*ctx_, steam, std::chrono::minutes(5));
  EXPECT_EQ(request_head_limits(*ctx_, steam).now, kLongestHeadTimeout);
  EXPECT_EQ(request_head_limits(*ctx_, mmr).now, kLongestHeadTimeout) << "a route not asked yet: the host's pace";

  server_.script("/v1/players/steam", {{200, R"([{"account_id":5,"personaname":"Tester"}])"}});
  ASSERT_TRUE(run(get_body_with_retries(*ctx_, steam)));
  EXPECT_EQ(request_head_limits(*ctx_, steam).now, base) << "the quick answer brings it down";
  EXPECT_EQ(request_head_limits(*ctx_, mmr).now, base);

  testkit::ScriptedAnswer held;
  held.held = true;
  server_.script("/v1/players/steam", {held});
  const ServiceResult<std::string> hung = run(get_body_with_retries(*ctx_, steam));
  server_.release_held();
  ASSERT_FALSE(hung);
  EXPECT_EQ(hung.error().kind, FailureKind::TimedOut);
  // Given up at its own limit (libcurl looks about once a second), never after ten minutes; the
  // next ask waits twice as long as this one did.
  EXPECT_LT(request_head_limits(*ctx_, steam).now, std::chrono::seconds(10));
  EXPECT_GT(request_head_limits(*ctx_, steam).now, base);

  // One route slow, another quick: each keeps its own.
  note_route_head(*ctx_, mmr, std::chrono::seconds(90));
  note_route_head(*ctx_, steam, milliseconds(20));
  EXPECT_EQ(request_head_limits(*ctx_, mmr).now, std::chrono::seconds(180));
  EXPECT_EQ(request_head_limits(*ctx_, steam).now, base);
  EXPECT_EQ(request_head_limits(*ctx_, stats).now, std::chrono::seconds(180)) << "the host's slowest as it stands";
}

// A quota route's 500 is not asked again; the stored history, which spends none, is.
TEST_F(RequestLayer, RoutesThatSpendAQuotaAreAskedOnce) {
  for (const auto& [path, requests] : {std::pair<std::string, size_t>{"/v1/players/5/match-history", 1},
                                       {"/v1/players/5/match-history?force_refetch=true", 1},
                                       {"/v1/matches/9/metadata", 1},
                                       {"/v1/players/5/match-history?only_stored_history=true", 3},
                                       {"/v1/matches/metadata?match_ids=9", 3}}) {
    SCOPED_TRACE(path);
    server_.script(path, {{500, "down"}});
    server_.clear_log();
    EXPECT_FALSE(run(get_json<Rows>(*ctx_, server_.base() + path)));
    EXPECT_EQ(server_.requests().size(), requests);
  }
  EXPECT_TRUE(spends_quota(kSaltsLimitKey));
}

TEST(ApiErrorWords, EachFailureInItsOwnWords) {
  auto kind = [](FailureKind k) {
    ServiceFailure f;
    f.kind = k;
    return f;
  };
  const struct {
    ServiceFailure failure;
    std::string sentence;
  } cases[] = {
      {kind(FailureKind::Unreadable),
       "This list can't be read: the community API sent an answer this version does not understand. Try again "
       "later, or update Veltrane Vada."},
      {kind(FailureKind::Malformed), "This list can't be read: the community API sent a broken answer. Try again later."},
      {kind(FailureKind::TooLarge), "This list can't be read: the community API sent a broken answer. Try again later."},
      {kind(FailureKind::SignIn),
       "This list can't be read: a web page came back instead of data \u2014 your network may ask you to sign in. "
       "Sign in with your web browser, then try again."},
      {testkit::status_failure(410, "/v1/x"),
       "This list can't be loaded: the community API refused the request (HTTP 410). Try again later."},
      {testkit::status_failure(404, "/v1/matches/9/metadata"),
       "This list has no results in the community API yet. Matches show up a few minutes after they end; try again "
       "later."},
  };
  for (const auto& c : cases) {
    const std::string text = player_error_text("this list", c.failure);
    EXPECT_EQ(split_player_message(text).sentence, c.sentence) << c.sentence;
  }

  // The assets service's lists, in the same words.
  const std::string then = "Hero names show as numbers meanwhile.";
  const struct {
    ServiceFailure failure;
    std::string reason;
  } lists[] = {
      {kind(FailureKind::TimedOut), "the assets service did not answer in time"},
      {kind(FailureKind::Cut), "the connection to the assets service broke off before the answer was complete"},
      {kind(FailureKind::Tls),
       "no secure connection to the assets service could be made \u2014 the network may ask you to sign in"},
      {kind(FailureKind::SignIn), "a web page came back instead of data \u2014 your network may ask you to sign in"},
      {kind(FailureKind::Malformed), "the assets service sent a broken answer"},
      {testkit::status_failure(503), "the assets service is having trouble"},
  };
  for (const auto& l : lists) {
    const std::string text = asset_list_error_text("the hero list", then, l.failure);
    EXPECT_EQ(split_player_message(text).sentence, "The hero list can't be loaded: " + l.reason + ". " + then);
  }
}

TEST(RetryBackoff, DoublesAndSpreads) {
  EXPECT_EQ(retry_backoff(1, 0.5), milliseconds(500));
  EXPECT_EQ(retry_backoff(2, 0.5), milliseconds(1000));
  EXPECT_EQ(retry_backoff(1, 0.0), milliseconds(250));
  EXPECT_EQ(retry_backoff(2, 0.999), milliseconds(1499));
  EXPECT_EQ(retry_backoff(40, 0.5), retry_backoff(8, 0.5)) << "held at its largest";
}

TEST_F(RequestLayer, UnusableUrlFailsAtOnce) {
  const std::string url = "ftp://127.0.0.1/v1/x";
  ServiceResult<Rows> got = run(get_json<Rows>(*ctx_, url));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().technical, "HTTP request failed (" + url + "): builder error for url (" + url + ")");
  EXPECT_TRUE(waits().empty());
}

TEST_F(RequestLayer, RetryAfterValues) {
  struct Case {
    std::optional<std::string_view> header;
    int64_t secs;
  };
  const Case cases[] = {{std::nullopt, 1}, {"", 1},     {"0", 0},         {"3", 3},   {"+2", 2},
                        {"120", 5},        {"++2", 1},  {"-1", 1},        {"2.5", 1}, {"99999999999999999999", 1},
                        {"Wed, 21 Oct 2015 07:28:00 GMT", 1}, {"4\x01", 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(retry_after_wait(c.header).count(), c.secs) << (c.header ? *c.header : "<none>");
  }
}

}  // namespace
}  // namespace vv::apitest
