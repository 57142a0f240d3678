/*
 * Checks the full history sync and the startup sync from start to end: which reports reach the
 * sink, in which order, and how long each run waits. A scenario sets the stored rows and the faked
 * answers, prepare() loads them into the fixture, and the argument builders point the sync at the
 * same temporary folder and lists. The expected lines are compared exactly, so their order is part
 * of what is tested. Tests that loop over scenarios call SetUp() for each one and replace the sink
 * and the sleep total between runs.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "src/history/history_sync.h"
#include "src/history/startup_sync.h"
#include "src/log_watcher/roster_archive.h"
#include "src/steam/steam_id.h"
#include "tests/history/history_test_kit.h"

namespace vv {
namespace {

using historytest::HistoryFixture;
using historytest::profile_with;
using Lines = std::vector<std::string>;
using std::chrono::seconds;

// With account 0, the default, the row names no owner. The startup cases show that such a row is
// still awaited for account 5, while a row of account 9 counts only if account 5 is among its
// players.
LocalMatchSnapshot pending_row(uint64_t id, uint32_t account = 0) {
  LocalMatchSnapshot r;
  r.match_id = id;
  r.account_id = account;
  r.ended_at = 100;
  r.friendly.push_back(LocalSnapshotPlayer{.name = "A"});
  return r;
}

// One run: the stored rows, the fakes' answers, then the reports and the time slept.
struct Scenario {
  const char* name;
  std::vector<LocalMatchSnapshot> rows;
  // Answers to successive fetches: a second entry stands for a history that has caught up with a
  // match the first one lacked.
  std::vector<LocalProfileSummary> profiles;
  // What the faked look at the console log finds.
  std::vector<RecentMatchId> candidates;
  // Whether a probe finds the match indexed, by match id.
  std::map<uint64_t, bool> indexed;
  // Whether submitting replay salts reports new ones.
  bool salts = false;
  // Zero leaves the cooldown unset.
  uint64_t cooldown_s = 0;
  Lines want;
  // The total over the whole run, all passes included.
  seconds slept{0};
};

class SyncScenarios : public HistoryFixture {
 protected:
  // Call it after SetUp() and before the run: it overwrites the fakes' answers and writes the
  // roster file into the fixture's folder.
  void prepare(const Scenario& s) {
    set_rows(s.rows);
    fake_.profiles.assign(s.profiles.begin(), s.profiles.end());
    fake_.candidates = s.candidates;
    fake_.indexed = s.indexed;
    if (s.cooldown_s) cooldown_for(s.cooldown_s);
    salts_ = s.salts;
    // The archive knows candidate 300.
    testkit::write_file(dir_.path() / "recent_rosters.json",
                           roster_archive_text({ArchivedRoster{300, {{"Tester", kSteamId64Base + 5}}, 1}}));
  }
  // The lambdas capture the fixture, not copies, so salts_ is read when the sync asks for it. The
  // detail loader keeps the ids it was given and returns an empty set.
  HistorySeams seams() {
    HistorySeams s;
    s.load_match_detail = [this](std::vector<uint64_t> ids, uint32_t) -> asio::awaitable<std::unordered_set<uint64_t>> {
      backfilled_ = ids;
      co_return std::unordered_set<uint64_t>{};
    };
    s.submit_replay_salts = [this]() -> asio::awaitable<bool> { co_return salts_; };
    return s;
  }
  // Uses the folder that prepare() writes the roster archive to; the two have to agree.
  ConsoleWatchPaths paths() { return console_watch_paths(dir_.path(), dir_.path() / "console.log"); }

  // The focus is the match a run is about, if there is one. With report set, a run for an account
  // also emits a SyncNotice line.
  SyncMatchHistoryArgs sync_args(std::optional<uint64_t> focus, bool report, bool with_account = true) {
    SyncMatchHistoryArgs a;
    a.env = env();
    a.seams = seams();
    a.focus_match = focus;
    a.report = report;
    a.local_store_path = store_path_;
    a.ingested_salts_path = dir_.path() / "ingested_salts_v1.json";
    a.history_paths = paths();
    if (with_account) a.account = HistoryAccount{5, "Tester"};
    a.local_matches = list_;
    a.resolved_matches = resolved_;
    return a;
  }
  // Startup has no focus, no report flag and no list of resolved matches. The account is set even
  // when its id is 0, which differs from having no account.
  StartupSyncArgs startup_args(uint32_t account = 5) {
    StartupSyncArgs a;
    a.env = env();
    a.seams = seams();
    a.data_dir = dir_.path();
    a.history_paths = paths();
    a.local_store_path = store_path_;
    a.ingested_salts_path = dir_.path() / "ingested_salts_v1.json";
    a.account = HistoryAccount{account, "Tester"};
    a.local_matches = list_;
    return a;
  }

  bool salts_ = false;
  // Overwritten by each call, so it holds the ids of the last backfill.
  std::vector<uint64_t> backfilled_;
};

// Ids run from 500 down to 489, newest first, which gives the notice its count of 12 and its
// latest match #500.
LocalProfileSummary twelve_ending_at_500() {
  std::vector<uint64_t> ids;
  for (uint64_t i = 0; i < 12; ++i) ids.push_back(500 - i);
  return profile_with(5, ids);
}

class HistorySync : public SyncScenarios {};

TEST_F(HistorySync, ReportedRuns) {
  // The digit after "ok" or "failed" is not a match count: it is 1 for no entries as well as for
  // twelve. A failed fetch still reports the profile after its notice.
  const Scenario cases[] = {
      {"nothing tracked, no entries", {}, {profile_with(5, {})}, {}, {}, false, 0,
       {"SyncNotice ok 1 Synced match history.", "PlayerProfiles 5"}},
      {"twelve entries", {}, {twelve_ending_at_500()}, {}, {}, false, 0,
       {"SyncNotice ok 1 Synced 12 matches (latest #500)", "PlayerProfiles 5"}},
      {"failed history", {}, {profile_with(5, {}, "HTTP 502 Bad Gateway from x: down")}, {}, {}, false, 0,
       {"SyncNotice failed 0 Sync failed: HTTP 502 Bad Gateway from x: down", "PlayerProfiles 5"}},
  };
  for (const auto& c : cases) {
    SetUp();
    prepare(c);
    run(sync_match_history(sync_args(std::nullopt, true)));
    EXPECT_EQ(sink_->lines(), c.want) << c.name;
    // With no focus, candidate or new salts there is nothing to wait for, so all three cases
    // expect zero.
    EXPECT_EQ(slept(), c.slept) << c.name;
    sink_ = std::make_shared<historytest::RecordingSink>();
    slept_ = {};
  }
}

TEST_F(HistorySync, TrackedMatchMissingDuringACooldown) {
  // Match 77 belongs to the account but is not in its history, and the API is cooling down for 40
  // seconds. The sync therefore keeps the row, says why it is waiting and tries a second pass.
  prepare({"", {pending_row(77, 5)}, {profile_with(5, {})}, {}, {}, false, 40});
  run(sync_match_history(sync_args(77, true)));
  EXPECT_EQ(sink_->lines(), (Lines{"LocalMatches", "AwaitedMatch 77", "LocalMatches",
                                   "SyncNotice failed 0 Match #77 awaiting Valve index (API salts cooldown 40s)",
                                   "PlayerProfiles 5",
                                   // the second pass
                                   "LocalMatches", "PlayerProfiles 5", "MatchMetadata 77 view"}));
  // Ten seconds more than the run in UnreportedRuns that finds its match in the first pass and
  // waits 3.
  EXPECT_EQ(slept(), seconds(13));
  // The row is still there because the history never held it. The exact time in the text depends
  // on the fixture's clock standing still.
  EXPECT_EQ(rows()[0].pending_status, std::optional<std::string>("API cooldown (40s) · checked 12:34"));
  EXPECT_EQ(backfilled_, std::vector<uint64_t>{77});
}

TEST_F(HistorySync, UnreportedRuns) {
  // In the first case the history already holds 77, so nothing is awaited and one pass is enough.
  // In the second, 77 is missing from the history, so it is awaited and a second pass follows.
  const Scenario cases[] = {
      {"match end, found in the history", {pending_row(77)}, {profile_with(5, {77})}, {}, {}, false, 0,
       {"LocalMatches", "LocalMatches", "AwaitedMatch none", "PlayerProfiles 5", "MatchMetadata 77 view"},
       seconds(3)},
      {"the newest candidate is the focus", {pending_row(77)}, {profile_with(5, {})}, {{77, 9}, {76, 8}}, {}, false,
       0,
       {"LocalMatches", "AwaitedMatch 77", "LocalMatches", "PlayerProfiles 5", "LocalMatches", "PlayerProfiles 5",
        "MatchMetadata 77 view"},
       seconds(13)},
  };
  for (const auto& c : cases) {
    SetUp();
    prepare(c);
    fake_.calls.clear();
    run(sync_match_history(sync_args(77, false)));
    EXPECT_EQ(sink_->lines(), c.want) << c.name;
    EXPECT_EQ(slept(), c.slept) << c.name;
    // The newest candidate is the focus itself, and the sync must not go on to probe the older 76
    // instead.
    for (const auto& call : fake_.calls) EXPECT_NE(call, "indexed 76") << c.name;
    sink_ = std::make_shared<historytest::RecordingSink>();
    slept_ = {};
  }
  // Depends on the order of the cases: the one whose match is never found has to stay last.
  EXPECT_TRUE(resolved_->copy().empty()) << "the last run never found its match";
}

TEST_F(HistorySync, AnIndexedCandidateIsLabelledRefetchedAndResolved) {
  // The first fetched profile lacks match 300 and the second holds it. The roster archive and the
  // index both know 300, so the candidate gets a local row, the profile is fetched again, and the
  // row is pruned once the history covers it.
  prepare({"", {}, {profile_with(5, {}), profile_with(5, {300})}, {{300, 1234}}, {{300, true}}});
  run(sync_match_history(sync_args(std::nullopt, false)));
  // The last three lines are the second pass; 300 is resolved by then, so no row changes and
  // LocalMatches is not repeated.
  EXPECT_EQ(sink_->lines(), (Lines{"LocalMatches", "LocalMatches", "AwaitedMatch none", "PlayerProfiles 5",
                                   "MatchMetadata 300 view", "AwaitedMatch none", "PlayerProfiles 5",
                                   "MatchMetadata 300 view"}));
  EXPECT_EQ(slept(), seconds(13));
  EXPECT_TRUE(resolved_->copy().contains(300));
  EXPECT_TRUE(rows().empty()) << "labelled, then pruned once the history held it";
}

TEST_F(HistorySync, NewSaltsPauseAndRunTheSecondPass) {
  // No rows and no candidates, so the new salts alone cause the second pass.
  prepare({"", {}, {profile_with(5, {})}, {}, {}, true});
  run(sync_match_history(sync_args(std::nullopt, false)));
  EXPECT_EQ(sink_->lines(), (Lines{"PlayerProfiles 5", "PlayerProfiles 5"}));
  EXPECT_EQ(slept(), seconds(13));
}

TEST_F(HistorySync, WithoutAnAccountOnlyTheFocusLabelBackfillAndSaltsHappen) {
  prepare({"", {pending_row(77)}, {}, {}, {}, true});
  // Reporting is on, yet no notice is expected: without an account there is no profile to fetch,
  // and the run ends with no wait and no second pass.
  run(sync_match_history(sync_args(77, true, false)));
  EXPECT_EQ(sink_->lines(), Lines{"LocalMatches"});
  EXPECT_EQ(fake_.calls, (Lines{"indexed 77", "salts 77"}));  // asked by the player: the salts may be spent
  EXPECT_EQ(slept(), seconds(0));
  // No later step replaces the label, so the row keeps the text it got when the check began.
  EXPECT_EQ(rows()[0].pending_status, std::optional<std::string>("Checking Valve API…"));
}

class StartupSync : public SyncScenarios {};

TEST_F(StartupSync, Runs) {
  LocalMatchSnapshot live = pending_row(90);
  live.is_active_live = true;
  LocalMatchSnapshot theirs = pending_row(60, 9);
  LocalMatchSnapshot theirs_with_me = pending_row(61, 9);
  theirs_with_me.enemy.push_back(LocalSnapshotPlayer{.account_id = 5, .name = "Tester"});
  // The last case goes through the three ways to pass over or pick a row: 90 is still live, 60
  // belongs to account 9 without this user, and 61 belongs to account 9 but lists account 5 among
  // the enemies, so 61 is awaited. In the second case the history covers the only row, so it is
  // pruned and nothing is awaited.
  const Scenario cases[] = {
      {"nothing new: no wait, no probe", {pending_row(77)}, {profile_with(5, {})}, {}, {}, false, 0,
       {"AwaitedMatch 77", "PlayerProfiles 5"}},
      {"every row covered", {pending_row(77)}, {profile_with(5, {77})}, {}, {}, false, 0,
       {"LocalMatches", "PlayerProfiles 5"}},
      {"indexed candidate", {pending_row(77)}, {profile_with(5, {}), profile_with(5, {300})}, {{300, 1234}},
       {{300, true}}, false, 0, {"LocalMatches", "LocalMatches", "AwaitedMatch 77", "PlayerProfiles 5"}, seconds(3)},
      {"new salts", {}, {profile_with(5, {})}, {}, {}, true, 0, {"PlayerProfiles 5"}, seconds(3)},
      {"another account's row holding the user", {live, theirs, theirs_with_me}, {profile_with(5, {})}, {}, {}, false,
       0, {"AwaitedMatch 61", "PlayerProfiles 5"}},
  };
  for (const auto& c : cases) {
    SetUp();
    prepare(c);
    fake_.calls.clear();
    run(startup_history_sync(startup_args()));
    // The profile is reported as soon as it comes, then once more at the end.
    Lines want = c.want;
    // The early report is common to all cases, so the table lists just what comes after it.
    want.insert(want.begin(), "PlayerProfiles 5");
    EXPECT_EQ(sink_->lines(), want) << c.name;
    EXPECT_EQ(slept(), c.slept) << c.name;
    // With no candidate there is nothing to look up, and a startup run must not spend index
    // requests on the stored rows.
    if (c.candidates.empty()) {
      for (const auto& call : fake_.calls) EXPECT_FALSE(call.starts_with("indexed")) << c.name;
    }
    sink_ = std::make_shared<historytest::RecordingSink>();
    slept_ = {};
  }
}

// For account 0 the owner of a row does not matter: 60 belongs to account 9 and is awaited here,
// though it is passed over for account 5 in the cases above. The live row 90 is skipped, and 60
// wins over 50 by coming first in the store.
TEST_F(StartupSync, AccountZeroReportsTheFirstFinishedRow) {
  LocalMatchSnapshot live = pending_row(90);
  live.is_active_live = true;
  prepare({"", {live, pending_row(60, 9), pending_row(50)}, {profile_with(0, {})}});
  run(startup_history_sync(startup_args(0)));
  EXPECT_EQ(sink_->lines(), (Lines{"PlayerProfiles 0", "AwaitedMatch 60", "PlayerProfiles 0"}));
  EXPECT_EQ(fake_.calls.front(), "profile 0 Tester force");
}

// A game folder on a drive that stopped: the sync goes on without the console log's matches
// instead of waiting for it, and the look ends on its own once the drive answers.
TEST_F(StartupSync, AConsoleLogThatDoesNotAnswerHoldsTheSyncOnlyAWhile) {
  // The same answers as in the indexed candidate case. If the sync did get match 300 from the
  // console log, it would probe the index and report more lines, so their absence shows that it
  // went on without the log.
  prepare({"", {}, {profile_with(5, {}), profile_with(5, {300})}, {{300, 1234}}, {{300, true}}});
  struct Drive {
    std::mutex m;
    std::condition_variable cv;
    bool answers = false;
  };
  // Shared ownership, because the look can still be waiting when the sync has returned; the
  // lambda's copy keeps the mutex and the condition variable alive until it ends.
  auto drive = std::make_shared<Drive>();
  StartupSyncArgs a = startup_args();
  // Far below the 5 seconds the faked look may block, so the limit is what lets the sync go on.
  a.env.console_look_limit = std::chrono::milliseconds(50);
  // The candidates are copied into the lambda, so a look that ends late does not read the
  // fixture's fake.
  a.env.calls.poll_console_log = [drive, found = fake_.candidates](const ConsoleWatchPaths&, uint32_t,
                                                                   std::span<const KnownMatch>, uint64_t) {
    std::unique_lock l(drive->m);
    // The predicate covers spurious wakeups and an answer given before the wait begins. The 5
    // second bound ends the look even if no signal comes.
    drive->cv.wait_for(l, std::chrono::seconds(5), [&] { return drive->answers; });
    return found;
  };
  run(startup_history_sync(std::move(a)));
  {
    // The flag is set under the lock, so the waiting thread cannot check it, miss the change and
    // then sleep through the notification.
    std::lock_guard l(drive->m);
    drive->answers = true;
  }
  drive->cv.notify_all();
  // The early report and the closing one, with nothing between them: no row was labelled and no
  // match is awaited.
  EXPECT_EQ(sink_->lines(), (Lines{"PlayerProfiles 5", "PlayerProfiles 5"}));
  for (const auto& call : fake_.calls) EXPECT_FALSE(call.starts_with("indexed")) << call;
}

}  // namespace
}  // namespace vv
