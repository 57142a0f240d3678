// The live match view's results as the window routes them: roster statistics asked for and
// received, the watcher's snapshot, fetched matches of the opened and the held match, the
// pictures the statistics name, and the view's own transitions without a window around it.
#include "src/ui/live_match/live_match_results.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "src/api/roster_profiles.h"
#include "src/platform/environment.h"
#include "src/ui/live_match/live_match_pictures.h"
#include "src/ui/live_match/match_transitions.h"
#include "src/ui/live_match/player_detail.h"
#include "src/ui/live_match/roster_card.h"
#include "tests/support/live_state_kit.h"
#include "tests/support/ports_kit.h"

namespace vv::ui_live_match_live_match_results_test {
namespace {

using test::live_state;
using test::roster_row;

using namespace std::chrono_literals;
using Keys = std::vector<RosterProfileKey>;
const std::string kApi = "https://api.deadlock-api.com";

struct LiveRig : test::PortsKit {
  // The event through the view's handler, with no hooks and no item names.
  template <class E>
  FollowUps deliver(E event) {
    return handle(live, ports(), LiveMatchInputs{{}, now, relays}, event);
  }
  void snapshot(LogWatcherState s) { deliver(backend_events::LiveSnapshot{std::move(s)}); }

  LiveMatchState live;
  std::vector<SdrPopInfo> relays;
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 1000s;
  platform::FakeEnvironment env;
};

// The live view's failure on the status line goes once the log reads again or the live board is
// shown; a snapshot that changes neither, or a line the player's own action put there since, stays.
TEST(LiveViewFailureLine, GoesOnceTheLogReadsOrTheBoardIsShown) {
  const std::string pipe = "Deadlock's console log is not a file the game writes (a pipe or a device is in its place).";
  const auto unread = [&](LogWatcherState s) {
    s.load_error = pipe;
    return s;
  };
  struct Case {
    const char* name;
    std::optional<LogWatcherState> before;  // a snapshot before the failure
    LogWatcherState next;
    bool other_line = false;  // another text took the status line after the failure
    bool goes;
  } cases[] = {
      {"the pipe replaced: the log reads again", unread(live_state(LivePhase::InHideout)), live_state(LivePhase::InHideout),
       false, true},
      {"MATCH shows the live board", std::nullopt, live_state(LivePhase::InMatch, true, 42), false, true},
      {"still a pipe", unread(live_state(LivePhase::Idle)), unread(live_state(LivePhase::InHideout)), false, false},
      {"no board yet", std::nullopt, live_state(LivePhase::Matchmaking), false, false},
      {"another line since", std::nullopt, live_state(LivePhase::InMatch, true, 42), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LiveRig f;
    if (c.before) f.snapshot(*c.before);
    f.deliver(backend_events::LiveViewFailed{pipe});
    ASSERT_EQ(f.status, (StatusLine{0, pipe}));
    if (c.other_line) f.status = StatusLine{0, "Failed saving settings: disk full"};
    const StatusLine was = f.status;
    f.snapshot(c.next);
    EXPECT_EQ(f.status, c.goes ? StatusLine{} : was);
  }
}

TEST(AverageBadgeRequests, Table) {
  struct Case {
    const char* name;
    LivePhase phase;
    Keys held, requested;
    std::optional<Keys> sent;
  } cases[] = {
      {"matchmaking sends nothing", LivePhase::Matchmaking, {}, {}, std::nullopt},
      {"pre-match sends the new keys", LivePhase::Connecting, {}, {}, Keys{{5, 1}, {6, {}}, {7, 2}}},
      {"in match, one held and one asked for", LivePhase::InMatch, {{5, 1}}, {{7, 2}}, Keys{{6, {}}}},
      {"a stored key with a hero does not cover one without", LivePhase::InMatch, {{6, 3}, {5, 1}, {7, 2}}, {},
       Keys{{6, {}}}},
      {"everything known", LivePhase::InMatch, {{5, 1}, {6, {}}}, {{7, 2}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LiveRig f;
    f.live.live_state.phase = c.phase;
    f.live.live_state.friendly = {roster_row(5, 1, "Ann"), roster_row(std::nullopt, 4, "Nobody"),
                                  roster_row(6, std::nullopt, "Bob")};
    f.live.live_state.enemy = {roster_row(7, 2, "Cid")};
    for (const auto& k : c.held) f.live.roster_player_stats[k] = RosterPlayerProfile{};
    for (const auto& k : c.requested) f.live.roster_stats_requested.insert(k);
    request_average_badges(f.live, f.sender);
    const auto sent = f.commands_of<commands::FetchAverageBadges>();
    if (!c.sent) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].keys, *c.sent);
    for (const auto& k : *c.sent) EXPECT_TRUE(f.live.roster_stats_requested.contains(k));
    request_average_badges(f.live, f.sender);  // a second call finds nothing new
    EXPECT_TRUE(f.commands().empty());
  }
}

// Profiles with parts that did not come stay on screen; a view shown anew, and the player's
// MATCH, ask for them again (in between the backend asks them on its schedule), and the answer
// merges into what is held.
TEST(LiveMatchResults, FailedProfilesStayShownAndAreAskedAgainWhenTheViewIsShownAnew) {
  LiveRig f;
  RosterPlayerProfile failed;
  failed.rank_failed = true;
  failed.history_error = "failed";
  RosterPlayerProfile whole;
  whole.total_games = 4;
  whole.top_heroes.push_back({});
  f.live.roster_player_stats = {{{1, 10}, failed}, {{2, {}}, whole}};
  LogWatcherState pre = live_state(LivePhase::Connecting, true);
  pre.enemy = {roster_row(2, std::nullopt), roster_row(3, 4)};
  f.snapshot(pre);
  EXPECT_EQ(f.live.roster_player_stats.size(), 2u) << "nothing shown is dropped";
  auto sent = f.commands_of<commands::FetchAverageBadges>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].keys, (Keys{{1, 10}, {3, 4}})) << "the failed one and the new one, not the whole one";

  // Further snapshots of the same view leave the failed one to the backend's schedule.
  f.deliver(backend_events::AverageBadges{{{{1, 10}, failed}, {{3, 4}, whole}}});
  f.snapshot(pre);
  EXPECT_TRUE(f.commands_of<commands::FetchAverageBadges>().empty());
  // The player's MATCH asks it again now.
  ask_failed_profiles_again(f.live, f.sender);
  sent = f.commands_of<commands::FetchAverageBadges>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].keys, (Keys{{1, 10}}));
  ask_failed_profiles_again(f.live, f.sender);
  EXPECT_TRUE(f.commands_of<commands::FetchAverageBadges>().empty()) << "under way: not asked twice";

  // The answer merges: a part that failed again keeps what an earlier answer said.
  RosterPlayerProfile ranked;
  ranked.rank_name = "Seeker II";
  ranked.rank_tier = 2;
  ranked.history_error = "failed";
  f.deliver(backend_events::AverageBadges{{{{1, 10}, ranked}}});
  RosterPlayerProfile again = failed;
  again.history_error.reset();
  f.deliver(backend_events::AverageBadges{{{{1, 10}, again}}});
  const RosterPlayerProfile& held = f.live.roster_player_stats.at({1, 10});
  EXPECT_EQ(held.rank_name, "Seeker II");
  EXPECT_FALSE(held.rank_failed);
  EXPECT_FALSE(held.history_error);
  EXPECT_TRUE(roster_profile_complete(held));
}

// The lists fill in the view on screen: the first item list asks again for a finished match shown
// without a single item (not one with items) and resolves the live board's item names at once;
// a hero list names the heroes of the rows made before it.
TEST(LiveMatchResults, TheListsFillInTheMatchOnScreen) {
  LiveRig f;
  LogWatcherState opened = live_state(LivePhase::InMatch, true, 77, true);
  opened.preview = true;
  opened.enemy = {roster_row(2, 20)};
  f.live.live_state = opened;
  fill_in_items(f.live, LiveMatchInputs{{}, f.now, f.relays}, 5, f.sender);
  auto sent = f.commands_of<commands::FetchMatchMetadata>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].match_id, 77u);
  EXPECT_EQ(sent[0].account_id, 5u);

  f.live.live_state.enemy[0].item_ids = {9};
  fill_in_items(f.live, LiveMatchInputs{{}, f.now, f.relays}, 5, f.sender);
  EXPECT_TRUE(f.commands().empty()) << "it has its items";

  int named = 0;
  LiveMatchInputs in{{}, f.now, f.relays, [&](LogWatcherState&) { ++named; }};
  f.live.live_state = live_state(LivePhase::InMatch, true, 78);
  const uint64_t revision = f.live.live_revision;
  fill_in_items(f.live, in, 5, f.sender);
  EXPECT_EQ(named, 1);
  EXPECT_NE(f.live.live_revision, revision);
  EXPECT_TRUE(f.commands().empty());

  f.live.live_state.friendly[0].hero_name = "Hero 10";
  f.live.post_match_view = PostMatchView{f.live.live_state, {}, {}, 60s};
  HeroAsset paradox;
  paradox.id = 10;
  paradox.name = "Paradox";
  name_heroes(f.live, {{10, paradox}});
  EXPECT_EQ(f.live.live_state.friendly[0].hero_name, "Paradox");
  EXPECT_EQ(f.live.post_match_view->state.friendly[0].hero_name, "Paradox");
}

// Names asked again reach the rows that had none, on screen and in the held match; a row's
// known name is never replaced, and nothing new changes nothing.
TEST(LiveMatchResults, NamesThatCameLaterFillTheRowsWithout) {
  LiveRig f;
  LogWatcherState opened = live_state(LivePhase::InMatch, true, 77, true);
  opened.friendly = {roster_row(3, 10, ""), roster_row(4, 11, "Kim")};
  opened.enemy = {roster_row(5, 12, "")};
  f.live.live_state = opened;
  f.live.post_match_view = PostMatchView{opened, {}, {}, 60s};
  uint64_t revision = f.live.live_revision;
  const FollowUps follow = f.deliver(backend_events::PlayerNames{{{3, "Ann"}, {4, "Other"}, {9, "Nobody"}}});
  EXPECT_FALSE(follow.request_images);
  for (const LogWatcherState* v : {&f.live.live_state, &f.live.post_match_view->state}) {
    EXPECT_EQ(v->friendly[0].name, "Ann");
    EXPECT_EQ(v->friendly[1].name, "Kim");
    EXPECT_EQ(v->enemy[0].name, "") << "still unknown: shown as a dash";
  }
  EXPECT_NE(f.live.live_revision, revision) << "the view is built again";
  revision = f.live.live_revision;
  f.deliver(backend_events::PlayerNames{{{3, "Ann"}, {5, ""}}});
  EXPECT_EQ(f.live.live_revision, revision);
  EXPECT_EQ(f.live.live_state.enemy[0].name, "");
}

// A visibility check that failed reads as a dash, not a fact; the answer asked again fills every
// held profile of that player, and a profile asked again whose check failed keeps it.
TEST(LiveMatchResults, AVisibilityThatCameLaterFillsTheHeldProfiles) {
  LiveRig f;
  RosterPlayerProfile failed;
  failed.visibility_failure = ServiceFailure{.kind = FailureKind::Status, .status = 500, .request_sent = true};
  RosterPlayerProfile open;
  open.steam_visibility = SteamVisibility::Public;
  f.deliver(backend_events::AverageBadges{{{{7, 10}, failed}, {{7, {}}, failed}, {{8, {}}, open}}});
  auto badge = [&](const RosterProfileKey& k) {
    return std::string(ui::steam_visibility_badge(&f.live.roster_player_stats.at(k)).text);
  };
  EXPECT_EQ(badge({7, 10}), "Steam: \u2014");
  EXPECT_FALSE(ui::privacy_badge(&f.live.roster_player_stats.at({7, 10}))) << "no tag beside the name";

  f.deliver(backend_events::PlayerVisibility{{{7, SteamVisibility::Private}, {9, SteamVisibility::Public}}});
  for (const RosterProfileKey& k : {RosterProfileKey{7, 10}, RosterProfileKey{7, {}}}) {
    EXPECT_EQ(badge(k), "Steam: Private");
    EXPECT_FALSE(f.live.roster_player_stats.at(k).visibility_failure);
  }
  EXPECT_STREQ(ui::privacy_badge(&f.live.roster_player_stats.at({7, 10}))->text, "PRIV");
  EXPECT_EQ(badge({8, {}}), "Steam: Public");
  EXPECT_EQ(f.live.roster_player_stats.size(), 3u) << "a player not held is not added";

  f.deliver(backend_events::AverageBadges{{{{7, 10}, failed}}});
  EXPECT_EQ(badge({7, 10}), "Steam: Private") << "a later failure takes back nothing";
}

// A patch day on the opened match: a player's purchase the item list lacked shows as a box that
// says the list is being updated, after the items it knows, while the list is asked again for it;
// a hero the hero list lacks likewise. When that ask ends the match is asked again (its stored
// detail refills it); an ask for other items, or a view without such purchases, asks nothing.
TEST(LiveMatchResults, AnOpenedMatchIsAskedAgainWhenTheListItLackedArrives) {
  LiveRig f;
  LogWatcherState opened = live_state(LivePhase::InMatch, true, 77, true);
  opened.preview = true;
  RosterEntry buyer = roster_row(2, 20);
  buyer.hero_id = 70;
  buyer.item_ids = {100};
  buyer.unlisted_item_ids = {99, 98};
  opened.enemy = {buyer};
  f.live.live_state = opened;

  const std::map<uint32_t, ItemAsset> items{{100, ItemAsset{.id = 100, .name = "Headshot Booster"}}};
  const std::set<uint32_t> updating{99};
  EXPECT_EQ(ui::player_item_face(buyer, 0, items, &updating)->name, "Headshot Booster");
  const auto box = ui::player_item_face(buyer, 1, items, &updating);
  ASSERT_TRUE(box);
  EXPECT_TRUE(box->updating);
  EXPECT_EQ(box->id, 99u);
  EXPECT_FALSE(ui::player_item_face(buyer, 2, items, &updating)) << "98 is not being asked for";
  EXPECT_FALSE(ui::player_item_face(buyer, 1, items, nullptr));
  const std::set<uint32_t> heroes{70};
  EXPECT_TRUE(ui::player_hero_updating(buyer, {}, &heroes));
  EXPECT_FALSE(ui::player_hero_updating(buyer, {{70, HeroAsset{.id = 70}}}, &heroes)) << "the list has it now";

  refill_updated_items(f.live, {97}, {}, 5, f.sender);
  EXPECT_TRUE(f.commands().empty()) << "the view bought no 97";
  refill_updated_items(f.live, {99}, {99}, 5, f.sender);
  EXPECT_TRUE(f.commands().empty()) << "still being asked for";
  refill_updated_items(f.live, {99}, {}, 5, f.sender);
  auto sent = f.commands_of<commands::FetchMatchMetadata>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].match_id, 77u);
}

TEST(LiveMatchResults, MetadataMergesIntoTheHeldMatch) {
  LiveRig f;
  LogWatcherState held = live_state(LivePhase::InMatch, false, 5);
  held.friendly = {roster_row(1, 10), roster_row({}, 11), roster_row(3, {}), roster_row({}, {})};
  held.enemy = {roster_row(4, 12), roster_row(50, 60)};
  held.friendly[3].hero_damage = 42;
  held.enemy[1].hero_damage = 7;
  held.enemy[0].item_ids = {9};
  held.relay = "sgp#12";
  held.data_center = "hkg";
  f.live.post_match_view = PostMatchView{held, TeamSummary{1, {}}, {}, 60s};

  auto stats = [](uint32_t damage) {
    RosterEntry r = roster_row({}, {});
    r.hero_damage = damage;
    r.healing = damage + 1;
    r.objective_damage = damage + 2;
    r.item_ids = {damage};
    return r;
  };
  LogWatcherState view = live_state(LivePhase::Idle, false, 5);
  view.winning_team = 2;
  RosterEntry by_account = stats(100);
  by_account.account_id = 1;
  by_account.hero_id = 99;
  RosterEntry by_hero = stats(200);
  by_hero.hero_id = 11;
  RosterEntry account_only = stats(300);
  account_only.account_id = 3;
  account_only.hero_id = 12;  // the held row with account 4 and hero 12 matches it by hero
  view.friendly = {by_account};
  view.enemy = {by_hero, account_only};
  f.deliver(backend_events::MatchMetadata{5, view});

  ASSERT_TRUE(f.live.post_match_view);
  const LogWatcherState& s = f.live.post_match_view->state;
  EXPECT_TRUE(s.match_result_known);
  EXPECT_EQ(s.winning_team, 2);
  EXPECT_EQ(s.friendly[0].hero_damage, 100u);
  EXPECT_EQ(s.friendly[0].item_ids, std::vector<uint32_t>{100});
  EXPECT_EQ(s.friendly[1].healing, 201u);
  EXPECT_EQ(s.friendly[2].objective_damage, 302u);
  EXPECT_EQ(s.friendly[3].hero_damage, 42u);  // neither id: unmatched
  EXPECT_EQ(s.enemy[0].hero_damage, 300u);
  EXPECT_EQ(s.enemy[1].hero_damage, 7u);
  EXPECT_EQ(f.live.post_match_view->summary.live_revision, 2u);
  EXPECT_TRUE(f.live.post_match_view->summary.region_label);
  EXPECT_NE(f.live.live_state.current_match_id, 5u);

  // Another match's metadata changes nothing.
  f.deliver(backend_events::MatchMetadata{6, view});
  EXPECT_EQ(f.live.post_match_view->summary.live_revision, 2u);
}

TEST(LiveMatchResults, MetadataOfTheOpenedMatch) {
  LiveRig f;
  f.live.live_state = live_state(LivePhase::InMatch, false, 5, true);
  f.live.live_state.game_running = true;
  f.live.live_state.missing_condebug = true;
  f.status = {1, "before"};

  f.deliver(backend_events::MatchMetadata{6, std::unexpected<std::string>("other")});
  EXPECT_FALSE(f.live.live_state.view_message);
  const FollowUps failed = f.deliver(backend_events::MatchMetadata{5, std::unexpected<std::string>("no data")});
  EXPECT_EQ(f.live.live_state.view_message, "no data");
  EXPECT_TRUE(failed.request_images && !failed.reindex_match_details);
  EXPECT_EQ(f.status, (StatusLine{1, "before"}));

  LogWatcherState view = live_state(LivePhase::Idle, true, 5, true);
  EXPECT_TRUE(f.deliver(backend_events::MatchMetadata{5, view}).reindex_match_details) << "the details on disk";
  EXPECT_EQ(f.live.live_state.friendly.size(), 1u);
  EXPECT_TRUE(f.live.live_state.game_running);
  EXPECT_TRUE(f.live.live_state.missing_condebug);
}

TEST(RosterStatsImages, BadgesOfTheCurrentAndPresentPeakRanksThenTheListedHeroes) {
  LiveRig f;
  for (uint32_t id : {3u, 9u, 11u, 12u}) {
    HeroAsset h{.id = id};
    h.images.icon_image_small = fmt::format("{}/h{}.png", kApi, id);
    f.catalog.hero_assets[id] = h;
  }
  auto badge = [](uint32_t tier, uint32_t s) {
    return fmt::format("{}/assets-api-res/images/ranks/rank{}/badge_sm_subrank{}.png", kApi, tier, s);
  };
  for (uint32_t tier : {4u, 5u, 6u, 7u}) {
    RankAsset r{.tier = tier};
    for (uint32_t s = 1; s <= 6; ++s) r.images[fmt::format("small_subrank{}", s)] = badge(tier, s);
    f.catalog.rank_assets[tier] = r;
  }
  RosterPlayerProfile both;
  both.rank_tier = 5;
  both.rank_subrank = 3;
  both.season1_rank = RankBadge{.tier = 7, .subrank = 2};
  both.pre_mm_rank = RankBadge{.tier = 4, .subrank = 0};
  both.top_heroes = {TopHeroStat{.hero_id = 3}, TopHeroStat{.hero_id = 9}};
  both.recent_matches = {RecentMatch{.hero_id = 3}, RecentMatch{.hero_id = 11}};
  RosterPlayerProfile none;
  none.rank_tier = 6;
  none.rank_subrank = 9;
  none.recent_matches = {RecentMatch{.hero_id = 12}};
  f.live.roster_player_stats[RosterProfileKey{1, 3}] = both;
  f.live.roster_player_stats[RosterProfileKey{2, std::nullopt}] = none;

  request_pictures(f.ports(), roster_stats_pictures(f.live), f.env);
  request_pictures(f.ports(), roster_stats_pictures(f.live), f.env);
  std::vector<std::pair<std::string, std::string>> got;
  for (auto& d : f.commands_of<commands::DownloadImage>()) got.emplace_back(d.texture_key, d.url);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"rank_5_3", badge(5, 3)},          {"rank_7_2", badge(7, 2)},          {"rank_4_0", badge(4, 1)},
      {"hero_3", kApi + "/h3.png"}, {"hero_9", kApi + "/h9.png"}, {"hero_11", kApi + "/h11.png"},
      {"rank_6_9", badge(6, 6)},          {"hero_12", kApi + "/h12.png"},
  };
  EXPECT_EQ(got, want);
}

// The board of a match the player opened (looked up, or a history row) is theirs to leave: the
// watcher's snapshots behind it (a game process that comes and goes, a profile re-ask's turn)
// change only the running-game flags, until a match of the player's own begins.
TEST(LiveMatchResults, AnOpenedMatchStaysUntilThePlayerLeavesItOrTheirOwnMatchBegins) {
  test::PortsKit f;
  LiveMatchState live;
  int builds_reloads = 0;
  LiveMatchHooks hooks;
  hooks.reload_builds = [&] { ++builds_reloads; };
  const auto snapshot = [&](LogWatcherState s) {
    apply_live_snapshot(live, std::move(s), hooks, std::chrono::steady_clock::time_point{}, f.sender);
  };
  const auto opened = [&](uint64_t id) {
    open_match(live, id, 7, hooks, f.sender);
    show_opened_view(live, live_state(LivePhase::InMatch, true, id, true), f.sender);
  };
  const auto board_of = [&](uint64_t id) {
    return live.live_state.current_match_id == id && !live.live_state.friendly.empty();
  };
  opened(42);
  LogWatcherState game_up = live_state(LivePhase::Idle);
  game_up.game_running = true;
  snapshot(game_up);
  EXPECT_TRUE(board_of(42) && live.live_state.opened_match_flag) << "a game process appearing";
  EXPECT_TRUE(live.live_state.game_running);
  snapshot(live_state(LivePhase::InHideout));
  EXPECT_TRUE(board_of(42)) << "the game closing";
  EXPECT_FALSE(live.live_state.game_running);
  EXPECT_EQ(builds_reloads, 1);
  snapshot(live_state(LivePhase::Connecting, true, 50));
  EXPECT_TRUE(board_of(42)) << "a pre-match lobby of the player's";

  LogWatcherState own = live_state(LivePhase::InMatch, true, 50);
  snapshot(own);
  EXPECT_TRUE(board_of(50) && !live.live_state.opened_match_flag) << "the player's own match began";

  opened(43);
  own.clock = "3:10";
  snapshot(own);
  EXPECT_TRUE(board_of(43)) << "an own match already under way when it was opened";
  LogWatcherState over = own;
  over.from_log = over.idle = true;  // the game stopped writing its log
  snapshot(over);
  EXPECT_TRUE(board_of(43));

  return_to_hideout(live, hooks, f.sender);
  EXPECT_EQ(f.commands_of<commands::ResetLiveView>().size(), 1u);
  snapshot(own);
  EXPECT_TRUE(board_of(50) && !live.live_state.opened_match_flag) << "left: the watcher's state is shown";
}

// The live match view on its own, without a window around it: hooks left empty are skipped.
TEST(MatchTransitions, TheViewsOwnStepsRunWithEmptyHooks) {
  test::PortsKit f;
  LiveMatchState live;
  const LiveMatchHooks none;
  const auto& commands = f.sender;
  LogWatcherState ended = live_state(LivePhase::InMatch);
  ended.friendly.resize(2);
  ended.game_running = true;
  live.live_state = ended;
  apply_live_snapshot(live, live_state(LivePhase::Idle), none, std::chrono::steady_clock::time_point{}, commands);
  EXPECT_TRUE(live.post_match_view);  // the finished match is held
  return_to_hideout(live, none, commands);
  EXPECT_FALSE(live.post_match_view);
  open_match(live, 42, 7, none, commands);
  EXPECT_TRUE(live.live_state.opened_match_flag);
  ASSERT_EQ(f.commands_of<commands::FetchMatchMetadata>().size(), 1u);
}

}  // namespace
}  // namespace vv::ui_live_match_live_match_results_test
