/*
 * Runs the whole salt submission against a fake Steam cache and a local server. A pass scans the
 * cache, drops what the store already holds, posts the rest in batches, and records the salts in
 * memory and on disk once every batch is accepted. The tests look at four things: the requests the
 * server saw, the returned result, the shared store and the saved file.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "src/ingest/salt_harvest.h"
#include "src/runtime/async_tools.h"
#include "tests/support/api_test_support.h"
#include "tests/support/http_cache_fixture.h"

namespace vv {
namespace {

using ingesttest::FakeSteam;
using ingesttest::kDomain;
using ingesttest::request_line;

constexpr const char* kSaltsPath = "/v1/matches/salts";

// Each test gets its own fake Steam root and an empty store, and the saved file goes into a data
// folder below the fixture's root.
class SaltSubmission : public apitest::ApiFixture {
 protected:
  std::filesystem::path store_path() const { return root_ / "data" / "ingested_salts_v1.json"; }

  // Runs one submission to its end. The vv:: prefix is needed because the plain name means this
  // fixture, not the result type.
  vv::SaltSubmission pass() {
    return run(submit_replay_salts(steam_.root(), store_path(), ctx_, store_, std::string(kDomain)));
  }
  // Keeps the POST requests only, in the order seen, so checks on batches aren't disturbed by
  // other traffic.
  std::vector<testkit::SeenRequest> posts() const {
    std::vector<testkit::SeenRequest> out;
    for (auto& r : server_.seen())
      if (r.method == "POST") out.push_back(r);
    return out;
  }

  FakeSteam steam_;
  // Shared by the passes of a test, which is how a later pass knows what an earlier one has sent.
  std::shared_ptr<Guarded<IngestStore>> store_ = std::make_shared<Guarded<IngestStore>>();
};

// The request lists the highest match first and leaves out a salt that isn't known. The file sorts
// its keys as text and writes null instead, so the position in the pair still tells which salt it
// is.
TEST_F(SaltSubmission, SendsNewSaltsRecordsThemAndThenNothing) {
  server_.script(kSaltsPath, {{200, "{}"}});
  steam_.put("a", request_line(1, 2, 9, ".meta.bz2"));
  steam_.put("b", request_line(1, 1, 8, ".dem.bz2"));

  vv::SaltSubmission got = pass();
  EXPECT_TRUE(got.accepted);
  EXPECT_EQ(got.count, 2u);
  EXPECT_EQ(got.notice, "Ingested 2 match salt(s) (latest #2) — syncing profile...");
  auto sent = posts();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, kSaltsPath);
  EXPECT_EQ(sent[0].content_type, "application/json");
  EXPECT_EQ(sent[0].body,
            R"([{"match_id":2,"cluster_id":1,"metadata_salt":9,"username":"veltrane-live"},)"
            R"({"match_id":1,"cluster_id":1,"replay_salt":8,"username":"veltrane-live"}])");
  EXPECT_EQ(testkit::read_file(store_path()),
            "{\n  \"submitted\": {\n    \"1\": [\n      null,\n      8\n    ],\n    \"2\": [\n      9,\n      null\n    ]\n  }\n}");

  // Forgets the first pass's request, so that any post found below must come from the second pass.
  server_.clear_log();
  got = pass();
  EXPECT_FALSE(got.accepted);
  EXPECT_TRUE(posts().empty()) << "nothing new, no request";
}

// Two passes at once (the start's and the periodic one) while the service takes its time: the
// salts go out once, and only that pass says so (and asks the profile again).
TEST_F(SaltSubmission, TwoPassesAtOnceSendTheSaltsOnce) {
  // The delay keeps the first request open while the other pass runs, so the two really overlap.
  server_.script(kSaltsPath, {{200, "{}", {}, std::chrono::milliseconds(300)}});
  steam_.put("a", request_line(1, 2, 9, ".meta.bz2"));
  auto [first, second] = run(run_together(submit_replay_salts(steam_.root(), store_path(), ctx_, store_, std::string(kDomain)),
                                          submit_replay_salts(steam_.root(), store_path(), ctx_, store_, std::string(kDomain))));
  EXPECT_EQ(posts().size(), 1u);
  // Either pass may win, so the test only asks that exactly one reports acceptance.
  EXPECT_NE(first.accepted, second.accepted) << "one pass sent them, the other found them sent";
}

// 45 salts split into batches of 20, 20 and 5, and the descending order must hold across the batch
// borders, not only inside each one.
TEST_F(SaltSubmission, BatchesOfTwentyInListOrder) {
  // A single scripted answer serves all three posts.
  server_.script(kSaltsPath, {{204, ""}});
  for (uint32_t i = 0; i < 45; ++i) steam_.put("f" + std::to_string(i), request_line(1, 1000 + i, i, ".meta.bz2"));

  vv::SaltSubmission got = pass();
  EXPECT_TRUE(got.accepted) << "204 counts as accepted";
  EXPECT_EQ(got.count, 45u);
  EXPECT_EQ(got.notice, "Ingested 45 match salt(s) (latest #1044) — syncing profile...");
  std::vector<size_t> sizes;
  std::vector<uint64_t> ids;
  for (const auto& post : posts()) {
    auto batch = nlohmann::json::parse(post.body);
    sizes.push_back(batch.size());
    for (const auto& hit : batch) ids.push_back(hit["match_id"].get<uint64_t>());
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{20, 20, 5}));
  std::vector<uint64_t> want;
  for (uint64_t id = 1044; id >= 1000; --id) want.push_back(id);
  EXPECT_EQ(ids, want);
  EXPECT_EQ(store_->copy().submitted.size(), 45u);
}

// A match is sent when the cache has a salt that differs from the stored pair or is absent from
// it. The body carries only what the cache holds, while the store merges: with {9, none} stored
// and only replay salt 8 found, the request has no metadata salt but the store ends as {9, 8}.
TEST_F(SaltSubmission, NewAgainstTheStoreTable) {
  struct Case {
    const char* name;
    SaltPair stored;
    std::vector<std::string> files;
    const char* want_body;  // none: no request
    SaltPair want_stored;
  } cases[] = {
      {"replay salt added to a stored metadata salt", {9, std::nullopt},
       {request_line(1, 5, 9, ".meta.bz2"), request_line(1, 5, 8, ".dem.bz2")},
       R"([{"match_id":5,"cluster_id":1,"metadata_salt":9,"replay_salt":8,"username":"veltrane-live"}])", {9, 8}},
      {"a replay salt alone keeps the stored metadata salt", {9, std::nullopt}, {request_line(1, 5, 8, ".dem.bz2")},
       R"([{"match_id":5,"cluster_id":1,"replay_salt":8,"username":"veltrane-live"}])", {9, 8}},
      {"changed metadata salt", {9, 8}, {request_line(1, 5, 7, ".meta.bz2")},
       R"([{"match_id":5,"cluster_id":1,"metadata_salt":7,"username":"veltrane-live"}])", {7, 8}},
      {"equal to the stored entry", {9, 8}, {request_line(1, 5, 9, ".meta.bz2")}, nullptr, {9, 8}},
  };
  server_.script(kSaltsPath, {{200, ""}});
  for (const auto& c : cases) {
    FakeSteam steam;
    for (size_t i = 0; i < c.files.size(); ++i) steam.put("f" + std::to_string(i), c.files[i]);
    // Each row starts from its own cache and a store holding only match 5. The server is shared,
    // so its log is cleared as well.
    auto store = std::make_shared<Guarded<IngestStore>>(IngestStore{{{5, c.stored}}});
    server_.clear_log();
    vv::SaltSubmission got = run(submit_replay_salts(steam.root(), store_path(), ctx_, store, std::string(kDomain)));
    EXPECT_EQ(got.accepted, c.want_body != nullptr) << c.name;
    auto sent = posts();
    if (c.want_body) {
      ASSERT_EQ(sent.size(), 1u) << c.name;
      EXPECT_EQ(sent[0].body, c.want_body) << c.name;
    } else {
      EXPECT_TRUE(sent.empty()) << c.name;
    }
    EXPECT_EQ(store->copy().submitted.at(5), c.want_stored) << c.name;
  }
}

// 25 salts make two batches, and a failure in the second must also keep the accepted first 20 out
// of the store and file. They therefore still count as new. The second row depends on this: it
// uses the same cache and store and expects a post again.
TEST_F(SaltSubmission, AFailedBatchRecordsNothing) {
  const std::string old_file = "{\n  \"submitted\": {}\n}";
  struct Case {
    const char* name;
    std::vector<testkit::ScriptedAnswer> answers;
    size_t posts;
    const char* failure;
  } cases[] = {
      {"500 on the second batch", {{200, ""}, {500, "database down"}}, 2, "Salt ingest HTTP 500 Internal Server Error: database down"},
      {"302", {{302, "", {{"Location", "/elsewhere"}}}}, 1, "Salt ingest HTTP 302 Found: "},
  };
  for (uint32_t i = 0; i < 25; ++i) steam_.put("f" + std::to_string(i), request_line(1, 1000 + i, i, ".meta.bz2"));
  for (const auto& c : cases) {
    // Puts known content in place, so the check at the end can tell an untouched file from a
    // rewritten one.
    testkit::write_file(store_path(), old_file);
    server_.clear_log();
    server_.script(kSaltsPath, c.answers);
    vv::SaltSubmission got = pass();
    EXPECT_FALSE(got.accepted) << c.name;
    EXPECT_TRUE(got.notice.empty()) << c.name;
    EXPECT_EQ(got.failure, c.failure) << c.name;
    EXPECT_EQ(posts().size(), c.posts) << c.name;
    // Counts requests of every method, because a followed redirect could arrive as a GET, which
    // posts() would leave out.
    EXPECT_EQ(server_.requests().size(), c.posts) << c.name << ": no redirect followed";
    EXPECT_TRUE(store_->copy().submitted.empty()) << c.name;
    EXPECT_EQ(testkit::read_file(store_path()), old_file) << c.name;
  }
}

// Two ways to end without acceptance: a connection that can't be made reports a failure text, and
// an absent Steam root sends nothing.
TEST_F(SaltSubmission, TransportFailureAndMissingSteamRoot) {
  auto client = http::HttpClient::build();
  ASSERT_TRUE(client);
  // Nothing listens on this port, so connecting fails before any HTTP answer exists.
  ApiEndpoints ep{"http://127.0.0.1:" + std::to_string(testkit::LoopbackServer::closed_port()), "", "localhost"};
  auto offline = std::make_shared<ApiContext>(root_ / "cache2", std::move(*client), pool_, ep);
  steam_.put("a", request_line(1, 2, 9, ".meta.bz2"));
  vv::SaltSubmission got = run(submit_replay_salts(steam_.root(), store_path(), offline, store_, std::string(kDomain)));
  EXPECT_FALSE(got.accepted);
  EXPECT_TRUE(got.failure.starts_with("Salt ingest request failed: ")) << got.failure;

  got = run(submit_replay_salts(std::nullopt, store_path(), ctx_, store_, std::string(kDomain)));
  EXPECT_FALSE(got.accepted);
  EXPECT_TRUE(server_.requests().empty());
}

// A plain file stands where the data folder should be, so the record can't be saved. The service
// has already taken the salts, so the pass still reports success and the store in memory keeps
// them, which stops later passes on that store from sending them again.
TEST_F(SaltSubmission, UnwritableDataFolderStillAccepts) {
  server_.script(kSaltsPath, {{200, ""}});
  steam_.put("a", request_line(1, 2, 9, ".meta.bz2"));
  testkit::write_file(root_ / "blocker", "a file where the data folder should be");
  vv::SaltSubmission got =
      run(submit_replay_salts(steam_.root(), root_ / "blocker" / "ingested_salts_v1.json", ctx_, store_, std::string(kDomain)));
  EXPECT_TRUE(got.accepted);
  EXPECT_EQ(got.count, 1u);
  EXPECT_EQ(store_->copy().submitted.at(2), (SaltPair{9, std::nullopt}));
}

}  // namespace
}  // namespace vv
