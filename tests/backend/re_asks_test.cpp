// The asks the backend makes again by itself: the schedule on its own, then the loop's side of
// it on a manual clock (the tasks stood in for by recorders that answer at once), then the whole
// service against a loopback server whose assets service hangs and whose community API fails
// before it mends.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "src/api/api_errors.h"
#include "src/backend/backend_thread.h"
#include "src/backend/builds.h"
#include "src/backend/history.h"
#include "src/backend/live_match.h"
#include "src/backend/lookup.h"
#include "src/backend/re_asks.h"
#include "src/backend/service_start_up.h"
#include "src/core/player_message.h"
#include "src/history/history_fetch_tasks.h"
#include "src/history/history_sync.h"
#include "tests/backend/service_kit.h"
#include "tests/backend/whole_service.h"
#include "tests/support/files.h"
#include "tests/support/loopback_http/loopback_server.h"
#include "tests/support/service_failures.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const Instant t0 = Instant{} + 1000h;

TEST(ReAskSchedule, EachFailureWaitsLongerUpToFiveMinutes) {
  ReAskSchedule s;
  Instant now = t0;
  std::vector<std::chrono::seconds> waits;
  for (int i = 0; i < 8; ++i) {
    s.failed(ReAsk::Profile, now);
    const Instant due = *s.next_due();
    EXPECT_TRUE(s.take_due(due - 1ms).empty());
    EXPECT_EQ(s.take_due(due), std::vector<ReAsk>{ReAsk::Profile});
    EXPECT_FALSE(s.next_due()) << "under way: not asked twice";
    waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(due - now));
    now = due + 2s;  // the ask takes its time
  }
  EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{15s, 30s, 60s, 120s, 240s, 300s, 300s, 300s}));
  // The same failure told twice (a task reports its profile twice) does not move it on.
  s.failed(ReAsk::Profile, now);
  s.failed(ReAsk::Profile, now + 1s);
  EXPECT_EQ(*s.next_due() - now, 300s);
  s.answered(ReAsk::Profile, now);
  EXPECT_FALSE(s.failing(ReAsk::Profile));
  s.failed(ReAsk::Profile, now);
  EXPECT_EQ(*s.next_due() - now, 15s) << "an answer starts the schedule over";
}

// While the line does not carry the asks (a network that asks to sign in, no connection), each
// waits the first delay only: the line coming back is heard within 15 s, however long it was
// down; the first failure of the service itself waits on from where the count stands.
TEST(ReAskSchedule, ALineThatIsDownIsAskedAgainSoon) {
  ReAskSchedule s;
  Instant now = t0;
  for (int i = 0; i < 6; ++i) {
    s.failed(ReAsk::Profile, now, std::nullopt, true);
    const Instant due = *s.next_due();
    EXPECT_EQ(due - now, 15s) << i;
    (void)s.take_due(due);
    now = due + 1s;
  }
  s.failed(ReAsk::Profile, now);
  EXPECT_EQ(*s.next_due() - now, 300s);
}

TEST(ReAskSchedule, AnAnswerCallsTheServicesOtherFailuresButNoNamedWait) {
  ReAskSchedule s;
  s.failed(ReAsk::Profile, t0, t0 + 600s);  // a 429 that named ten minutes
  s.failed(ReAsk::HistoryRows, t0);
  s.failed(ReAsk::HeroList, t0);
  s.failed(ReAsk::ItemList, t0);
  EXPECT_EQ(*s.next_due(), t0 + 15s);
  // The community API answers: nothing of it is due before the named wait; the assets service's
  // lists keep their own times.
  s.failed(ReAsk::BuildsCatalog, t0);
  (void)s.take_due(t0 + 15s);  // all four but the profile go out
  s.failed(ReAsk::HistoryRows, t0 + 16s);
  s.failed(ReAsk::HeroList, t0 + 16s);
  s.failed(ReAsk::ItemList, t0 + 16s);
  s.answered(ReAsk::BuildsCatalog, t0 + 20s);
  EXPECT_EQ(s.take_due(t0 + 20s), (std::vector<ReAsk>{ReAsk::HeroList, ReAsk::ItemList}));
  s.answered(ReAsk::HistoryRows, t0 + 21s);
  EXPECT_TRUE(s.take_due(t0 + 21s).empty()) << "the profile waits for its 429";
  // Sync calls every failure but the named wait.
  s.failed(ReAsk::HeroList, t0 + 22s);
  s.all_due(t0 + 23s);
  EXPECT_EQ(s.take_due(t0 + 23s), std::vector<ReAsk>{ReAsk::HeroList});
  EXPECT_EQ(s.take_due(t0 + 600s), std::vector<ReAsk>{ReAsk::Profile});
  // Sent by the player: not asked again while it is under way.
  s.failed(ReAsk::Profile, t0 + 601s);
  s.sent(ReAsk::Profile);
  EXPECT_TRUE(s.take_due(t0 + 2000s).empty());
}

// The plain history's stamp moves when it is asked; a failure of that ask is kept as the reason
// the rows shown are not updated while later profiles read the same rows (a fresh cached copy),
// and ends once the service answered the history again (its rows written since), the stored
// form included: a re-ask that succeeded is no longer "Not updated". Another part of the profile
// that failed with the plain ask (its rank) says nothing of the rows: its re-ask that answers is
// not "Not updated" either.
TEST(PlainHistoryWatch, AFailedPlainAskKeepsTheHistoryNotUpdatedUntilTheServiceAnswersIt) {
  const std::string technical = "HTTP request failed (http://x/v1/players/5/match-history): refused";
  const std::string failed = "Your match history can't be loaded: the community API could not be reached.\n" + technical;
  const auto t0 = std::filesystem::file_time_type{} + std::chrono::hours(1000);
  struct Step {
    std::optional<std::string> stamp;
    std::optional<std::filesystem::file_time_type> written;
    std::optional<std::string> error;  // the profile's own
    bool not_updated;                  // what the window gets
    bool history = true;               // the error is the history's
  } steps[] = {
      {"100", t0, failed, true},                // the plain ask failed, the stored form stood in
      {"100", t0, std::nullopt, true},          // the same rows read again from the cache
      {"100", t0 + 20s, std::nullopt, false},   // the stored form answered: updated
      {"100", t0 + 20s, std::nullopt, false},
      {"3700", t0 + 20s, failed, true},         // the next plain ask failed
      {"3700", t0 + 20s, std::nullopt, true},
      {"7300", t0 + 90s, std::nullopt, false},  // asked again an hour later, and answered
      {"11000", t0 + 200s, failed, true, false},  // answered; the rank part failed
      {"11000", t0 + 200s, std::nullopt, false},  // the re-ask answered whole, the rows as they were
      {"11000", t0 + 200s, failed, true},         // the stored form failed (or came back empty)
      {"11000", t0 + 200s, std::nullopt, true},   // the same rows read again from the cache
      {"11000", t0 + 300s, std::nullopt, false},  // the stored form answered: updated
  };
  PlainHistoryWatch w = PlainHistoryWatch{5, std::nullopt, std::nullopt, std::nullopt};
  for (const Step& st : steps) {
    LocalProfileSummary p;
    p.account_id = 5;
    p.error = st.error;
    if (st.error) p.failure = testkit::connection_failure(FailureKind::Unreachable, technical);
    if (st.error && st.history) p.history_failure = p.failure;
    plain_history_profile(w, st.stamp, st.written, p);
    EXPECT_EQ(p.error.has_value(), st.not_updated) << st.stamp.value_or("-");
    if (!st.error && st.not_updated) {
      EXPECT_EQ(*p.error, kept_history_text(testkit::connection_failure(FailureKind::Unreachable, technical)));
      ASSERT_TRUE(p.failure);
      EXPECT_EQ(p.failure->kind, FailureKind::Unreachable);
    }
  }
  // Another account starts over.
  LocalProfileSummary other;
  other.account_id = 6;
  plain_history_profile(w, std::string("100"), std::nullopt, other);
  EXPECT_FALSE(other.error);
  EXPECT_EQ(w.account_id, 6u);
}

asio::awaitable<void> nothing() { co_return; }

// The service's context on a manual clock with an API context (nothing is sent: the tasks are
// recorders), the selected account 5.
struct ReAskKit {
  testkit::TempDir data;
  test::ServiceKit kit{BackendStartArgs{nullptr, data.path(), {}, {}, data.path() / "console.log", BackendAccount{5, "P"}}};
  std::vector<std::pair<std::chrono::seconds, std::string>> asked;
  std::function<std::optional<std::string>(int)> profile_error;  // by ask number: the error, none: it answers
  std::function<AssetCatalogLists(AssetListSet, int)> lists;
  int profile_asks = 0, list_asks = 0;

  explicit ReAskKit(const std::string& api_base = "http://127.0.0.1:9") {
    auto client = http::HttpClient::build();
    ServiceContext& ctx = kit.context();
    ctx.shared.api = std::make_shared<ApiContext>(data.path() / "cache", std::move(*client), kit.rt.shared_pool(),
                                                  ApiEndpoints{api_base, "", "", "", api_base});
    ctx.loop.selected_account = BackendAccount{5, "P"};
    kit.svc.tasks.fetch_players_task = [this](FetchPlayersArgs a) {
      note(a.force_refetch ? "profile past the cache" : "profile");
      LocalProfileSummary p;
      p.account_id = a.account_id;
      if (profile_error) p.error = profile_error(profile_asks);
      ++profile_asks;
      a.env.sink->player_profiles(std::move(p));
      return nothing();
    };
    kit.svc.tasks.refresh_history_rows_task = [this](RefreshHistoryRowsArgs a) {
      std::string ids;
      for (uint64_t id : a.match_ids) ids += " " + std::to_string(id);
      note("rows" + ids);
      return nothing();
    };
    kit.svc.load_asset_catalog = [this](ApiContext&, AssetListSet set) -> asio::awaitable<AssetCatalogLists> {
      std::string which;
      for (AssetList l : {AssetList::Heroes, AssetList::Ranks, AssetList::Items})
        if (set.has(l)) which += l == AssetList::Heroes ? " heroes" : l == AssetList::Ranks ? " ranks" : " items";
      note("lists" + which);
      AssetCatalogLists out = lists ? lists(set, list_asks) : AssetCatalogLists{};
      ++list_asks;
      co_return out;
    };
  }
  ServiceContext& ctx() { return kit.context(); }
  // The live board's profiles: by ask number and key, whether that player's profile comes whole.
  std::function<bool(int, const RosterProfileKey&)> roster_whole;
  int roster_asks = 0;
  void answer_roster_profiles() {
    kit.svc.tasks.average_badges_task = [this](AverageBadgesArgs a) {
      std::string ids;
      RosterProfileMap got;
      for (const RosterProfileKey& k : a.players) {
        ids += " " + std::to_string(k.account_id);
        RosterPlayerProfile p;
        p.rank_failed = !roster_whole(roster_asks, k);
        got.emplace(k, std::move(p));
      }
      ++roster_asks;
      note("roster" + ids);
      a.env.sink->average_badges(std::move(got));
      return nothing();
    };
  }
  std::chrono::seconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::seconds>(kit.clock.now() - start);
  }
  void note(std::string what) { asked.emplace_back(elapsed(), std::move(what)); }
  // The loop's step at every second for `span`; what the step's tasks answer is taken in the
  // same second.
  void run_for(std::chrono::seconds span) {
    const Instant end = kit.clock.now() + span;
    while (kit.clock.now() < end) {
      settle();
      re_ask_step(ctx());
      settle();
      take_loop_mail(ctx());
      kit.clock.clock.advance(1s);
    }
  }
  // Until every asset-list task has left its lists in the mailbox.
  void settle() {
    for (int i = 0; i < 5000 && ctx().loop.list_readers > pending_mail(); ++i) std::this_thread::sleep_for(1ms);
  }
  uint32_t pending_mail() {
    return static_cast<uint32_t>(ctx().shared.mail->with_lock([](LoopMail& m) { return m.asset_lists.size(); }));
  }
  Instant start = kit.clock.now();
};

// A profile whose history's refresh failed is asked again past the young cached copy (which holds
// the rows not refreshed); once the history answered, the copy serves again.
TEST(ReAsks, AProfileAskedAgainAfterItsHistoryFailedAsksPastTheCache) {
  ReAskKit k;
  for (const bool history_failed : {true, false}) {
    k.ctx().shared.plain_history->with_lock([&](PlainHistoryWatch& w) {
      w.not_updated = history_failed ? std::optional(testkit::connection_failure(FailureKind::TimedOut, "late"))
                                     : std::nullopt;
    });
    k.asked.clear();
    re_ask_profile(k.ctx());
    ASSERT_EQ(k.asked.size(), 1u);
    EXPECT_EQ(k.asked[0].second, history_failed ? "profile past the cache" : "profile");
  }
}

TEST(ReAsks, AFailedProfileIsAskedAgainOnItsScheduleUntilItAnswers) {
  ReAskKit k;
  // Refused five times, then it answers.
  k.profile_error = [](int n) -> std::optional<std::string> {
    if (n >= 5) return std::nullopt;
    return "Your profile can't be loaded.\nHTTP request failed (http://127.0.0.1:9/v1/players/steam): refused";
  };
  k.ctx().loop.re_asks.failed(ReAsk::Profile, k.kit.clock.now());  // start-up's ask failed at 0 s
  k.run_for(20min);
  std::vector<std::chrono::seconds> at;
  for (const auto& [when, what] : k.asked)
    if (what == "profile") at.push_back(when);
  EXPECT_EQ(at, (std::vector<std::chrono::seconds>{15s, 45s, 105s, 225s, 465s, 765s}));
  EXPECT_FALSE(k.ctx().loop.re_asks.failing(ReAsk::Profile));
  // Each answer reached the window.
  size_t profiles = 0;
  for (auto& e : k.kit.events()) profiles += e.get_if<backend_events::PlayerProfiles>() != nullptr;
  EXPECT_EQ(profiles, 6u);
}

TEST(ReAsks, ANamedWaitHoldsTheProfileEvenThroughSync) {
  ReAskKit k;
  k.profile_error = [](int) -> std::optional<std::string> { return std::nullopt; };
  BackendHistorySink sink(k.kit.ch.inputs.event_sender, nullptr, k.ctx().shared.mail);
  LocalProfileSummary limited;
  limited.account_id = 5;
  limited.failure = ServiceFailure{.kind = FailureKind::Status, .status = 429, .wait = 120s, .request_sent = true};
  limited.error = player_error_text("your profile", *limited.failure);
  sink.player_profiles(limited);
  // The sync's own profile meets the held limit (sent nothing) and names the wait left.
  k.kit.svc.tasks.sync_match_history = [&k, limited](SyncMatchHistoryArgs a) mutable {
    k.note("sync");
    limited.failure->wait = 90s;
    limited.failure->request_sent = false;
    a.env.sink->player_profiles(limited);
    return nothing();
  };
  k.run_for(30s);
  k.kit.command(commands::SyncMatchHistory{"P", 5});
  k.run_for(100s);
  ASSERT_EQ(k.asked.size(), 2u);
  EXPECT_EQ(k.asked[0], (std::pair{30s, std::string("sync")}));
  EXPECT_EQ(k.asked[1], (std::pair{120s, std::string("profile")})) << "not before the 429's wait, Sync or not";
}

TEST(ReAsks, HistoryRowsWithoutAnswerAreAskedAgainUntilEachHasOne) {
  ReAskKit k;
  BackendHistorySink sink(k.kit.ch.inputs.event_sender, nullptr, k.ctx().shared.mail);
  auto without = [](std::vector<uint64_t> ids) {
    HistoryRowsAnswer a;
    a.unanswered = std::move(ids);
    return a;
  };
  sink.history_rows_outcome(5, {1}, without({2, 3}));
  sink.history_rows_outcome(6, {}, without({9}));  // another account's rows are not asked again
  k.run_for(16s);
  sink.history_rows_outcome(5, {2}, without({3}));
  k.run_for(60s);
  sink.history_rows_outcome(5, {3}, without({}));
  k.run_for(10min);
  EXPECT_EQ(k.asked, (std::vector<std::pair<std::chrono::seconds, std::string>>{{15s, "rows 2 3"}, {46s, "rows 3"}}));
  EXPECT_FALSE(k.ctx().loop.re_asks.failing(ReAsk::HistoryRows));
  // The window heard when each ask that gave up rows is asked again: 15 s, then 30 s on.
  std::vector<uint64_t> told;
  for (auto& e : k.kit.events())
    if (auto* rows = e.get_if<backend_events::HistoryRows>(); rows && rows->asked_again_at) told.push_back(*rows->asked_again_at);
  const uint64_t t0 = k.ctx().clock.unix_seconds() - (16 + 60 + 600);
  EXPECT_EQ(told, (std::vector<uint64_t>{t0 + 15, t0 + 16 + 30}));
}

// The live board's players whose profiles miss a part are asked again, only they, on the
// schedule until each comes whole; the window asking for one itself takes it off until its
// answer comes.
TEST(ReAsks, TheLiveBoardsFailedProfilesAreAskedAgainUntilEachIsWhole) {
  ReAskKit k;
  k.answer_roster_profiles();
  k.roster_whole = [](int ask, const RosterProfileKey& key) { return key.account_id == 1 || ask >= int(key.account_id); };
  k.kit.command(commands::FetchAverageBadges{{{1, 10}, {2, {}}, {3, 30}}});
  k.run_for(16s);
  k.run_for(50s);
  // The window's MATCH asks player 3 itself meanwhile: the schedule waits for that answer.
  k.kit.command(commands::FetchAverageBadges{{{3, 30}}});
  k.run_for(10min);
  EXPECT_EQ(k.asked, (std::vector<std::pair<std::chrono::seconds, std::string>>{
                         {0s, "roster 1 2 3"}, {15s, "roster 2 3"}, {45s, "roster 2 3"}, {66s, "roster 3"}}));
  EXPECT_FALSE(k.ctx().loop.re_asks.failing(ReAsk::RosterProfiles));
  EXPECT_TRUE(k.ctx().loop.unanswered_roster_profiles.empty());
  size_t answers = 0;
  for (auto& e : k.kit.events()) answers += e.get_if<backend_events::AverageBadges>() != nullptr;
  EXPECT_EQ(answers, 4u);
}

// A shown match's players whose names did not come are asked again, only they, with the
// matches whose saved details take the names, on the schedule until an ask is answered.
TEST(ReAsks, NamesThatDidNotComeAreAskedAgainUntilAnswered) {
  ReAskKit k;
  int asks = 0;
  k.kit.svc.tasks.player_names_task = [&k, &asks](PlayerReAskArgs a) {
    std::string what = "names";
    for (uint32_t id : a.accounts) what += " " + std::to_string(id);
    for (uint64_t id : a.match_ids) what += " m" + std::to_string(id);
    k.note(std::move(what));
    AskOutcome o;
    o.ask = ReAsk::PlayerNames;
    o.answered = asks++ >= 2;
    (o.answered ? o.answered_accounts : o.accounts) = a.accounts;
    post_outcome(a.mail, std::move(o));
    return nothing();
  };
  AskOutcome lookup;  // a lookup's view came without two names
  lookup.ask = ReAsk::PlayerNames;
  lookup.accounts = {3, 4};
  lookup.match_ids = {9};
  post_outcome(k.ctx().shared.mail, lookup);
  k.run_for(20s);
  lookup.accounts = {4, 6};  // another view meanwhile
  lookup.match_ids = {12};
  post_outcome(k.ctx().shared.mail, lookup);
  k.run_for(10min);
  EXPECT_EQ(k.asked, (std::vector<std::pair<std::chrono::seconds, std::string>>{
                         {15s, "names 3 4 m9"}, {45s, "names 3 4 6 m9 m12"}, {105s, "names 3 4 6 m9 m12"}}));
  EXPECT_FALSE(k.ctx().loop.re_asks.failing(ReAsk::PlayerNames));
  EXPECT_TRUE(k.ctx().loop.unnamed.accounts.empty());
  EXPECT_TRUE(k.ctx().loop.unnamed.matches.empty());
}

// A patch day: the item list in hand (fresh, so not asked by age) lacks items the rows name.
// The list is asked again for them at once, its answer downloaded whatever the file's age; the
// rows' boxes say meanwhile that it is being updated, then the rows are told with the new items
// and saved. An item the list still lacks after that is asked for once only: a later row naming
// it is told as the list knows it, at once. Rows that came before any list are told when it comes.
TEST(ReAsks, AnItemListThatLacksWhatARowNamesIsAskedAgainOnce) {
  ReAskKit k;
  const ItemAsset bloodletter{.id = 1, .name = "Bloodletter", .type = "upgrade", .item_slot_type = "weapon", .item_tier = 3};
  const ItemAsset skill{.id = 2, .name = "Skill", .type = "ability"};
  const ItemAsset new_item{.id = 99, .name = "New Item", .type = "upgrade", .item_slot_type = "spirit", .item_tier = 2};
  const ItemAsset patch_item{.id = 97, .name = "Patch Item", .type = "upgrade", .item_slot_type = "vitality", .item_tier = 1};
  std::vector<bool> afresh;  // of each list ask
  k.lists = [&](AssetListSet set, int n) {
    AssetCatalogLists out;
    if (set.heroes) out.heroes = std::vector<HeroAsset>{{.id = 8, .name = "McGinnis"}};
    if (set.ranks) out.ranks = std::vector<RankAsset>{};
    if (set.items) {
      out.items = std::vector<ItemAsset>{bloodletter, skill};
      if (n >= 1) out.items->push_back(new_item);
      if (n >= 3) out.items->push_back(patch_item);  // the assets service caught up with the patch
    }
    afresh.push_back(k.ctx().shared.api->asset_lists.afresh.contains("/v2/items"));
    return out;
  };
  BackendHistorySink sink(k.kit.ch.inputs.event_sender, nullptr, k.ctx().shared.mail);
  auto held = [](std::vector<RawMatchItemPurchase> purchases) {
    HeldHistoryRow h;
    h.row.friendly = {MatchRosterPlayer{.account_id = 5, .hero_id = 8, .persona_name = "P"}};
    h.purchases = std::move(purchases);
    h.names_whole = true;
    return h;
  };
  auto outcome = [&](uint64_t match, std::vector<RawMatchItemPurchase> purchases) {
    HistoryRowsAnswer a;
    a.held.emplace(match, held(std::move(purchases)));
    sink.history_rows_outcome(5, {match}, std::move(a));
  };
  auto rows_events = [&] {
    std::vector<backend_events::HistoryRows> out;
    for (auto& e : k.kit.events())
      if (auto* r = e.get_if<backend_events::HistoryRows>()) out.push_back(std::move(*r));
    return out;
  };
  const auto row_file = [&](uint64_t match) { return row_extra_cache_path(k.ctx().shared.api->cache_dir, match, 5); };

  // A row that came before any list waits for it.
  outcome(39, {{1, 100, 0}});
  k.run_for(1s);
  EXPECT_TRUE(rows_events().empty());
  start_asset_tables(k.ctx());
  k.run_for(1s);
  auto told = rows_events();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].match_items.at(39), (std::vector<uint32_t>{1}));
  EXPECT_TRUE(std::filesystem::exists(row_file(39)));

  // Match 40 names item 99, which the list lacks; 2 is an ability the list has, 98 was sold.
  outcome(40, {{1, 100, 0}, {2, 0, 0}, {99, 400, 0}, {98, 500, 900}});
  k.run_for(2s);
  told = rows_events();
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].match_items.at(40), (std::vector<uint32_t>{1})) << "what the list knows is shown";
  EXPECT_EQ(told[0].items_updating, (std::map<uint64_t, uint16_t>{{40, 1}}));
  EXPECT_EQ(told.back().match_items.at(40), (std::vector<uint32_t>{1, 99}));
  EXPECT_EQ(told.back().items_updating, (std::map<uint64_t, uint16_t>{{40, 0}}));
  EXPECT_TRUE(std::filesystem::exists(row_file(40)));
  EXPECT_EQ(afresh, (std::vector<bool>{false, true})) << "the re-ask downloads the young list again";

  // 97 is in no list: asked for once, then rows naming it are told at once as the list knows them.
  outcome(41, {{97, 100, 0}, {1, 200, 0}});
  k.run_for(3s);
  outcome(42, {{97, 100, 0}});
  k.run_for(3s);
  EXPECT_EQ(k.list_asks, 3);
  told = rows_events();
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back().match_items.at(42), (std::vector<uint32_t>{}));
  EXPECT_FALSE(told.back().items_updating.contains(42));
  // The list asked again still lacks 97: the boxes say the service does not list it yet.
  EXPECT_EQ(told.back().items_unlisted, (std::map<uint64_t, uint16_t>{{42, 1}}));
  EXPECT_TRUE(std::filesystem::exists(row_file(41)));
  EXPECT_TRUE(std::filesystem::exists(row_file(42)));
  EXPECT_TRUE(k.ctx().loop.held_rows.empty());

  // The list is asked again for them by itself, a quarter of an hour on at the soonest; once the
  // service lists them, the rows are told with them and their boxes no longer say so.
  k.run_for(10min);
  EXPECT_EQ(k.list_asks, 3) << "not asked again within the quarter";
  k.run_for(6min);
  EXPECT_EQ(k.list_asks, 4);
  EXPECT_TRUE(afresh.back()) << "downloaded again, however young its file";
  told = rows_events();
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back().match_items.at(41), (std::vector<uint32_t>{1, 97}));
  EXPECT_EQ(told.back().match_items.at(42), (std::vector<uint32_t>{97}));
  EXPECT_EQ(told.back().items_unlisted, (std::map<uint64_t, uint16_t>{{41, 0}, {42, 0}}));
  k.run_for(2h);
  EXPECT_EQ(k.list_asks, 4) << "nothing left to ask for";
}

// A patch day's new hero: the hero list in hand (fresh, so not asked by age) lacks a hero the
// profile's newest match names. The list is asked again for it once, downloaded whatever its
// file's age, and the window hears which heroes it is being asked for until that ask ends, after
// the new list. The same goes for an item a shown match bought that the item list lacks; a hero
// or item still missing after its ask is not asked for again.
TEST(ReAsks, AListThatLacksWhatAMatchNamesIsAskedAgainOnceAndTheWindowHearsIt) {
  ReAskKit k;
  std::vector<bool> afresh;
  k.lists = [&](AssetListSet set, int n) {
    AssetCatalogLists out;
    if (set.heroes) {
      out.heroes = std::vector<HeroAsset>{{.id = 8, .name = "McGinnis"}};
      if (n >= 1) out.heroes->push_back(HeroAsset{.id = 70, .name = "Newcomer"});
      afresh.push_back(k.ctx().shared.api->asset_lists.afresh.contains("/v2/heroes"));
    }
    if (set.ranks) out.ranks = std::vector<RankAsset>{};
    if (set.items) {
      out.items = std::vector<ItemAsset>{{.id = 1, .name = "Bloodletter", .type = "upgrade"}};
      if (n >= 1) out.items->push_back(ItemAsset{.id = 99, .name = "New Item", .type = "upgrade"});
    }
    return out;
  };
  start_asset_tables(k.ctx());
  k.run_for(1s);
  (void)k.kit.events();
  const auto updating = [&] {
    std::vector<backend_events::ListsUpdating> out;
    std::vector<std::string> order;
    for (auto& e : k.kit.events()) {
      if (auto* u = e.get_if<backend_events::ListsUpdating>()) {
        out.push_back(*u);
        order.push_back("updating");
      } else if (auto* c = e.get_if<backend_events::AssetCatalog>()) {
        const bool has70 = std::any_of(c->heroes.begin(), c->heroes.end(), [](const HeroAsset& h) { return h.id == 70; });
        order.push_back(has70 ? "catalog with 70" : "catalog");
      }
    }
    return std::pair{out, order};
  };

  BackendHistorySink sink(k.kit.ch.inputs.event_sender, nullptr, k.ctx().shared.mail);
  LocalProfileSummary p;
  p.account_id = 5;
  MatchHistoryEntry newest;
  newest.match_id = 900;
  newest.hero_id = 70;  // played on the patch day, its row not stored yet
  p.recent_matches = {newest};
  sink.player_profiles(p);
  take_loop_mail(k.ctx());
  auto [told, order] = updating();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].heroes, std::vector<uint32_t>{70});
  EXPECT_TRUE(told[0].items.empty());
  k.run_for(2s);
  std::tie(told, order) = updating();
  EXPECT_EQ(order, (std::vector<std::string>{"catalog with 70", "updating"})) << "the new list first";
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(told[0].heroes.empty());
  EXPECT_EQ(afresh, (std::vector<bool>{false, true}));

  // 71 is in no list: asked for once; a profile naming it again, and 70, asks nothing.
  p.recent_matches[0].hero_id = 71;
  sink.player_profiles(p);
  k.run_for(3s);
  sink.player_profiles(p);
  p.recent_matches[0].hero_id = 70;
  sink.player_profiles(p);
  k.run_for(3s);
  EXPECT_EQ(afresh.size(), 3u);
  std::tie(told, order) = updating();
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].heroes, std::vector<uint32_t>{71});
  EXPECT_TRUE(told[1].heroes.empty()) << "still missing: the boxes show what the list knows";

  // An opened match bought 99, which the item list lacks.
  post_named_assets(k.ctx().shared.mail, NamedAssets{{8}, {99, 1}});
  take_loop_mail(k.ctx());
  std::tie(told, order) = updating();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].items, std::vector<uint32_t>{99});
  k.run_for(2s);
  std::tie(told, order) = updating();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(told[0].items.empty());
  EXPECT_TRUE(k.ctx().shared.items->contains(99));
  post_named_assets(k.ctx().shared.mail, NamedAssets{{}, {99}});
  k.run_for(2s);
  EXPECT_EQ(k.list_asks, 4) << "the start's ask, the hero list for 70 and 71, the item list for 99";
}

// A match just played is not in the community API's store yet: the bulk route answers its page
// with 404 "No matches found", as the real route does. The row is no failure: it waits a minute
// at least between asks (no quicker when another ask of the API answers, and not asked besides
// when the window asks for it), the window hears when it is asked again and while the ask is out,
// and once the store has it the row comes and the window hears it is stored.
TEST(ReAsks, RowsTheApiHasNotStoredAreAskedAgainOnTheirOwnSchedule) {
  testkit::LoopbackServer server;
  const std::string none = R"({"status":404,"error":"No matches found"})";
  const std::string stored =
      R"([{"match_id":901,"players":[{"account_id":5,"hero_id":8,"player_slot":0,"team":"Team0","items":[]}]}])";
  server.script("/v1/matches/metadata", {{404, none}, {404, none}, {200, stored}});
  server.script("/v1/players/steam", {{200, R"([{"account_id":5,"personaname":"P"}])"}});
  ReAskKit k(server.base());
  k.kit.svc.tasks.refresh_history_rows_task = default_backend_services().tasks.refresh_history_rows_task;
  const auto outcome_in = [&] {
    for (int i = 0; i < 20000; ++i) {
      if (k.ctx().shared.mail->with_lock([](LoopMail& m) { return !m.outcomes.empty(); })) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  };
  const auto unstored = [&] {
    std::vector<std::pair<UnstoredRow, bool>> out;  // the word, and whether the row came with it
    for (auto& e : k.kit.events()) {
      const auto* r = e.get_if<backend_events::HistoryRows>();
      if (!r) continue;
      if (auto it = r->unstored.find(901); it != r->unstored.end()) out.emplace_back(it->second, false);
      else if (r->row_extras.contains(901)) out.emplace_back(UnstoredRow{}, true);
    }
    return out;
  };
  const auto metadata_asks = [&] {
    size_t n = 0;
    for (const std::string& r : server.requests()) n += r.starts_with("/v1/matches/metadata");
    return n;
  };
  const uint64_t unix0 = k.kit.clock.unix_seconds();

  k.kit.command(commands::RefreshHistoryRows{{901}, 5});
  ASSERT_TRUE(outcome_in());
  take_loop_mail(k.ctx());
  auto told = unstored();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].first, (UnstoredRow{UnstoredRow::Next::At, unix0 + 60}));

  // Another ask of the API answers meanwhile, and the window asks for the row (after a Sync): the
  // row does not go out sooner, nor twice.
  k.ctx().loop.re_asks.failed(ReAsk::Profile, k.kit.clock.now());
  k.ctx().loop.re_asks.answered(ReAsk::Profile, k.kit.clock.now());
  k.kit.command(commands::RefreshHistoryRows{{901}, 5});
  k.run_for(60s);  // the steps at 0 s to 59 s
  EXPECT_EQ(metadata_asks(), 1u);
  k.run_for(1s);
  told = unstored();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].first.next, UnstoredRow::Next::Asking);
  ASSERT_TRUE(outcome_in());
  take_loop_mail(k.ctx());
  told = unstored();
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back().first, (UnstoredRow{UnstoredRow::Next::At, k.kit.clock.unix_seconds() + 60}));
  EXPECT_EQ(metadata_asks(), 2u);

  // Stored by the next ask: the row comes, then its word that it is stored.
  k.run_for(61s);
  ASSERT_TRUE(outcome_in());
  take_loop_mail(k.ctx());
  told = unstored();
  ASSERT_GE(told.size(), 3u);
  EXPECT_EQ(told.front().first.next, UnstoredRow::Next::Asking);
  EXPECT_TRUE(told[told.size() - 2].second) << "the row";
  EXPECT_EQ(told.back().first.next, UnstoredRow::Next::Stored);
  EXPECT_TRUE(k.ctx().loop.unstored_history_rows.empty());
  EXPECT_FALSE(k.ctx().loop.re_asks.failing(ReAsk::UnstoredRows));
  k.run_for(10min);
  EXPECT_EQ(metadata_asks(), 3u);
}

// A list that fails costs only itself: the others fill the tables, the program's own hero names
// stand in, the window hears of each failure once, and each failed list is asked again alone.
TEST(ReAsks, TheListsStandAloneAndAreAskedAgainAlone) {
  ReAskKit k;
  const std::string hero_down = "HTTP 500 Internal Server Error from http://127.0.0.1:9/v2/heroes: oops";
  k.lists = [&](AssetListSet set, int n) {
    AssetCatalogLists out;
    if (set.ranks) out.ranks = std::vector<RankAsset>{{.tier = 3, .name = "Alchemist"}};
    if (set.items) {
      if (n < 2) out.failures.emplace(AssetList::Items, testkit::connection_failure(FailureKind::Unreachable, "refused"));
      else out.items = std::vector<ItemAsset>{{.id = 7, .name = "Mystic Burst", .type = "upgrade"}};
    }
    if (set.heroes) {
      if (n == 0) out.failures.emplace(AssetList::Heroes, testkit::status_failure(500, "/v2/heroes", hero_down));
      else out.heroes = std::vector<HeroAsset>{{.id = 8, .name = "McGinnis (from the list)"}};
    }
    return out;
  };
  start_asset_tables(k.ctx());
  // Nothing was saved: the stand-in heroes name the history at once.
  EXPECT_EQ(k.ctx().shared.hero_names->at(8), "McGinnis");
  EXPECT_EQ(k.ctx().loop.hero_ids_by_name.at("haze"), 13u);
  auto ev = k.kit.events();
  ASSERT_EQ(ev.size(), 1u);
  const auto* first = ev[0].get_if<backend_events::AssetCatalog>();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->heroes, builtin_hero_assets());
  for (const HeroAsset& h : first->heroes) EXPECT_EQ(h.name.find("Alt"), std::string::npos) << h.name;

  k.run_for(1s);
  ev = k.kit.events();
  ASSERT_EQ(ev.size(), 2u);
  const auto* second = ev[0].get_if<backend_events::AssetCatalog>();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->ranks.size(), 1u) << "the rank list that came is kept";
  EXPECT_EQ(second->heroes, builtin_hero_assets());
  EXPECT_EQ(k.ctx().shared.ranks->at(3).name, "Alchemist");
  const auto* error = ev[1].get_if<backend_events::BackendError>();
  ASSERT_TRUE(error);
  const PlayerMessage said = split_player_message(error->message);
  EXPECT_EQ(said.sentence,
            "Hero and item names and pictures can't be loaded: the assets service is having trouble. The program's "
            "own hero names stand in until the lists arrive; they are asked again by themselves.");
  EXPECT_EQ(said.detail, hero_down);

  // 15 s: both failed lists, without the rank list; the heroes come, the items fail again (not
  // told twice) and, the line still down, wait the first 15 s again; then they come too.
  k.run_for(60s);
  std::vector<std::pair<std::chrono::seconds, std::string>> want{
      {0s, "lists heroes ranks items"}, {15s, "lists heroes items"}, {30s, "lists items"}};
  EXPECT_EQ(k.asked, want);
  ev = k.kit.events();
  std::vector<std::string> said_after;
  for (auto& e : ev) {
    if (auto* c = e.get_if<backend_events::AssetCatalog>())
      said_after.push_back(fmt::format("catalog {} {} {}", c->heroes.size(), c->ranks.size(), c->items.size()));
    if (auto* n = e.get_if<backend_events::SyncNotice>()) said_after.push_back(n->text);
    if (e.get_if<backend_events::BackendError>()) said_after.push_back("error");
  }
  EXPECT_EQ(said_after, (std::vector<std::string>{"catalog 1 1 0", "Hero names and pictures loaded.", "catalog 1 1 1",
                                                  "Item names and pictures loaded."}));
  EXPECT_EQ(k.ctx().shared.hero_names->at(8), "McGinnis (from the list)");
  EXPECT_EQ(k.ctx().shared.items->size(), 1u);
  EXPECT_EQ(k.ctx().loop.list_readers, 0u);
}

// A saved list set aside by its load is said once, after the list: as good news when a new list
// came in its place, as trouble while what was kept stands in.
TEST(ReAsks, ASavedListSetAsideIsSaidOnceWithTheList) {
  for (const bool replaced : {true, false}) {
    ReAskKit k;
    k.lists = [&](AssetListSet set, int n) {
      AssetCatalogLists out;
      if (set.heroes) out.heroes = std::vector<HeroAsset>{{.id = 8, .name = "McGinnis"}};
      if (set.ranks) out.ranks = std::vector<RankAsset>{};
      if (set.items) out.items = std::vector<ItemAsset>{};
      if (n == 0) out.damaged.emplace(AssetList::Heroes, AssetCatalogLists::Damaged{"kept as heroes_v2.json.invalid-1", replaced});
      return out;
    };
    start_asset_tables(k.ctx());
    k.run_for(2min);
    std::vector<std::pair<bool, std::string>> said;
    for (auto& e : k.kit.events()) {
      if (auto* n = e.get_if<backend_events::SyncNotice>()) said.emplace_back(n->ok, n->text);
      EXPECT_FALSE(e.get_if<backend_events::BackendError>());
    }
    EXPECT_EQ(said, (std::vector<std::pair<bool, std::string>>{{replaced, "kept as heroes_v2.json.invalid-1"}}));
  }
}

TEST(ReAsks, SyncAsksTheFailedListsAgainAtOnce) {
  ReAskKit k;
  k.lists = [](AssetListSet set, int) {
    AssetCatalogLists out;
    for (AssetList l : {AssetList::Heroes, AssetList::Ranks, AssetList::Items})
      if (set.has(l)) out.failures.emplace(l, testkit::connection_failure(FailureKind::TimedOut, "timed out"));
    return out;
  };
  k.kit.svc.tasks.sync_match_history = [](SyncMatchHistoryArgs) { return nothing(); };
  start_asset_tables(k.ctx());
  k.run_for(5s);
  k.kit.command(commands::SyncMatchHistory{"P", 5});
  k.run_for(1s);
  ASSERT_EQ(k.asked.size(), 2u);
  EXPECT_EQ(k.asked[1], (std::pair{5s, std::string("lists heroes ranks items")}));
}

// The lists the asset tables read are kept for the builds catalog, which the window asks for
// after them, and for a failed builds catalog the lists' answer makes due: it reads the same
// answers and sends nothing; then they go.
TEST(ReAsks, TheListBodiesWaitForTheBuildsCatalog) {
  ReAskKit k;
  auto kept = [&] {
    std::lock_guard lock(k.ctx().shared.api->asset_lists.mutex);
    const auto& by_path = k.ctx().shared.api->asset_lists.by_path;
    const auto it = by_path.find("/v2/heroes");
    return it != by_path.end() && it->second->answer.has_value();
  };
  {
    auto entry = std::make_unique<AssetListAnswers::Entry>();
    entry->answer = ServiceResult<std::shared_ptr<const std::string>>(std::make_shared<const std::string>("[]"));
    k.ctx().shared.api->asset_lists.by_path.emplace("/v2/heroes", std::move(entry));
  }
  k.lists = [](AssetListSet, int) {
    AssetCatalogLists out;
    out.heroes = std::vector<HeroAsset>{{.id = 8, .name = "McGinnis"}};
    out.ranks = std::vector<RankAsset>{};
    out.items = std::vector<ItemAsset>{};
    return out;
  };
  start_asset_tables(k.ctx());
  k.run_for(2s);
  EXPECT_EQ(k.ctx().loop.list_readers, 0u);
  EXPECT_TRUE(kept()) << "the builds catalog has not read them yet";
  ++k.ctx().loop.list_readers;  // the builds catalog's task, as spawn_builds_catalog counts it
  post_outcome(k.ctx().shared.mail, AskOutcome{.ask = ReAsk::BuildsCatalog, .answered = false});
  re_ask_step(k.ctx());
  EXPECT_FALSE(kept());

  // The builds catalog failed with the lists; when they come it is due at once, and the answers
  // are kept for it.
  k.ctx().shared.api->asset_lists.by_path.at("/v2/heroes")->answer =
      ServiceResult<std::shared_ptr<const std::string>>(std::make_shared<const std::string>("[]"));
  k.ctx().loop.re_asks.failed(ReAsk::HeroList, k.kit.clock.now());
  ++k.ctx().loop.list_readers;
  post_asset_lists(k.ctx().shared.mail, k.lists(AssetListSet::all(), 0));
  re_ask_step(k.ctx());
  EXPECT_TRUE(kept()) << "the builds catalog asked again reads them";
  EXPECT_GT(k.ctx().loop.list_readers, 0u);
}

// The whole service, its real tasks and request layer, against one loopback server: the assets
// service accepts and never answers, the community API fails its first answers and then mends.
// No command is sent: the history is shown while the lists hang, and the failed profile comes
// back by itself (the loop on a manual clock, so its 15 s waits pass at once).
TEST(ReAsks, TheHistoryComesWhileTheListsHangAndComesBackByItself) {
  testkit::LoopbackServer server;
  const std::string base = server.base();
  const std::string dead = "http://127.0.0.1:" + std::to_string(testkit::LoopbackServer::closed_port());
  for (const char* path : {"/v2/heroes", "/v2/ranks", "/v2/items", "/v2/build-tags"}) {
    testkit::ScriptedAnswer held;
    held.held = true;
    server.script(path, {held});
  }
  const std::string rows =
      R"([{"account_id":5,"match_id":901,"hero_id":8,"start_time":1700000000,"match_result":1,"player_team":1,)"
      R"("player_kills":3,"player_deaths":1,"player_assists":4,"match_duration_s":1500}])";
  // The history and the profile parts fail several times before they answer.
  std::vector<testkit::ScriptedAnswer> failing(6, testkit::ScriptedAnswer{500, "down"});
  auto then = [&](std::string body) {
    auto q = failing;
    q.push_back({200, std::move(body)});
    return q;
  };
  server.script("/v1/players/5/match-history", then(rows));
  server.script("/v1/players/steam", then(R"([{"account_id":5,"personaname":"Tester"}])"));
  server.script("/v1/players/mmr", then("[]"));
  server.script("/v1/players/hero-stats", then("[]"));
  server.script("/v1/matches/metadata", {{404, R"({"error":"No matches found"})"}});
  test::WholeService service([&] { server.release_held(); }, {{"VELTRANE_QA_API_BASE", base},
                                 {"VELTRANE_QA_ASSETS_API_BASE", base},
                                 {"VELTRANE_QA_ASSET_BASE", dead},
                                 {"VELTRANE_QA_STEAM_COMMUNITY_BASE", dead}},
                       BackendAccount{5, "Player 5"});

  // Until a profile with the history and the name arrives; every profile before it failed.
  std::vector<LocalProfileSummary> profiles;
  service.events_until([&](BackendEvent& e) {
    if (auto* p = e.get_if<backend_events::PlayerProfiles>()) profiles.push_back(std::move(p->profile));
    return !profiles.empty() && !profiles.back().all_matches.empty() && profiles.back().persona_name == "Tester";
  });
  const std::vector<std::string> seen = server.requests();
  service.stop();

  ASSERT_FALSE(profiles.empty());
  EXPECT_TRUE(profiles.front().error) << "the first asks failed";
  EXPECT_EQ(profiles.back().all_matches.size(), 1u);
  EXPECT_EQ(profiles.back().persona_name, "Tester");
  // The plain history failed and is not asked again within the hour, but the stored form has
  // answered since: the rows shown are the service's, not "the matches saved before".
  EXPECT_FALSE(profiles.back().error) << profiles.back().error.value_or("");
  size_t plain_asks = 0;
  for (const auto& r : seen) plain_asks += r == "/v1/players/5/match-history";
  EXPECT_EQ(plain_asks, 1u) << "re-asks use the stored form";
  EXPECT_EQ(profiles.back().favorite_hero_name, "McGinnis") << "the program's own name while the hero list hangs";
  size_t history_asks = 0;
  for (const auto& r : seen) history_asks += r.starts_with("/v1/players/5/match-history");
  EXPECT_GE(history_asks, 2u) << "asked again without a command";
  // The lists were asked, and never answered.
  for (const char* path : {"/v2/heroes", "/v2/ranks", "/v2/items"})
    EXPECT_NE(std::find(seen.begin(), seen.end(), path), seen.end()) << path;
}

// A Steam profile page that failed is asked again by itself, the profile's other parts not: the
// live board's first answer says the visibility is not known, and the answer of the page asked
// again on the schedule goes to the window.
TEST(ReAsks, AFailedVisibilityCheckIsAskedAgainAlone) {
  testkit::LoopbackServer server;
  const std::string page = "/profiles/76561197960265735/";
  server.script(page, {{500, ""},
                       {200, "<profile><steamID64>76561197960265735</steamID64><privacyState>private</privacyState>"
                             "</profile>",
                        {{"Content-Type", "text/xml; charset=utf-8"}}}});
  server.script("/v1/players/mmr", {{200, "[]"}});
  server.script("/v1/players/hero-stats", {{200, "[]"}});
  server.script("/v1/players/7/match-history", {{200, "[]"}});
  const std::string dead = "http://127.0.0.1:" + std::to_string(testkit::LoopbackServer::closed_port());
  test::WholeService service([&] { server.release_held(); }, {{"VELTRANE_QA_API_BASE", server.base()},
                                 {"VELTRANE_QA_ASSETS_API_BASE", dead},
                                 {"VELTRANE_QA_ASSET_BASE", dead},
                                 {"VELTRANE_QA_STEAM_COMMUNITY_BASE", server.base()}},
                       std::nullopt);
  (void)service.link.command_sender.send(commands::FetchAverageBadges{{{7, 10}}});

  std::vector<RosterPlayerProfile> boards;
  std::optional<std::map<uint32_t, SteamVisibility>> came;
  service.events_until([&](BackendEvent& e) {
    if (auto* b = e.get_if<backend_events::AverageBadges>())
      for (auto& [key, profile] : b->players) boards.push_back(profile);
    if (auto* v = e.get_if<backend_events::PlayerVisibility>()) came = v->visibility;
    return came.has_value();
  });
  const std::vector<std::string> seen = server.requests();
  service.stop();

  ASSERT_EQ(boards.size(), 1u);
  EXPECT_EQ(boards[0].steam_visibility, SteamVisibility::Unknown);
  ASSERT_TRUE(boards[0].visibility_failure) << "not known, not a fact";
  EXPECT_EQ(boards[0].visibility_failure->status, 500);
  EXPECT_TRUE(roster_profile_complete(boards[0])) << "the other parts came: only the page is asked again";
  ASSERT_TRUE(came);
  EXPECT_EQ(*came, (std::map<uint32_t, SteamVisibility>{{7, SteamVisibility::Private}}));
  auto count = [&](std::string_view prefix) {
    return std::count_if(seen.begin(), seen.end(), [&](const std::string& r) { return r.starts_with(prefix); });
  };
  EXPECT_EQ(count(page), 2);
  EXPECT_EQ(count("/v1/players/mmr"), 1);
  EXPECT_EQ(count("/v1/players/hero-stats"), 1);
}

}  // namespace
}  // namespace vv
