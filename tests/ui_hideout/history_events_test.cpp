#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "src/api/api_errors.h"
#include "src/core/text.h"
#include "src/records/match_detail_cache.h"
#include "src/ui/hideout/catalog_results.h"
#include "src/ui/hideout/history_results.h"
#include "src/ui/hideout/history_rows.h"
#include "src/ui/hideout/hideout_view_model.h"
#include "src/ui/hideout/tab_actions.h"
#include "src/core/player_message.h"
#include "src/ui/replays/replays_state.h"
#include "tests/support/files.h"
#include "tests/support/ports_kit.h"
#include "tests/support/service_failures.h"

namespace vv {
namespace {

using Items = std::map<uint64_t, std::vector<uint32_t>>;

MatchHistoryEntry entry(uint64_t match_id, bool pending = false) {
  MatchHistoryEntry e;
  e.match_id = match_id;
  e.start_time = match_id;
  e.match_duration_s = 100;
  e.is_local_pending = pending;
  return e;
}

LocalProfileSummary profile_of(uint32_t account, std::vector<uint64_t> matches) {
  LocalProfileSummary p;
  p.account_id = account;
  for (uint64_t id : matches) {
    p.recent_matches.push_back(entry(id));
    p.all_matches.push_back(entry(id));
  }
  return p;
}

LocalSnapshotPlayer snapshot_player(std::optional<uint32_t> account, std::string name) {
  LocalSnapshotPlayer p;
  p.account_id = account;
  p.name = std::move(name);
  return p;
}

LocalMatchSnapshot snapshot(uint64_t match_id, uint32_t account, std::vector<LocalSnapshotPlayer> friendly = {}) {
  LocalMatchSnapshot s;
  s.match_id = match_id;
  s.account_id = account;
  s.start_time = match_id;
  s.ended_at = match_id + 10;
  s.duration_s = 10;
  s.friendly = std::move(friendly);
  return s;
}

std::set<uint64_t> ids_of(const std::vector<LocalMatchSnapshot>& rows) {
  std::set<uint64_t> out;
  for (const auto& r : rows) out.insert(r.match_id);
  return out;
}

// The history, hideout and replays states for account 7 with a data directory, an item
// catalogue and some history maps; `follow` holds the last handler's follow-ups.
class HistoryEvents : public ::testing::Test {
 protected:
  HistoryEvents() {
    history.profile = profile_of(7, {1, 2});
    f.catalog.item_assets[1] = ItemAsset{};
    hideout.match_items = {{1, {10}}};
    hideout.match_row_extras[1] = MatchRowExtra{};
    hideout.requested_history_rows = {1};
  }
  template <class E>
  void pump(E event) {
    FeaturePorts ports = f.ports();
    follow = handle(history, hideout, replays.view, ports, HistoryInputs{account_id, data.path()}, event);
  }

  testkit::TempDir data{"vv_history_events_"};
  test::PortsKit f;
  uint32_t account_id = 7;
  HistoryState history;
  HideoutState hideout;
  ReplaysState replays;
  FollowUps follow;
};

TEST_F(HistoryEvents, ReplayDownloadedSelectsTheFileOrRemembersTheFailure) {
  const std::string path = (data.path() / "replays" / "143414938.dem").string();
  replays.view.downloads_in_progress = {143414938, 5};
  replays.view.download_errors = {{143414938, "old"}, {5, "other"}};
  pump(backend_events::ReplayDownloaded{143414938, std::filesystem::path(path)});
  EXPECT_EQ(replays.view.downloads_in_progress, (std::set<uint64_t>{5}));
  EXPECT_EQ(replays.view.download_errors, (std::map<uint64_t, std::string>{{5, "other"}}));
  EXPECT_EQ(replays.view.selected_library_key, "dem:" + path);
  EXPECT_EQ(replays.view.last_downloaded_path, std::filesystem::path(path));
  EXPECT_EQ(f.status, (StatusLine{1, "Downloaded #143414938.dem \u2014 ready to watch!"}));
  EXPECT_TRUE(follow.scan_replay_library && follow.request_images);

  const uint64_t rev = hideout.history_revision;
  pump(backend_events::ReplayDownloaded{143414938, std::unexpected(std::string("Replay not ready"))});
  EXPECT_EQ(replays.view.download_errors.at(143414938), "Replay not ready");
  EXPECT_EQ(f.status, (StatusLine{0, "Replay not ready"}));
  EXPECT_EQ(hideout.history_revision, bump_revision(rev));
  EXPECT_EQ(replays.view.selected_library_key, "dem:" + path) << "a failure keeps the selection";
}

// The status line hears of a download when it starts, at each step while its line is down (each
// wait, each ask) or its folder does not answer, and when it moves again, not at each step between; the row follows every step; a step after the
// end is dropped.
TEST_F(HistoryEvents, ADownloadsProgressReachesTheRowAndItsTurnsTheStatusLine) {
  using namespace std::chrono_literals;
  constexpr uint64_t kMiB = 1024 * 1024;
  replays.view.downloads_in_progress = {5};
  const auto silent = [](uint64_t bytes) {
    DownloadProgress p{bytes, 16 * kMiB, 0, std::nullopt};
    p.silent_folder = "/mnt/replays";
    return p;
  };
  const struct {
    DownloadProgress step;
    std::optional<StatusLine> status;  // none: the line before stays
  } steps[] = {
      {{1 * kMiB, 16 * kMiB, 0, std::nullopt, true},  // taken up from a part an earlier run kept
       StatusLine{1, "Match #5's replay: asking Valve's replay server again now, to go on from 1 of 16 MB (6 %)\u2026"}},
      {{1 * kMiB, 16 * kMiB, 2 * kMiB, std::nullopt},
       StatusLine{1, "Downloading match #5's replay: 1 of 16 MB (6 %) at 2 MB/s."}},
      {{7 * kMiB, 16 * kMiB, 2 * kMiB, std::nullopt}, std::nullopt},
      {silent(7 * kMiB),
       StatusLine{0, "Match #5's replay: the replays folder /mnt/replays is not answering (a network drive that "
                     "stopped?), at 7 of 16 MB (43 %): the download goes on once it answers."}},
      {{7 * kMiB, 16 * kMiB, 2 * kMiB, std::nullopt},
       StatusLine{1, "Downloading match #5's replay: 7 of 16 MB (43 %) at 2 MB/s."}},
      {{7 * kMiB, 16 * kMiB, 0, 8s},
       StatusLine{0, "Match #5's replay: the connection stopped at 7 of 16 MB (43 %). It is asked again by itself in "
                     "8 s, from where it stopped."}},
      {{7 * kMiB, 16 * kMiB, 0, 16s},
       StatusLine{0, "Match #5's replay: the connection stopped at 7 of 16 MB (43 %). It is asked again by itself in "
                     "16 s, from where it stopped."}},
      {{7 * kMiB, 16 * kMiB, 0, std::nullopt, true},
       StatusLine{0, "Match #5's replay: asking Valve's replay server again now, to go on from 7 of 16 MB (43 %)\u2026"}},
      {{8 * kMiB, 16 * kMiB, 1 * kMiB, std::nullopt},
       StatusLine{1, "Downloading match #5's replay: 8 of 16 MB (50 %) at 1 MB/s."}},
  };
  for (const auto& st : steps) {
    f.status = StatusLine{1, "before"};
    const uint64_t rev = hideout.history_revision;
    pump(backend_events::ReplayDownloadProgress{5, st.step});
    EXPECT_EQ(f.status, st.status.value_or(StatusLine{1, "before"}));
    EXPECT_EQ(replays.view.download_progress.at(5), st.step);
    EXPECT_EQ(hideout.history_revision, bump_revision(rev)) << "the row is built again";
  }
  pump(backend_events::ReplayDownloaded{5, std::unexpected(std::string("x")), true});
  EXPECT_FALSE(replays.view.download_progress.contains(5));
  EXPECT_TRUE(replays.view.downloads_not_ready.contains(5));
  pump(backend_events::ReplayDownloadProgress{5, {}});
  EXPECT_FALSE(replays.view.download_progress.contains(5)) << "a late step of a download that ended";
}

TEST_F(HistoryEvents, MatchDetailReadyShowsItsOutcomeAndClearsOnlyItsOwnRequest) {
  replays.view.pending_detail_request = 8;
  const uint64_t rev = hideout.history_revision;
  pump(backend_events::MatchDetailReady{9, "Match 9 not found"});
  EXPECT_EQ(f.status, (StatusLine{0, "Match 9 not found"}));
  EXPECT_EQ(hideout.history_revision, rev);
  EXPECT_FALSE(follow.scan_replay_library);

  // The detail now on disk completes the pending row of its match.
  history.profile.recent_matches.push_back(entry(9, true));
  CachedMatchDetail detail{9, 600, 0, {CachedMatchPlayer{7, "Me", 0, 0, 3}}};
  ASSERT_TRUE(save_cached_match_detail(match_detail_cache_path(data.path(), 9), detail));
  pump(backend_events::MatchDetailReady{9, std::nullopt});
  EXPECT_EQ(f.status, (StatusLine{1, "Loaded match info for #9."}));
  EXPECT_EQ(replays.view.pending_detail_request, 8u);
  EXPECT_EQ(hideout.history_revision, bump_revision(rev));
  EXPECT_FALSE(history.profile.recent_matches.back().is_local_pending);
  EXPECT_TRUE(hideout.match_row_extras.contains(9));

  pump(backend_events::MatchDetailReady{8, "gone"});
  EXPECT_EQ(replays.view.pending_detail_request, std::nullopt);
}

TEST_F(HistoryEvents, HistoryRowsOfAnotherAccountChangeNothing) {
  const StatusLine status = f.status;
  const uint64_t rev = hideout.history_revision;
  backend_events::HistoryRows rows{5, {}, {{2, {20}}}, {{2, MatchRowExtra{{21}, "RANKED", {}, {}}}}};
  pump(rows);
  EXPECT_EQ(hideout.history_revision, rev);
  EXPECT_EQ(hideout.match_items, (Items{{1, {10}}}));
  EXPECT_EQ(hideout.match_row_extras.size(), 1u);
  EXPECT_EQ(f.status, status);
}

TEST_F(HistoryEvents, HistoryRowsStoreItemsAndExtras) {
  hideout.match_items[3] = {30};
  backend_events::HistoryRows rows{7, {}, {{1, {11}}}, {}};
  rows.row_extras[2] = MatchRowExtra{{}, "RANKED", {}, {}};      // no items: no entry
  rows.row_extras[3] = MatchRowExtra{{31}, "STANDARD", {}, {}};  // an entry exists: kept
  rows.row_extras[4] = MatchRowExtra{{41, 42}, std::nullopt, {}, {}};
  const uint64_t rev = hideout.history_revision;
  pump(rows);
  EXPECT_EQ(hideout.match_items, (Items{{1, {11}}, {3, {30}}, {4, {41, 42}}}));
  EXPECT_EQ(hideout.match_row_extras.at(2).mode_label, "RANKED");
  EXPECT_EQ(hideout.match_row_extras.at(3).end_items, (std::vector<uint32_t>{31}));
  EXPECT_EQ(hideout.match_row_extras.size(), 4u);
  EXPECT_EQ(hideout.history_revision, bump_revision(rev));
}

TEST_F(HistoryEvents, ProfileOfAnotherAccountIsDropped) {
  history.local_matches = {snapshot(1, 7)};
  const LocalProfileSummary before = history.profile;
  const uint64_t rev = hideout.history_revision;
  pump(backend_events::PlayerProfiles{profile_of(5, {1, 3})});
  EXPECT_EQ(history.profile, before);
  EXPECT_FALSE(history.favorite_known) << "the selected account's favourite is still to come";
  EXPECT_EQ(hideout.history_revision, rev);
  EXPECT_EQ(ids_of(history.local_matches), (std::set<uint64_t>{1}));
  EXPECT_EQ(hideout.match_items, (Items{{1, {10}}}));
  EXPECT_TRUE(f.commands().empty());
  EXPECT_FALSE(follow.request_images || follow.load_hideout_scene || follow.scan_replay_library);
}

TEST_F(HistoryEvents, ProfileOfTheNewlySelectedAccountResetsItsMaps) {
  // Account 7 was just selected; the profile shown is still account 5's. No item list came (the
  // assets service is down): the rows are asked all the same, for their rosters and names.
  history.profile = profile_of(5, {1});
  f.catalog.item_assets.clear();
  hideout.awaiting_match_id = 99;
  pump(backend_events::PlayerProfiles{profile_of(7, {2, 3})});
  EXPECT_EQ(history.profile.account_id, 7u);
  EXPECT_TRUE(history.favorite_known);
  EXPECT_TRUE(hideout.match_items.empty());
  EXPECT_TRUE(hideout.match_row_extras.empty());
  EXPECT_EQ(hideout.awaiting_match_id, std::nullopt);
  // The applied profile asks for its rows.
  const auto refresh = f.commands_of<commands::RefreshHistoryRows>();
  ASSERT_EQ(refresh.size(), 1u);
  EXPECT_EQ(refresh[0].account_id, 7u);
  EXPECT_EQ(std::set<uint64_t>(refresh[0].match_ids.begin(), refresh[0].match_ids.end()),
            (std::set<uint64_t>{2, 3}));
  EXPECT_EQ(hideout.requested_history_rows, (std::set<uint64_t>{2, 3}));
  EXPECT_TRUE(follow.scan_replay_library && follow.load_hideout_scene && follow.run_match_hook && follow.request_images);
}

TEST_F(HistoryEvents, AwaitedMatchClearsOnceIndexedForTheSameAccount) {
  struct Case {
    const char* name;
    bool pending_in_profile;
    bool listed;
    bool cleared;
  } cases[] = {
      {"indexed", false, true, true},
      {"still pending", true, true, false},
      {"not listed", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pump(backend_events::AwaitedMatch{50});
    EXPECT_EQ(hideout.awaiting_match_id, 50u);
    LocalProfileSummary p = profile_of(7, {1});
    if (c.listed) p.recent_matches.insert(p.recent_matches.begin(), entry(50, c.pending_in_profile));
    pump(backend_events::PlayerProfiles{p});
    EXPECT_EQ(hideout.awaiting_match_id.has_value(), !c.cleared);
    EXPECT_EQ(hideout.match_items.at(1), (std::vector<uint32_t>{10})) << "same account: maps kept";
  }
  pump(backend_events::AwaitedMatch{std::nullopt});
  EXPECT_EQ(hideout.awaiting_match_id, std::nullopt);
}

TEST_F(HistoryEvents, ProfileRemovesTheLocalSnapshotsItCovers) {
  struct Case {
    const char* name;
    uint32_t account;  // selected and in the profile
    std::vector<LocalMatchSnapshot> local;
    std::set<uint64_t> kept;
  };
  const std::vector<Case> cases = {
      {"own, unknown and played-in snapshots go; another account's stays",
       7,
       {snapshot(1, 7), snapshot(2, 0), snapshot(3, 9, {snapshot_player(7, "me")}), snapshot(4, 9, {snapshot_player(8, "x")}),
        snapshot(60, 7)},
       {4, 60}},
      {"account 0 removes every covered snapshot", 0, {snapshot(1, 7), snapshot(4, 9), snapshot(60, 9)}, {60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    account_id = c.account;
    history.profile = profile_of(c.account, {});
    history.local_matches = c.local;
    replays.view.library_view_cache = LibraryViewCache{};
    pump(backend_events::PlayerProfiles{profile_of(c.account, {1, 2, 3, 4})});
    EXPECT_EQ(ids_of(history.local_matches), c.kept);
    EXPECT_EQ(history.history_local_matches, history.local_matches);
    EXPECT_FALSE(replays.view.library_view_cache.has_value());
  }
}

// A refresh that brought no history keeps the rows on screen, with the reason beside them.
TEST_F(HistoryEvents, FailedRefreshKeepsTheShownHistory) {
  pump(backend_events::PlayerProfiles{profile_of(7, {1, 2})});
  LocalProfileSummary failed = profile_of(7, {});
  failed.failure = testkit::status_failure(
      503, "/v1/players/7/match-history",
      "HTTP 503 Service Unavailable from https://api.deadlock-api.com/v1/players/7/match-history: x");
  failed.error = player_error_text("your match history", *failed.failure);
  const uint64_t rev = hideout.history_revision;
  history.profile.loading = true;  // a Sync asked it
  pump(backend_events::PlayerProfiles{failed});
  EXPECT_FALSE(history.profile.loading);
  EXPECT_EQ(history.profile.recent_matches.size(), 2u);
  ASSERT_TRUE(history.profile.error);
  EXPECT_EQ(*history.profile.error,
            "Your match history can't be loaded: the community API is having trouble. Try again in a few minutes. "
            "Showing the matches saved before.\nHTTP 503 Service Unavailable from "
            "https://api.deadlock-api.com/v1/players/7/match-history: x");
  EXPECT_EQ(hideout.history_revision, bump_revision(rev));
}

// The player's own asks that wait on a slow service say so within seconds: what they wait for,
// for how long and how long so far, above the rows and in the cold install's card, and a Sync's
// status line says it too; once the history's ask gave up, when it is asked again and how long
// that ask will wait. The words say the service is slow, never the player's line.
TEST_F(HistoryEvents, ASlowProfileSaysWhatItWaitsForAndWhenItIsAskedAgain) {
  platform::FakeClock clock;
  const uint64_t now = clock.unix_seconds();
  const auto view = [&] {
    update_history_view_rows(hideout, HistoryViewInputs{&history.profile, &history.local_matches, nullptr, nullptr,
                                                        &f.catalog.hero_assets, &f.catalog.item_assets},
                             clock);
    return hideout.history_view;
  };
  for (const bool cold : {false, true}) {
    SCOPED_TRACE(cold ? "cold install" : "warm install");
    history.profile = profile_of(7, cold ? std::vector<uint64_t>{} : std::vector<uint64_t>{1, 2});
    f.status = StatusLine{1, std::string(kSyncingText)};
    backend_events::ServiceWaits waits;
    waits.waits = {ServiceWait{WaitSubject::History, WaitService::CommunityApi, now - 12, 600},
                   ServiceWait{WaitSubject::Profile, WaitService::CommunityApi, now - 5, 120}};
    pump(waits);
    const std::string waiting = "Waiting up to 10 min for the community API: your match history and profile, 0:12 so far.";
    EXPECT_EQ(view().profile_waiting, waiting);
    EXPECT_EQ(f.status.text, std::string(kSyncingText) +
                                 " waiting up to 10 min for the community API: your match history and profile.");
    const ui::ProfileKnowledge known{true, true, false, {}};
    if (cold) {
      EXPECT_EQ(ui::history_empty_card(view(), known), (ui::HistoryEmptyCard{"Loading match history\u2026", waiting, true}));
    }

    // The history's ask gave up at its minute: when it is asked again, counting down.
    LocalProfileSummary failed = profile_of(7, {});
    ServiceFailure slow = testkit::connection_failure(FailureKind::TimedOut, "operation timed out");
    slow.gave_up_after = std::chrono::seconds(60);
    slow.route = "/v1/players/7/match-history";
    failed.failure = failed.history_failure = slow;
    failed.error = player_error_text("your match history", slow);
    EXPECT_EQ(split_player_message(*failed.error).sentence,
              "Your match history can't be loaded now: the community API is slow and did not answer within 1 min.");
    pump(backend_events::PlayerProfiles{failed});
    backend_events::ServiceWaits again;
    again.profile_asked_again_at = now + 12;
    again.profile_next_limit_s = 120;
    pump(again);
    const std::string when = "The community API did not answer your match history within 1 min; asked again in 12 s, "
                             "waiting up to 2 min.";
    EXPECT_EQ(view().profile_waiting, when);
    if (cold) {
      EXPECT_EQ(ui::history_empty_card(view(), known),
                (ui::HistoryEmptyCard{"Match history could not be loaded yet", when, false}));
    }
    clock.advance(std::chrono::seconds(4));
    EXPECT_NE(view().profile_waiting.find("asked again in 8 s"), std::string::npos) << view().profile_waiting;
    clock = platform::FakeClock{};
  }
}

// A failed Sync's red line goes once the profile it was about comes whole (the service mended,
// the sign-in page of a cafe network gone); a line put up since stays.
TEST_F(HistoryEvents, AFailedSyncsLineGoesWhenTheProfileComesWhole) {
  const auto sync_said = [&](std::string text) {
    backend_events::SyncNotice n{false, 0, std::move(text), true};
    FeaturePorts ports = f.ports();
    (void)handle(f.catalog, history, hideout, ports, account_id, n);
  };
  LocalProfileSummary failed = profile_of(7, {1, 2});
  failed.failure = testkit::connection_failure(FailureKind::SignIn, "Web page instead of data");
  failed.error = player_error_text("your match history", *failed.failure);
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "another line since" : "the Sync's line");
    const std::string line = "Sync failed: " + *failed.error;
    sync_said(line);
    pump(backend_events::PlayerProfiles{failed});
    EXPECT_EQ(f.status.text, line) << "still failing";
    if (replaced) f.status = StatusLine{1, "Downloaded #5.dem"};
    pump(backend_events::PlayerProfiles{profile_of(7, {1, 2, 3})});
    EXPECT_EQ(f.status.text, replaced ? "Downloaded #5.dem" : "");
  }
}

TEST_F(HistoryEvents, ProfileGetsThePendingLocalRowsAndTheirItems) {
  LocalSnapshotPlayer me = snapshot_player(7, "me");
  me.end_items = {70, 71};
  history.local_matches = {snapshot(60, 7, {me})};
  const uint64_t rev = hideout.history_revision;
  pump(backend_events::PlayerProfiles{profile_of(7, {1, 2})});
  ASSERT_EQ(history.profile.recent_matches.size(), 3u);
  EXPECT_EQ(history.profile.recent_matches[0].match_id, 60u);
  EXPECT_TRUE(history.profile.recent_matches[0].is_local_pending);
  EXPECT_EQ(hideout.match_items.at(60), (std::vector<uint32_t>{70, 71}));
  EXPECT_EQ(hideout.history_revision, bump_revision(rev));
}

TEST_F(HistoryEvents, LocalAndWatchedMatchStores) {
  LocalSnapshotPlayer me = snapshot_player(7, "me");
  me.end_items = {70};
  hideout.match_items[60] = {1};  // an existing entry is not replaced
  replays.view.library_view_cache = LibraryViewCache{};
  const uint64_t rev = hideout.history_revision;
  pump(backend_events::LocalMatches{{snapshot(60, 7, {me}), snapshot(61, 7, {me})}});
  EXPECT_EQ(ids_of(history.local_matches), (std::set<uint64_t>{60, 61}));
  EXPECT_EQ(history.history_local_matches, history.local_matches);
  EXPECT_FALSE(replays.view.library_view_cache.has_value());
  EXPECT_EQ(history.profile.recent_matches.size(), 4u);
  EXPECT_EQ(hideout.match_items.at(60), (std::vector<uint32_t>{1}));
  EXPECT_EQ(hideout.match_items.at(61), (std::vector<uint32_t>{70}));
  EXPECT_EQ(hideout.history_revision, bump_revision(rev));

  WatchedMatchRecord w;
  w.match_id = 3;
  replays.view.library_view_cache = LibraryViewCache{};
  pump(backend_events::WatchedMatches{{w}});
  ASSERT_EQ(history.watched_matches.size(), 1u);
  EXPECT_EQ(history.watched_matches[0].match_id, 3u);
  EXPECT_FALSE(replays.view.library_view_cache.has_value());
  EXPECT_TRUE(follow.request_images);
}

// The catalog asks for the details of the rows not yet asked for and hands the window what it
// unlocks.
TEST_F(HistoryEvents, CatalogAsksForTheRowsAndUnlocksTheRest) {
  f.images.failed_images.insert("item_77");
  backend_events::AssetCatalog cat;
  cat.items = {ItemAsset{.id = 3}};
  FeaturePorts ports = f.ports();
  const FollowUps out = handle(f.catalog, history, hideout, ports, account_id, cat);
  EXPECT_EQ(f.catalog.item_assets.size(), 1u);
  const auto refresh = f.commands_of<commands::RefreshHistoryRows>();
  ASSERT_EQ(refresh.size(), 1u);
  EXPECT_EQ(refresh[0].match_ids, (std::vector<uint64_t>{2}));
  EXPECT_TRUE(f.images.failed_images.empty());
  EXPECT_TRUE(out.request_images && out.scan_replay_library && out.load_hideout_scene && out.run_catalog_hooks &&
              out.bump_live_revision);
}

// The rows' answer says what is still coming until it is whole, and which rows' boxes wait for an
// item list asked again; a profile of another account starts both over.
// What an ask of the rows gave up stays said, with when it is asked again once the backend's
// schedule says; the next ask's progress takes its place.
TEST_F(HistoryEvents, RowsGivenUpSayWhenTheyAreAskedAgain) {
  platform::FakeClock clock;
  backend_events::HistoryRows page;
  page.account_id = account_id;
  page.row_extras = {{2, MatchRowExtra{}}};
  HistoryRowsProgress gave_up{2, {}, false};
  gave_up.pages_given_up = {1, 2};
  gave_up.given_up_after_s = 60;
  gave_up.next_waits_s = 120;
  page.progress = gave_up;
  pump(page);
  backend_events::HistoryRows when;
  when.account_id = account_id;
  when.asked_again_at = clock.unix_seconds() + 15;
  pump(when);
  const auto view = [&] {
    update_history_view_rows(hideout, HistoryViewInputs{&history.profile, &history.local_matches, nullptr, nullptr,
                                                        &f.catalog.hero_assets, &f.catalog.item_assets},
                             clock);
    return hideout.history_view.rows_waiting;
  };
  EXPECT_EQ(view(), "The community API did not answer roster pages 1\u20132 of 2 within 1 min; asked again in 15 s, "
                    "waiting up to 2 min.");
  clock.advance(std::chrono::seconds(5));
  EXPECT_EQ(view(), "The community API did not answer roster pages 1\u20132 of 2 within 1 min; asked again in 10 s, "
                    "waiting up to 2 min.");
  backend_events::HistoryRows again;
  again.account_id = account_id;
  again.progress = HistoryRowsProgress{2, {1, 2}, false};
  again.progress->waits_s = 120;
  pump(again);
  EXPECT_EQ(view(), "Waiting up to 2 min for the community API: roster pages 1\u20132 of 2\u2026");
}

TEST_F(HistoryEvents, RowsSayWhatIsStillComingAndWhichItemsAreUpdating) {
  backend_events::HistoryRows page;
  page.account_id = account_id;
  page.row_extras = {{2, MatchRowExtra{}}};
  page.progress = HistoryRowsProgress{3, {2, 3}, true};
  pump(page);
  ASSERT_TRUE(hideout.rows_progress);
  EXPECT_EQ(hideout.rows_progress->pages_coming, (std::vector<uint16_t>{2, 3}));
  backend_events::HistoryRows untold;  // the backend's own: progress not told
  untold.account_id = account_id;
  untold.items_updating = {{2, 2}, {1, 1}};
  pump(untold);
  EXPECT_TRUE(hideout.rows_progress);
  EXPECT_EQ(hideout.items_updating, (std::map<uint64_t, uint16_t>{{1, 1}, {2, 2}}));
  update_history_view_rows(hideout, HistoryViewInputs{&history.profile, &history.local_matches, nullptr, nullptr,
                                                      &f.catalog.hero_assets, &f.catalog.item_assets},
                           platform::system_clock());
  EXPECT_EQ(hideout.history_view.rows_waiting, "Waiting for the community API: roster pages 2\u20133 of 3, names\u2026");

  backend_events::HistoryRows whole;
  whole.account_id = account_id;
  whole.progress = HistoryRowsProgress{};
  whole.items_updating = {{2, 0}};
  pump(whole);
  EXPECT_FALSE(hideout.rows_progress);
  EXPECT_EQ(hideout.items_updating, (std::map<uint64_t, uint16_t>{{1, 1}}));

  pump(backend_events::PlayerProfiles{profile_of(8, {5})});
  account_id = 8;
  pump(backend_events::PlayerProfiles{profile_of(8, {5})});
  EXPECT_TRUE(hideout.items_updating.empty());
}

// The lists are asked again for a hero the rows name and lack: the row's portrait and its roster
// chip say so until the hero list has it. A row the community API has not stored says when it is
// asked again, in minutes that count down (the view is built again when they change), while the
// ask is out, and no more once the row came.
TEST_F(HistoryEvents, RowsSayWhenTheirHeroIsUpdatingAndWhenTheyAreAskedAgain) {
  history.profile = profile_of(7, {1, 2});
  history.profile.recent_matches[0].hero_id = 70;
  MatchRowExtra extra;
  extra.friendly = {MatchRosterPlayer{.account_id = 7, .hero_id = 70}, MatchRosterPlayer{.account_id = 8, .hero_id = 3}};
  hideout.match_row_extras[1] = extra;
  platform::FakeClock clock;
  const auto rebuilt = [&] {
    bump_history(hideout);
    update_history_view_rows(hideout, history, f.catalog, replays, clock);
    return hideout.history_view.rows;
  };
  FeaturePorts ports = f.ports();
  backend_events::ListsUpdating updating{{70}, {}};
  (void)handle(f.catalog, history, hideout, ports, account_id, updating);
  auto rows = rebuilt();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].hero_updating);
  EXPECT_TRUE(rows[0].friendly[0].hero_updating);
  EXPECT_FALSE(rows[0].friendly[1].hero_updating);
  backend_events::AssetCatalog cat;
  cat.heroes = {HeroAsset{.id = 70, .name = "Newcomer"}};
  cat.items = {ItemAsset{.id = 1}};
  (void)handle(f.catalog, history, hideout, ports, account_id, cat);
  rows = rebuilt();
  EXPECT_FALSE(rows[0].hero_updating) << "the new list has it, before the ask's end is told";
  EXPECT_EQ(rows[0].title, "Newcomer");

  backend_events::HistoryRows waiting;
  waiting.account_id = account_id;
  waiting.unstored = {{2, UnstoredRow{UnstoredRow::Next::At, clock.unix_seconds() + 150}}};
  pump(waiting);
  update_history_view_rows(hideout, history, f.catalog, replays, clock);
  EXPECT_EQ(hideout.history_view.rows[1].unstored_when, "Asked again in 3 min");
  clock.advance(std::chrono::seconds(30));
  update_history_view_rows(hideout, history, f.catalog, replays, clock);
  EXPECT_EQ(hideout.history_view.rows[1].unstored_when, "Asked again in 2 min") << "built again without an event";
  waiting.unstored = {{2, UnstoredRow{UnstoredRow::Next::Asking, 0}}};
  pump(waiting);
  EXPECT_EQ(rebuilt()[1].unstored_when, "Asking again now\u2026");
  backend_events::HistoryRows came;
  came.account_id = account_id;
  came.row_extras = {{2, MatchRowExtra{}}};
  pump(came);
  EXPECT_FALSE(rebuilt()[1].unstored);
  EXPECT_TRUE(hideout.unstored_rows.empty());
}

// Rows answered while no item list was known got rosters but no end items: the first item list
// asks again for those that still lack them, a later list does not; a row still under way is not
// asked twice, and one that comes without items is not asked again (the backend tells its items
// once it has a list).
TEST_F(HistoryEvents, TheFirstItemListAsksAgainForTheRowsWithoutItems) {
  f.catalog.item_assets.clear();
  history.profile = profile_of(7, {1, 2, 3, 4});
  hideout.requested_history_rows = {1, 2, 3, 4};
  hideout.match_row_extras[2] = MatchRowExtra{};  // rosters came, items could not
  backend_events::AssetCatalog cat;
  cat.items = {ItemAsset{.id = 3}};
  FeaturePorts ports = f.ports();
  (void)handle(f.catalog, history, hideout, ports, account_id, cat);
  auto refresh = f.commands_of<commands::RefreshHistoryRows>();
  ASSERT_EQ(refresh.size(), 1u);
  EXPECT_EQ(refresh[0].match_ids, (std::vector<uint64_t>{2})) << "3 and 4 are under way";
  (void)handle(f.catalog, history, hideout, ports, account_id, cat);
  EXPECT_TRUE(f.commands_of<commands::RefreshHistoryRows>().empty()) << "asked once";

  // 3 comes without items (asked before the backend had the list), 4 with them.
  backend_events::HistoryRows late;
  late.account_id = account_id;
  late.row_extras = {{3, MatchRowExtra{}}, {4, MatchRowExtra{}}};
  late.match_items = {{4, {}}};
  pump(late);
  EXPECT_TRUE(f.commands_of<commands::RefreshHistoryRows>().empty()) << "not asked again";
  EXPECT_FALSE(hideout.match_items.contains(3));
  EXPECT_TRUE(hideout.match_items.contains(4));
}

}  // namespace
}  // namespace vv
