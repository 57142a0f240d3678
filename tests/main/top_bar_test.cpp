#include <gtest/gtest.h>


#include "src/backend/tools.h"
#include "src/main/frame.h"
#include "src/main/history_results.h"
#include "src/main/qa_hooks.h"
#include "src/main/replays_links.h"
#include "src/main/result_pump.h"
#include "src/main/view_transitions.h"
#include "src/main/top_bar.h"
#include "tests/support/files.h"
#include "tests/support/shell_fixture.h"
#include "tests/support/loopback_http/loopback_server.h"

namespace vv {
namespace {

using test::ShellFixture;

struct FakeUriLauncher : platform::UrlLauncher {
  Status open(std::string_view url) const override {
    opened.emplace_back(url);
    return result;
  }
  mutable std::vector<std::string> opened;
  Status result;
};

struct LaunchRig {
  std::optional<std::filesystem::path> root;
  std::vector<std::pair<std::filesystem::path, std::vector<std::string>>> spawned;
  Status spawn_result;
  FakeUriLauncher uri;
  GameLaunchPorts ports() {
    GameLaunchPorts p;
    p.steam_root = [this] { return root; };
    p.spawn = [this](const std::filesystem::path& prog, const std::vector<std::string>& args) {
      spawned.emplace_back(prog, args);
      return spawn_result;
    };
    p.uri_launcher = &uri;
    return p;
  }
};

TEST(LaunchGame, StartsTheSteamClientWithOneArgumentVector) {
  const testkit::TempDir temp("vv_shell_steam_");
  const std::filesystem::path& dir = temp.path();
  testkit::write_file(dir / "steam.sh", "#!/bin/sh\n");
  ShellFixture f;
  f.state.settings.active_config_mode = ConfigMode::Competitive;
  LaunchRig rig;
  rig.root = dir;
  launch_game(f.state, rig.ports());
  ASSERT_EQ(rig.spawned.size(), 1u);
  EXPECT_EQ(rig.spawned[0].first, dir / "steam.sh");
  EXPECT_EQ(rig.spawned[0].second,
            (std::vector<std::string>{"-applaunch", "1422450", "-condebug", "-noreflex", "+fps_max", "0"}));
  EXPECT_EQ(f.state.status_message,
            (AppState::StatusLine{1, "Launching Deadlock (COMPETITIVE) with args: -condebug -noreflex +fps_max 0"}));
  rig.spawn_result = fail("denied");
  launch_game(f.state, rig.ports());
  EXPECT_EQ(f.state.status_message.ok, 0);
  // The player reads what happened and what to do; the program's text stays in the tooltip.
  EXPECT_EQ(f.state.status_message.text,
            "Deadlock could not be launched: Steam would not start. Start Steam yourself, then press Launch Deadlock "
            "again.");
  EXPECT_NE(f.state.status_message.detail.find("Failed launching Steam '"), std::string::npos);
}

TEST(LaunchGame, FallsBackToTheSteamUri) {
  ShellFixture f;
  f.state.settings.active_config_mode = ConfigMode::Competitive;
  LaunchRig rig;
  launch_game(f.state, rig.ports());
  EXPECT_EQ(rig.uri.opened, (std::vector<std::string>{"steam://run/1422450//-condebug%20-noreflex%20+fps_max%200"}));
  EXPECT_EQ(f.state.status_message.ok, 1);
  rig.uri.result = fail("no handler");
  f.state.settings.active_config_mode = ConfigMode::Stats;
  f.state.settings.launch_extra_args = "+name a#b%c";
  launch_game(f.state, rig.ports());
  EXPECT_EQ(f.state.status_message,
            (AppState::StatusLine{0,
                                  "Deadlock could not be launched: nothing on this computer opens Steam links. Start "
                                  "Steam (or install it), or start Deadlock from Steam with -condebug in its launch "
                                  "options.",
                                  "Failed to invoke Steam URI 'steam://run/1422450//-condebug%20+name%20a%23b%25c': "
                                  "no handler"}));
}

TEST(TopBar, ReplayTabRetriesFailedImagesOnlyWhenComingFromAnotherTab) {
  ShellFixture f;
  f.state.images.failed_images = {"minimap_dl_midtown"};
  f.state.active_view = kViewReplays;
  click_tab(f.state, 2);
  EXPECT_TRUE(f.state.images.failed_images.contains("minimap_dl_midtown"));
  f.state.active_view = kViewHideoutHistory;
  click_tab(f.state, 2);
  EXPECT_EQ(f.state.active_view, kViewReplays);
  EXPECT_TRUE(f.state.images.pending_images.contains("minimap_dl_midtown"));
  EXPECT_EQ(f.commands_of<commands::ReplayAssetJob>().size(), 2u);  // one bake, one batch
}

TEST(TopBar, LookupMatchId) {
  ShellFixture f;
  f.state.account_id = 9;
  f.state.live_match.live_state.missing_condebug = true;
  f.state.shell.match_id_input = "#12x";
  lookup_match_id(f.state);
  EXPECT_EQ(f.state.status_message, (AppState::StatusLine{0, "Enter a valid numeric Match ID (e.g. 143414938)."}));
  f.state.status_message = {};
  f.state.shell.match_id_input = " # ";
  lookup_match_id(f.state);
  EXPECT_EQ(f.state.status_message.text, "");
  f.state.shell.match_id_input = " #143414938 ";
  f.state.active_view = kViewBuilds;
  lookup_match_id(f.state);
  EXPECT_EQ(f.state.active_view, kViewHideoutHistory);
  EXPECT_EQ(f.state.shell.pending_lookup_match_id, 143414938u);
  EXPECT_EQ(f.state.live_match.live_state.current_match_id, 143414938u);
  EXPECT_EQ(f.state.live_match.live_state.status_text, "LOOKUP");
  EXPECT_TRUE(f.state.live_match.live_state.opened_match_flag);
  EXPECT_TRUE(f.state.live_match.live_state.missing_condebug);
  EXPECT_EQ(f.state.live_match.live_state.phase, LivePhase::InMatch);
  auto sent = f.commands_of<commands::LookupMatch>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].match_id, 143414938u);
  EXPECT_EQ(sent[0].account_id, 9u);
}

TEST(TopBar, MatchClickAction) {
  ShellFixture f;
  f.state.shell.match_id_input = " 5 ";
  EXPECT_TRUE(match_click_action(f.state));  // submits the entry
  f.state.shell.match_id_input.clear();
  f.state.live_match.live_state.phase = LivePhase::InMatch;
  f.state.live_match.live_view_dismissed = true;
  EXPECT_FALSE(match_click_action(f.state));
  EXPECT_FALSE(f.state.live_match.live_view_dismissed);
  EXPECT_TRUE(match_view_shown(f.state));
  // Idle with a known folder: reload from the console log.
  f.state.live_match.live_state.phase = LivePhase::Idle;
  f.state.settings.deadlock_dir = "/games/dl";
  EXPECT_FALSE(match_click_action(f.state));
  auto sent = f.commands_of<commands::RefreshLiveView>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].console_log_path, std::filesystem::path("/games/dl/game/citadel/console.log"));
}

TEST(Senders, HistoryRowsOfAllShownMatchesInOneCommand) {
  ShellFixture f;
  f.state.account_id = 5;
  f.state.catalog.item_assets[1] = ItemAsset{.id = 1};
  for (uint64_t i = 1; i <= 15; ++i) {
    MatchHistoryEntry m;
    m.match_id = i;
    m.is_local_pending = i == 2;
    f.state.history.profile.recent_matches.push_back(m);
  }
  f.state.hideout.match_items[3] = {};
  request_history_rows_refresh(f.state);  // 15 entries, one pending, one with items: 13 new, in one command
  auto sent = f.commands_of<commands::RefreshHistoryRows>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].match_ids, (std::vector<uint64_t>{1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(sent[0].account_id, 5u);
  request_history_rows_refresh(f.state);
  EXPECT_TRUE(f.commands().empty());
}

TEST(Senders, MapBakeOncePerMap) {
  ShellFixture f;
  f.state.replays.view.map_bake_failure = AssetFailure{AssetFailureCause::ToolFailed, "old"};
  request_map_bake(f.state);
  request_map_bake(f.state);
  auto sent = f.commands_of<commands::ReplayAssetJob>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<replay_jobs::BakeMap>(sent[0].job).map, "dl_midtown");
  EXPECT_TRUE(f.state.replays.map_baking);
  EXPECT_FALSE(f.state.replays.view.map_bake_failure);
}

TEST(Frame, PrematchWaitHookRepeatsUntilPreMatch) {
  ShellFixture f;
  f.state.live_match.live_revision = UINT64_MAX;
  f.state.live_match.live_view_dismissed = true;
  apply_prematch_wait_hook(f.state);
  EXPECT_EQ(f.state.live_match.live_state.phase, LivePhase::Connecting);
  EXPECT_EQ(f.state.live_match.live_state.current_match_id, 143926473u);
  EXPECT_EQ(f.state.live_match.live_state.status_text, "Loading map\u2026");
  EXPECT_EQ(f.state.live_match.live_state.winning_team, 2);
  EXPECT_TRUE(f.state.live_match.live_state.game_running);
  EXPECT_TRUE(f.state.live_match.follow_live_match);
  EXPECT_FALSE(f.state.live_match.live_view_dismissed);
  EXPECT_EQ(f.state.live_match.live_revision, 1u);
  apply_prematch_wait_hook(f.state);
  EXPECT_EQ(f.state.live_match.live_revision, 1u);
}

}  // namespace
}  // namespace vv

namespace vv {
namespace {

TEST(TopBar, UpdateButton) {
  EXPECT_TRUE(ui::update_offered("1.4.0", std::nullopt));
  EXPECT_TRUE(ui::update_offered("1.4.0", std::string("1.3.9")));
  EXPECT_FALSE(ui::update_offered("1.4.0", std::string("1.4.0")));
  EXPECT_EQ(ui::update_hover_text("Faster sync"), "Faster sync \u2014 click to download");
  EXPECT_EQ(ui::update_hover_text(""), "Click to open Veltrane Vada download page");

  ShellFixture f;
  f.env.set("VELTRANE_QA_DOWNLOAD_PAGE", "https://veltrane.example/download");
  FakeUriLauncher launcher;
  click_update(f.state, launcher, f.env);  // nothing offered
  EXPECT_TRUE(launcher.opened.empty());

  f.state.available_update = UpdateFeedInfo{"1.4.0", "  https://veltrane.example/r/1.4.0 \n", ""};
  click_update(f.state, launcher, f.env);
  f.state.available_update->url = " ";
  click_update(f.state, launcher, f.env);
  ASSERT_EQ(launcher.opened.size(), 2u);
  EXPECT_EQ(launcher.opened[0], "https://veltrane.example/r/1.4.0");
  EXPECT_EQ(launcher.opened[1], "https://veltrane.example/download#download");
  EXPECT_EQ(f.state.status_message, AppState::StatusLine{});

  f.state.available_update->url = "ftp://dl.example/r";
  click_update(f.state, launcher, f.env);
  EXPECT_EQ(f.state.status_message,
            (AppState::StatusLine{0, "Refused to open URL without http:// or https:// scheme."}));
  EXPECT_EQ(launcher.opened.size(), 2u);

  f.state.available_update->url = "https://veltrane.example/r";
  launcher.result = fail("no handler");
  click_update(f.state, launcher, f.env);
  EXPECT_EQ(f.state.status_message, (AppState::StatusLine{0, "Failed opening URL: no handler"}));
}

TEST(TopBar, UpdateButtonOpensOnlyReleasePagesOnOurOwnHosts) {
  testkit::LoopbackServer feed;
  platform::FakeEnvironment env;
  env.set("VELTRANE_QA_UPDATE_BASE", feed.base());
  env.set("VELTRANE_QA_DOWNLOAD_PAGE", "https://veltrane.example/download");
  const struct Case {
    const char* url;
    bool opened;
  } cases[] = {
      {"https://evil.example/x", false},
      {"http://127.0.0.1:1/", false},
      {"https://veltrane.example@evil.example/x", false},
      {"https://veltrane.example/releases/0.2.0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    feed.script("/releases/latest.json", {{200, fmt::format(R"({{"version":"0.2.0","url":"{}"}})", c.url)}});
    auto outcome = run_update_check(default_update_check_config(env));
    ASSERT_TRUE(std::holds_alternative<UpdateFeedInfo>(outcome));
    ShellFixture f;
    f.state.available_update = std::get<UpdateFeedInfo>(outcome);
    FakeUriLauncher launcher;
    click_update(f.state, launcher, env);
    EXPECT_EQ(launcher.opened, c.opened ? std::vector<std::string>{c.url} : std::vector<std::string>{});
    if (!c.opened) {
      EXPECT_EQ(f.state.status_message,
                (AppState::StatusLine{0, "Refused to open URL without http:// or https:// scheme."}));
    }
  }
}

}  // namespace
}  // namespace vv

namespace vv {
namespace {

TEST(TopBar, LookupReplacesThePostMatchViewAndHoldsTheShowcase) {
  ShellFixture f;
  f.state.live_match.post_match_view = PostMatchView{};
  f.state.live_match.roster_stats_requested.insert(RosterProfileKey{7, 12});
  f.state.hideout.showcase.showcase_fade = 0.8f;
  f.state.shell.match_id_input = "42";
  lookup_match_id(f.state);
  EXPECT_FALSE(f.state.live_match.post_match_view);
  EXPECT_TRUE(f.state.live_match.roster_stats_requested.empty());
  EXPECT_TRUE(f.state.hideout.showcase.showcase_suspended);
  EXPECT_EQ(f.state.hideout.showcase.showcase_fade, 0.0f);
}

TEST(TopBar, MatchClickWithAPostMatchViewOrNothingAtHand) {
  ShellFixture f;
  f.state.settings.deadlock_dir = "/games/dl";
  f.state.live_match.post_match_view = PostMatchView{};
  f.state.active_view = kViewBuilds;
  EXPECT_FALSE(match_click_action(f.state));  // not shown outside the hideout: shows it
  EXPECT_EQ(f.state.active_view, kViewHideoutHistory);
  EXPECT_TRUE(f.commands().empty());
  EXPECT_TRUE(match_view_shown(f.state));
  // Pre-match: follow it and hold the showcase.
  f.state.live_match.post_match_view.reset();
  f.state.live_match.live_state.phase = LivePhase::Connecting;
  f.state.hideout.showcase.showcase_fade = 1.0f;
  match_click_action(f.state);
  EXPECT_TRUE(f.state.live_match.follow_live_match);
  EXPECT_TRUE(f.state.hideout.showcase.showcase_suspended);
  EXPECT_EQ(f.state.hideout.showcase.showcase_fade, 0.0f);
  // Nothing at hand, no folder, no archived roster: nothing happens.
  ShellFixture g;
  EXPECT_FALSE(match_click_action(g.state));
  EXPECT_TRUE(g.commands().empty());
  EXPECT_FALSE(g.state.hideout.showcase.showcase_suspended);
}

TEST(Frame, PostMatchViewExpiresAfterItsHoldTime) {
  using std::chrono::seconds;
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  struct Case {
    int64_t elapsed;
    bool live_panel;
    LivePhase phase;
    bool dropped, resumed;
  };
  for (const auto& c : std::vector<Case>{{59, false, LivePhase::Idle, false, false},
                                         {60, true, LivePhase::Idle, false, false},
                                         {60, false, LivePhase::Idle, true, true},
                                         {61, false, LivePhase::InMatch, true, false}}) {
    SCOPED_TRACE(c.elapsed);
    ShellFixture f;
    f.state.live_match.post_match_view = PostMatchView{.stored_at = t0};
    f.state.live_match.roster_stats_requested.insert(RosterProfileKey{1, std::nullopt});
    f.state.live_match.live_state.phase = c.phase;
    f.state.hideout.showcase.showcase_suspended = true;
    f.state.hideout.showcase.showcase_fade = 0.5f;
    const auto now = t0 + seconds(c.elapsed) + std::chrono::milliseconds(900);
    expire_post_match_view(f.state, c.live_panel, now);
    EXPECT_EQ(!f.state.live_match.post_match_view, c.dropped);
    EXPECT_EQ(f.state.live_match.roster_stats_requested.empty(), c.dropped);
    EXPECT_EQ(!f.state.hideout.showcase.showcase_suspended, c.resumed);
    if (c.resumed) {
      EXPECT_EQ(f.state.hideout.showcase.showcase_fade, 0.0f);
      EXPECT_EQ(f.state.hideout.showcase.showcase_clock, now);
    }
  }
}

TEST(Frame, InfoViewAsksForHeroInfoOnceTheCatalogIsThere) {
  ShellFixture f;
  f.state.info.heroes.resize(2);
  f.state.info.heroes[0].hero_id = 1;
  f.state.info.heroes[1].hero_id = 2;
  run_info_view_requests(f.state);  // no catalog yet: nothing, however often
  run_info_view_requests(f.state);
  EXPECT_TRUE(f.commands().empty());
  EXPECT_FALSE(f.state.info.info_requested || f.state.info.portraits_requested);
  HeroAsset hero;
  hero.id = 1;
  hero.images.icon_image_small = "https://assets-bucket.deadlock-api.com/h1.png";
  f.state.catalog.hero_assets[1] = hero;
  f.state.settings.deadlock_dir = "/games/dl";
  run_info_view_requests(f.state);
  run_info_view_requests(f.state);
  auto sent = f.commands();
  ASSERT_EQ(sent.size(), 2u);
  ASSERT_TRUE(sent[0].get_if<commands::DownloadImage>());
  EXPECT_EQ(sent[0].get_if<commands::DownloadImage>()->texture_key, "hero_1");
  auto* info = sent[1].get_if<commands::LoadHeroInfo>();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->deadlock_dir, std::filesystem::path("/games/dl"));
  EXPECT_EQ(info->heroes.size(), 1u);
  // A new table clears the portrait flag: the pass runs again, LoadHeroInfo does not.
  f.state.info.portraits_requested = false;
  f.state.images.pending_images.clear();
  run_info_view_requests(f.state);
  EXPECT_EQ(f.commands().size(), 1u);
  EXPECT_TRUE(f.state.info.portraits_requested && f.state.info.info_requested);
}

TEST(Frame, LibrarySummarySaturates) {
  std::vector<ReplayLibraryEntry> library(3);
  library[0].file_bytes = UINT64_MAX - 1;
  library[0].cache_bytes = 5;
  library[1].file_bytes = 3;
  library[1].cache_bytes = UINT64_MAX;
  EXPECT_EQ(replay_storage_stats(library, 0, 0), (ReplayStorageStats{3, UINT64_MAX, 2, UINT64_MAX, 0, 0}));
  EXPECT_EQ(replay_storage_stats({}, 0, 0), ReplayStorageStats{});
}

}  // namespace
}  // namespace vv
