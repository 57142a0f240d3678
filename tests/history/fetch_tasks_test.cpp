/*
 * Runs the history fetch tasks one at a time to their end against faked answers and checks what
 * they asked for and what they reported. A test first fills fake_ with answers and, where needed,
 * stores local rows, then runs a task. Afterwards fake_.calls shows the requests in order, sink_
 * the reports in order, and slept() the time the task waited. Because these logs add up over
 * several runs in one test, later expectations can include earlier runs.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "src/history/history_fetch_tasks.h"
#include "src/history/history_tasks.h"
#include "tests/history/history_test_kit.h"

namespace vv {
namespace {

using historytest::HistoryFixture;
using historytest::profile_with;
using Lines = std::vector<std::string>;
using std::chrono::seconds;

class FetchTasks : public HistoryFixture {};

LocalMatchSnapshot user_row(uint64_t id) {
  LocalMatchSnapshot r;
  r.match_id = id;
  r.account_id = 5;
  r.friendly.push_back(LocalSnapshotPlayer{.name = "A"});
  return r;
}

// The last argument is false here and the logged calls carry no "force", unlike those of the
// delayed refresh.
TEST_F(FetchTasks, EachProfileRequestIsAnsweredWithoutARefetch) {
  for (uint32_t account : {5u, 6u})
    run(fetch_players_task(FetchPlayersArgs{env(), fmt::format("P{}", account), account, nullptr, nullptr, false}));
  EXPECT_EQ(sink_->lines(), (Lines{"PlayerProfiles 5", "PlayerProfiles 6"}));
  EXPECT_EQ(fake_.calls, (Lines{"profile 5 P5", "profile 6 P6"}));
  EXPECT_EQ(sink_->repaints, 2);
}

TEST_F(FetchTasks, DelayedRefreshWaitsRefetchesAndPrunes) {
  set_rows({user_row(1), user_row(2)});
  // Without an account the task still waits its 45 seconds, then ends without a fetch.
  run(delayed_profile_refresh(DelayedProfileRefreshArgs{env(), store_path_, std::nullopt, nullptr, nullptr, list_}));
  EXPECT_EQ(slept(), seconds(45));
  EXPECT_TRUE(sink_->lines().empty()) << "no profile requested yet";
  EXPECT_TRUE(fake_.calls.empty());

  fake_.profiles = {profile_with(5, {2})};
  run(delayed_profile_refresh(
      DelayedProfileRefreshArgs{env(), store_path_, HistoryAccount{5, "Tester"}, nullptr, nullptr, list_}));
  // The total of both runs, 45 + 45.
  EXPECT_EQ(slept(), seconds(90));
  EXPECT_EQ(sink_->lines(), (Lines{"LocalMatches", "PlayerProfiles 5"}));
  EXPECT_EQ(fake_.calls, Lines{"profile 5 Tester force"});
  // The fetched history holds match 2, so that local row is dropped and row 1, which the history
  // lacks, stays.
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].match_id, 1u);
}

TEST_F(FetchTasks, SaltIngestRefreshesOnlyAfterNewSaltsForARequestedProfile) {
  // Covers each flag alone and both together; just the last case may wait and refetch.
  struct Case {
    bool submitted;
    bool requested;
    Lines want;
    seconds slept;
  } cases[] = {{false, true, {}, seconds(0)}, {true, false, {}, seconds(0)}, {true, true, {"PlayerProfiles 5"}, seconds(3)}};
  for (const auto& c : cases) {
    // Each case needs its own fixture state, sink and sleep total, or the exact comparisons below
    // would see the case before.
    SetUp();
    sink_ = std::make_shared<historytest::RecordingSink>();
    slept_ = {};
    set_rows({user_row(2)});
    fake_.profiles = {profile_with(5, {2})};
    SaltIngestProfileRefreshArgs a{env(), {}, std::nullopt, nullptr, nullptr};
    // The captured flag lives in the lambda object and not in the coroutine's frame, so the
    // arguments that hold the lambda must outlive the awaited call.
    a.seams.submit_replay_salts = [s = c.submitted]() -> asio::awaitable<bool> { co_return s; };
    if (c.requested) a.profile_request = HistoryAccount{5, "Tester"};
    run(salt_ingest_profile_refresh(std::move(a)));
    EXPECT_EQ(sink_->lines(), c.want) << c.submitted << c.requested;
    EXPECT_EQ(slept(), c.slept) << c.submitted << c.requested;
    // Match 2 is both stored and in the fetched history, which the delayed refresh would prune.
    EXPECT_EQ(rows().size(), 1u) << "no pruning here";
  }
}

TEST_F(FetchTasks, HistoryRowsCarryEveryEntrysItemsAndTheRosterNames) {
  MatchRowExtra with_items;
  with_items.end_items = {7, 8};
  with_items.friendly = {MatchRosterPlayer{.account_id = 5, .persona_name = "Tester"},
                         MatchRosterPlayer{.account_id = 0, .persona_name = "Nobody"}};
  with_items.enemy = {MatchRosterPlayer{.account_id = 9, .persona_name = ""}};
  fake_.history_rows = {{100, with_items}, {101, MatchRowExtra{}}};
  // The catalog knows item 7 but not 8, yet both ids are expected in the report: unknown items are
  // passed on.
  auto items = std::make_shared<const ItemCatalog>(ItemCatalog{{7, ItemAsset{.id = 7, .type = "upgrade"}}});
  run(refresh_history_rows_task(RefreshHistoryRowsArgs{env(), {100, 101, 102}, 5, items}));
  EXPECT_EQ(sink_->lines(), Lines{"HistoryRows 5"});
  EXPECT_EQ(fake_.calls, Lines{"rows 3 5"});
  // Match 101 was answered without items and gets an empty list, while 102 was asked for but not
  // answered and gets no entry at all.
  EXPECT_EQ(sink_->row_items, (std::map<uint64_t, std::vector<uint32_t>>{{100, {7, 8}}, {101, {}}}));
  EXPECT_EQ(sink_->row_extras.size(), 2u);
  // Account 0 and the empty persona name are left out, so one name remains of three players.
  EXPECT_EQ(sink_->row_names, (std::map<uint32_t, std::string>{{5, "Tester"}}));

  // Without the item list the rosters still arrive, and no row claims to have no items.
  run(refresh_history_rows_task(RefreshHistoryRowsArgs{env(), {100, 101}, 5, nullptr}));
  EXPECT_TRUE(sink_->row_items.empty());
  EXPECT_EQ(sink_->row_extras.size(), 2u);

  // The last report says what the ask gave up, so that the strip keeps saying it.
  fake_.history_rows_ended.pages = 2;
  fake_.history_rows_ended.pages_given_up = {2};
  run(refresh_history_rows_task(RefreshHistoryRowsArgs{env(), {100, 101}, 5, nullptr}));
  ASSERT_FALSE(sink_->rows_progress.empty());
  ASSERT_TRUE(sink_->rows_progress.back());
  EXPECT_EQ(sink_->rows_progress.back()->pages_given_up, std::vector<uint16_t>{2});
}

TEST_F(FetchTasks, AverageBadgesPassTheFetchedProfilesOn) {
  RosterPlayerProfile p;
  p.total_games = 12;
  fake_.badges = {{RosterProfileKey{5, 3}, p}};
  // Two keys are asked for and one is answered; the report must equal the answer, with no entry
  // made up for the other key.
  run(average_badges_task(AverageBadgesArgs{env(), {RosterProfileKey{5, 3}, RosterProfileKey{6, {}}}, nullptr, {}}));
  EXPECT_EQ(sink_->lines(), Lines{"AverageBadges"});
  EXPECT_EQ(fake_.calls, Lines{"badges 2"});
  EXPECT_EQ(sink_->badges, fake_.badges);
}

}  // namespace
}  // namespace vv
