/*
 * Runs the two coroutines that follow up a match the Valve API may not have indexed yet,
 * poll_pending_match and resolve_pending_match, against a fake service. A test stores rows with
 * set_rows, sets the fake's answers, runs the coroutine to its end, then compares the events in
 * the sink, the calls the fake saw and the rows left. Events are compared as whole lists, so their
 * order is part of what is checked. Table tests call SetUp again and put in a new sink before each
 * case, and build args() after that, so that it picks up the fixture's current members.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "src/history/pending_match.h"
#include "tests/history/history_test_kit.h"

namespace vv {
namespace {

using historytest::HistoryFixture;
using historytest::profile_with;
using Lines = std::vector<std::string>;
using std::chrono::seconds;

// The single player has an account and a name but no hero or stats, so the row counts as empty and
// may be removed when the match turns out not to exist.
LocalMatchSnapshot empty_row(uint64_t id) {
  LocalMatchSnapshot r;
  r.match_id = id;
  r.ended_at = 100;
  r.friendly.push_back(LocalSnapshotPlayer{.account_id = 5, .name = "Tester"});
  return r;
}

class PendingPoll : public HistoryFixture {
 protected:
  // Without a request profile_request stays unset, and the poll then only asks whether match 42 is
  // indexed.
  PollPendingMatchArgs args(uint64_t attempt, uint64_t backoff, bool requested) {
    PollPendingMatchArgs a;
    a.env = env();
    a.local_store_path = store_path_;
    if (requested) a.profile_request = HistoryAccount{5, "Tester"};
    a.local_matches = list_;
    a.resolved_matches = resolved_;
    a.match_id = 42;
    a.attempt = attempt;
    a.backoff_s = backoff;
    return a;
  }
};

TEST_F(PendingPoll, LabelsAndReports) {
  struct Case {
    const char* name;
    uint64_t attempt, backoff;
    bool requested;
    uint64_t cooldown_s;
    Lines labels;
    // The attempt number goes into the first label and the backoff into the second, which is
    // written only when a profile was requested. A running cooldown replaces the waiting text: 90
    // seconds read as 1m 30s.
    Lines want;
  } cases[] = {
      {"first poll", 1, 20, true, 0, {"Checking Valve API (#1)…", "Waiting on Valve · retry 20s"},
       {"LocalMatches", "LocalMatches", "PlayerProfiles 5"}},
      {"no profile requested", 1, 20, false, 0, {"Checking Valve API (#1)…"}, {"LocalMatches"}},
      {"third poll in a cooldown", 3, 45, true, 90, {"Checking Valve API (#3)…", "API cooldown (1m 30s) · retry 45s"},
       {"LocalMatches", "LocalMatches", "PlayerProfiles 5"}},
  };
  for (const auto& c : cases) {
    SetUp();
    sink_ = std::make_shared<historytest::RecordingSink>();
    set_rows({empty_row(42)});
    if (c.cooldown_s) cooldown_for(c.cooldown_s);
    // Drops whatever the setup called, so that the first recorded call is the poll's own.
    fake_.calls.clear();
    run(poll_pending_match(args(c.attempt, c.backoff, c.requested)));
    EXPECT_EQ(sink_->labels[42], c.labels) << c.name;
    EXPECT_EQ(sink_->lines(), c.want) << c.name;
    EXPECT_EQ(fake_.calls.front(), "indexed 42") << c.name;
    EXPECT_EQ(fake_.calls.size(), c.requested ? 2u : 1u) << c.name;
  }
  // The backoff is only shown in the label; the poll does not sleep for it itself.
  EXPECT_EQ(slept(), seconds(0));
}

TEST_F(PendingPoll, AFoundMatchIsResolvedAndItsViewSent) {
  set_rows({empty_row(42)});
  fake_.indexed[42] = true;
  // The refreshed profile lists match 42, so its history now covers the local row, and the store
  // must end up empty.
  fake_.profiles = {profile_with(5, {42})};
  run(poll_pending_match(args(2, 30, true)));
  EXPECT_EQ(sink_->lines(), (Lines{"LocalMatches", "LocalMatches", "AwaitedMatch none", "PlayerProfiles 5",
                                   "MatchMetadata 42 view"}));
  // A fixed two-second pause on success, independent of the backoff of 30.
  EXPECT_EQ(slept(), seconds(2));
  EXPECT_TRUE(resolved_->copy().contains(42));
  EXPECT_TRUE(rows().empty());
  // The profile has to be fetched with force, as an earlier copy could still lack the new match.
  EXPECT_EQ(fake_.calls[1], "profile 5 Tester force");
}

class PendingResolve : public HistoryFixture {
 protected:
  // The seams replace the steps that would touch the detail store, the replay upload and Steam's
  // cache folder. Their lambdas read the fixture's members when the coroutine runs, so a test may
  // still change available_ or http_cache_ after building the arguments.
  ResolvePendingMatchArgs args(uint64_t id, uint32_t account) {
    ResolvePendingMatchArgs a;
    a.env = env();
    a.seams.load_match_detail = [this](std::vector<uint64_t>, uint32_t) -> asio::awaitable<std::unordered_set<uint64_t>> {
      co_return available_;
    };
    a.seams.submit_replay_salts = []() -> asio::awaitable<bool> { co_return false; };
    a.seams.scan_httpcache = [this](std::filesystem::path) -> asio::awaitable<Result<std::vector<MatchSaltsInfo>>> {
      co_return http_cache_;
    };
    a.display_name = "Tester";
    a.match_id = id;
    a.account_id = account;
    a.data_dir = dir_.path();
    a.local_store_path = store_path_;
    a.steam_dir = dir_.path() / "steam";
    a.local_matches = list_;
    a.resolved_matches = resolved_;
    return a;
  }
  // Returned as it is for whatever ids are asked about; a match in here counts as having its
  // detail already.
  std::unordered_set<uint64_t> available_;
  std::vector<MatchSaltsInfo> http_cache_;
};

TEST_F(PendingResolve, CommunityApiOutcomes) {
  const uint64_t m = 3142977;
  const std::string route = fmt::format("/v1/matches/{}/metadata", m);
  const ServiceFailure not_found = testkit::status_failure(404, route);
  const std::string removed = fmt::format("SyncNotice ok 0 Removed cancelled match #{} (no match data recorded).", m);
  auto state = [&](int phase) { return fmt::format("PendingCheckState {} {}", m, phase); };
  const std::string done = fmt::format("PendingChecked {}", m);
  // A 404 alone removes an empty row only when no account is known. With an account the history
  // decides: one that holds m + 1 has moved past the match, so the row goes, while one that ends
  // at m - 1 may just be late, so it stays. 429 and 500 say nothing about whether the match exists
  // and keep the row. PendingChecked comes last in each case, so the pending state ends on
  // failures too.
  struct Case {
    const char* name;
    ServiceFailure error;
    uint32_t account;
    std::vector<uint64_t> history;
    bool kept;
    Lines want;
  } cases[] = {
      {"404, empty row, no account", not_found, 0, {}, false, {state(0), state(1), "LocalMatches", removed, done}},
      {"429", testkit::status_failure(429, route), 5, {}, true, {state(0), state(1), state(1), done}},
      {"500", testkit::status_failure(500, route), 0, {}, true, {state(0), state(1), state(2), done}},
      {"404, known account, nothing newer", not_found, 5, {m - 1}, true,
       {state(0), state(1), state(2), "PlayerProfiles 5", done}},
      {"404, known account, a newer match", not_found, 5, {m + 1}, false,
       {state(0), state(1), "LocalMatches", removed, "PlayerProfiles 5", done}},
  };
  for (const auto& c : cases) {
    SetUp();
    sink_ = std::make_shared<historytest::RecordingSink>();
    set_rows({empty_row(m)});
    fake_.detail_errors[m] = c.error;
    // The fake profile belongs to account 5; the cases with account 0 expect no PlayerProfiles
    // event although it is there.
    fake_.profiles = {profile_with(5, c.history)};
    run(resolve_pending_match(args(m, c.account)));
    EXPECT_EQ(sink_->lines(), c.want) << c.name;
    EXPECT_EQ(rows().size(), c.kept ? 1u : 0u) << c.name;
  }
}

TEST_F(PendingResolve, CachedDetailOrNoRowFinishesAtOnce) {
  set_rows({empty_row(8)});
  available_ = {8};
  run(resolve_pending_match(args(8, 5)));
  // Match 9 has no stored row, and match 8 already has its detail. Both must finish without a
  // single service call.
  run(resolve_pending_match(args(9, 5)));
  EXPECT_EQ(sink_->lines(), (Lines{"PendingCheckState 8 0", "PendingChecked 8", "PendingCheckState 9 0",
                                   "PendingChecked 9"}));
  EXPECT_TRUE(fake_.calls.empty());
}

TEST_F(PendingResolve, SaltsNeedBothValuesAndValveMetaFallsBackToTheApi) {
  // When Valve's metadata fails, one more state event appears before the detail arrives through
  // the API, and the remaining events stay the same. The failure is not reported as the outcome of
  // the check.
  struct Case {
    const char* name;
    std::optional<std::string> meta_error;
    Lines want;
  } cases[] = {
      {"Valve's metadata", std::nullopt,
       {"PendingCheckState 8 0", "PendingCheckState 8 2", "MatchDetailReady 8", "MatchMetadata 8 view",
        "PendingChecked 8"}},
      {"Valve's metadata failed", "HTTP 403 Forbidden from replay: no",
       {"PendingCheckState 8 0", "PendingCheckState 8 2", "PendingCheckState 8 1", "MatchDetailReady 8",
        "MatchMetadata 8 view", "PendingChecked 8"}},
  };
  for (const auto& c : cases) {
    SetUp();
    sink_ = std::make_shared<historytest::RecordingSink>();
    set_rows({empty_row(8)});
    http_cache_ = {MatchSaltsInfo{.match_id = 8, .metadata_salt = 11}};  // no cluster: unusable
    // This entry has both the cluster and the metadata salt, so the search goes on past the
    // scanned one and uses it. Its values reappear below as "valve meta 8 3 12": match, cluster,
    // salt.
    fake_.cached_salts[8] = MatchSaltsInfo{.match_id = 8, .cluster_id = 3, .metadata_salt = 12};
    fake_.valve_meta_error = c.meta_error;
    fake_.calls.clear();
    run(resolve_pending_match(args(8, 5)));
    EXPECT_EQ(sink_->lines(), c.want) << c.name;
    EXPECT_EQ(fake_.calls[0], "cached salts 8") << c.name;
    EXPECT_EQ(fake_.calls[1], "valve meta 8 3 12") << c.name;
  }
}

}  // namespace
}  // namespace vv
