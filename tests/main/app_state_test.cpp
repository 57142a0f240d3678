#include <gtest/gtest.h>
#include <imgui.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "src/api/asset_catalog.h"
#include "src/config_manager/settings.h"
#include "src/history/local_match_store.h"
#include "src/history/watched_matches.h"
#include "src/main/init_app_state.h"
#include "src/main/settings_view.h"
#include "src/records/match_detail_cache.h"
#include "src/ui/components/rank_labels.h"
#include "src/platform/clock.h"
#include "src/platform/environment.h"
#include "src/platform/firewall/nft_firewall.h"
#include "src/platform/gui_context.h"
#include "src/server_blocker/sdr_pops.h"
#include "tests/support/files.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ImGui::CreateContext();
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "fonts");
    env_.set("XDG_DATA_HOME", (root_ / "data").string());
    env_.set("HOME", (root_ / "home").string());
    clock_.advance(std::chrono::seconds(1234));
  }
  void TearDown() override { ImGui::DestroyContext(); }

  AppState start(std::vector<std::string>* steps = nullptr) {
    StartupOptions o;
    o.env = &env_;
    o.clock = &clock_;
    o.font_folders = {root_ / "fonts"};
    o.start_backend = false;
    if (icon_) o.brand_icon_png = *icon_;
    if (steps) o.on_step = [steps](std::string_view s) { steps->emplace_back(s); };
    return init_app_state(gui_, o);
  }

  fs::path data_dir() const { return root_ / "data" / "veltrane-live"; }

  testkit::TempDir temp_{"vv_startup_"};
  const std::filesystem::path root_ = temp_.path();
  platform::FakeEnvironment env_;
  platform::FakeClock clock_;
  std::shared_ptr<platform::FakeGuiContext> gui_ = std::make_shared<platform::FakeGuiContext>();
  std::optional<std::span<const unsigned char>> icon_;
};

TEST_F(StartupTest, FirstStartRunsEveryStepInOrderAndLeavesTheDefaults) {
  std::vector<std::string> steps;
  AppState s = start(&steps);

  const std::vector<std::string> expected = {
      "apply_app_style", "install_fallback_fonts", "resolve_data_dir", "mod_manager_paths",
      "create_working_dirs", "load_settings", "find_steam_accounts", "select_first_account",
      "find_deadlock_dir", "save_settings", "resolve_game_dir", "sweep_stale_temporaries", "refresh_bridge_vpks",
      "load_mod_state",
      "locate_bridge_vpk", "create_backend_channels", "locate_tools", "default_hideout_camera",
      "load_match_stores", "read_replay_labels_and_bookmarks",
      "read_qa_replay_tab_damage", "scan_replay_library", "select_backend_account", "start_backend_thread",
      "load_asset_caches", "load_cached_profile", "register_brand_icon", "queue_load_builds_catalog",
      "read_qa_tab", "read_qa_replay_demo_annot", "resolve_pack_zip_path", "load_sdr_pops",
      "detect_match_data_center", "queue_fetch_sdr_config", "queue_set_server_block", "queue_check_for_update",
      "default_team_summary", "read_qa_open_flags", "build_info_view_state", "read_qa_screenshot",
      "update_history_view_rows", "request_missing_images", "start_hideout_scene_load"};
  EXPECT_EQ(steps, expected);

  for (const char* d : {"backups", "packs", "bridge", "stashed_vpks"}) EXPECT_TRUE(fs::is_directory(data_dir() / d)) << d;
  EXPECT_EQ(testkit::read_file(data_dir() / "settings.json"), write_settings_text(AppSettings{}));
  EXPECT_EQ(s.data_dir, data_dir());
  EXPECT_EQ(s.game_dir, root_ / "home/.local/share/Steam/steamapps/common/Deadlock");
  EXPECT_EQ(s.active_view, 0);
  EXPECT_EQ(s.hideout.history_revision, 1u);
  EXPECT_EQ(s.live_match.live_revision, 1u);
  EXPECT_EQ(s.started_at, clock_.monotonic());
  ASSERT_EQ(s.images.textures.count("vt_brand_icon"), 1u);
  EXPECT_EQ(s.images.textures["vt_brand_icon"].width, 256u);
  EXPECT_EQ(s.images.textures["vt_brand_icon"].height, 256u);
  EXPECT_NE(s.fonts.proportional, nullptr);
  EXPECT_FLOAT_EQ(ImGui::GetStyle().ItemSpacing.x, 8.0f);
  EXPECT_EQ(s.info.heroes, new_hero_info_table());
  EXPECT_EQ(s.info.boon_levels, default_boon_levels());
  EXPECT_EQ(s.info.sort, InfoSort{});
  EXPECT_FALSE(s.info.game_data_loaded || s.info.info_requested || s.info.portraits_requested);
}

TEST_F(StartupTest, SweepsTheTemporariesOfEndedRuns) {
  // A child that has ended stands for a killed run.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const auto temp = [](std::string_view name, long pid) { return fmt::format(".{}.tmp.{}.ThreadId(3)", name, pid); };
  const fs::path game = root_ / "home/.local/share/Steam/steamapps/common/Deadlock/game/citadel";
  const std::vector<fs::path> stale = {
      data_dir() / temp("settings.json", ended),
      data_dir() / "cache" / "players" / temp("profile_v1_7.json", ended),
      data_dir() / "replays" / "cache" / temp("5_v9.vtr", ended),
      data_dir() / "stashed_vpks" / temp("custom_pak08_dir.vpk", ended),
      data_dir() / "build_backups" / temp("cached_hero_builds_1.kv3", ended),
      game / "addons" / temp("pak02_dir.vpk", ended),
      game / "addons" / temp("held", ended) / "pak08_dir.vpk",
      game / "cfg" / temp("video.txt", ended),
      game / "replays" / fmt::format(".143414938.dem.bz2.{}.abcdefghij12.part", ended),
      game / "replays" / fmt::format(".143414938.dem.{}.abcdefghij12.part", ended),
      data_dir() / "downloaded_replays" / fmt::format(".7.dem.bz2.{}.0123456789ab.part", ended),
  };
  const std::vector<fs::path> kept = {
      data_dir() / fmt::format(".settings.json.tmp.{}.ThreadId(999)", ::getpid()),  // this run's own
      data_dir() / "stashed_vpks" / "custom_.tmp.1.ThreadId(1)",
      data_dir() / "stashed_vpks" / fmt::format(".x.tmp.{}.ThreadId(y)", ended),
      game / "addons" / "pak08_dir.vpk",
      game / "replays" / fmt::format(".143414938.dem.bz2.{}.abcdefghij12.part", ::getpid()),  // a download of this run
      game / "replays" / fmt::format(".143414938.dem.bz2.{}.short.part", ended),
  };
  for (const auto& p : stale) testkit::write_file(p, "partial");
  for (const auto& p : kept) testkit::write_file(p, "keep");
  start();
  for (const auto& p : stale) EXPECT_FALSE(fs::exists(p)) << p;
  EXPECT_FALSE(fs::exists(game / "addons" / temp("held", ended)));
  for (const auto& p : kept) EXPECT_EQ(testkit::read_file(p), "keep") << p;
}

class DefaultTeamSummary : public StartupTest {};

TEST_F(DefaultTeamSummary, TheMatchViewAndItsSummaryStartFromTheirDefaultTexts) {
  AppState s = start();
  EXPECT_EQ(s.live_match.live_state, default_log_watcher_state());
  EXPECT_EQ(s.live_match.live_state.clock, "0:00");
  EXPECT_TRUE(s.live_match.live_state.friendly.empty() && s.live_match.live_state.enemy.empty() && s.live_match.live_state.players_by_name.empty());
  EXPECT_FALSE(s.live_match.post_match_view);

  const TeamSummary& t = s.live_match.team_summary;
  EXPECT_EQ(t.clock, "0:00");
  EXPECT_EQ(t.friendly_souls_text, "0.0k");
  EXPECT_EQ(t.enemy_souls_text, "0.0k");
  EXPECT_EQ(t.friendly_kda_text, "0 / 0 / 0");
  EXPECT_EQ(t.enemy_kda_text, "0 / 0 / 0");
  EXPECT_EQ(t.bridge_source, "");
  EXPECT_FALSE(t.region_label || t.paused_since || t.match_id || t.friendly_lead_text || t.friendly_lead_percent ||
               t.enemy_lead_text || t.enemy_lead_percent || t.won);
  EXPECT_EQ(t.friendly_share, 0.5f);
  for (uint32_t max : {t.max_souls, t.max_kills, t.max_assists, t.max_hero_damage, t.max_objective_damage, t.max_healing})
    EXPECT_EQ(max, 1u);
  EXPECT_EQ(t.friendly_souls + t.enemy_souls, 0u);
  EXPECT_FALSE(t.paused || t.preview || t.ended);
}

TEST_F(StartupTest, RelayListAndTheStatusBeforeTheFirstAnswer) {
  AppState s = start();
  EXPECT_EQ(s.server_blocker.relay_list, builtin_sdr_pops());
  EXPECT_EQ(s.server_blocker.status, (ServerBlockStatus{{}, "Built-in Fallback", std::nullopt, false, false, false, 2}));
  EXPECT_EQ(s.server_blocker.firewall_wording, platform::nft_firewall_wording());

  testkit::write_file(data_dir() / "cache" / "sdr_pops_1422450.json", R"([{"code":"x","desc":"y","ips":[]}])");
  env_.set("VELTRANE_QA_FIREWALL", "fake");
  s = start();
  EXPECT_EQ(s.server_blocker.relay_list, (std::vector<SdrPopInfo>{{"x", "y", {}, std::nullopt}}));
  EXPECT_EQ(s.server_blocker.status.source_label, "Cached SDR Config");
  EXPECT_EQ(s.server_blocker.firewall_wording, platform::windows_firewall_wording());
}

TEST_F(StartupTest, BadSettingsFileIsKeptAsideAndDefaultsWritten) {
  const std::string bad = "{\"settings_version\": 7,";
  testkit::write_file(data_dir() / "settings.json", bad);
  start();
  int kept = 0;
  for (const auto& e : fs::directory_iterator(data_dir())) {
    const std::string name = e.path().filename().string();
    if (name.rfind("settings.json.invalid-", 0) != 0) continue;
    ++kept;
    const std::string digits = name.substr(std::string("settings.json.invalid-").size());
    EXPECT_FALSE(digits.empty());
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << name;
    EXPECT_EQ(testkit::read_file(e.path()), bad);
  }
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(testkit::read_file(data_dir() / "settings.json"), write_settings_text(AppSettings{}));
}

TEST_F(StartupTest, FolderAndSettingsFailuresReachTheStatusLine) {
  // The data folder's parent is a file: nothing can be created below it.
  std::ofstream(root_ / "blocked") << "x";
  env_.set("XDG_DATA_HOME", (root_ / "blocked").string());
  AppState s = start();
  const std::string folder = (root_ / "blocked" / "veltrane-live").string();
  EXPECT_EQ(s.status_message,
            (AppState::StatusLine{0, "Failed creating data folders: Failed creating directory " + folder +
                                         ": Not a directory"}))
      << "the later settings failure does not hide the first one";

  // A save later in the run reports the same way, and a good one leaves the line alone.
  s.status_message = {};
  save_app_settings(s);
  EXPECT_EQ(s.status_message.ok, 0);
  EXPECT_TRUE(s.status_message.text.starts_with("Failed saving settings: ")) << s.status_message.text;
  s.data_dir = root_ / "data";
  s.status_message = {};
  save_app_settings(s);
  EXPECT_EQ(s.status_message, AppState::StatusLine{});
  EXPECT_TRUE(fs::exists(root_ / "data" / "settings.json"));
}

TEST_F(StartupTest, UndecodableBrandIconLeavesTheTextureMapEmpty) {
  static const unsigned char junk[] = {0x89, 'P', 'N', 'G', 0, 1, 2, 3};
  icon_ = std::span<const unsigned char>(junk);
  AppState s = start();
  EXPECT_TRUE(s.images.textures.empty());
  EXPECT_TRUE(gui_->textures.empty());
}

struct QaCase {
  const char* what;
  std::map<std::string, std::string> vars;
  uint8_t view;
  bool update_check;
  bool map_bake;
  bool refresh_live_view;
  std::optional<std::string> screenshot;
  bool open_profile;
};

TEST_F(StartupTest, QaVariablesAtStartUp) {
  const QaCase cases[] = {
      {"nothing set", {}, 0, true, false, false, std::nullopt, false},
      {"replays tab", {{"VELTRANE_QA_TAB", "replays"}}, 2, true, true, false, std::nullopt, false},
      {"capitalised tab", {{"VELTRANE_QA_TAB", "Replays"}}, 0, true, false, false, std::nullopt, false},
      {"padded tab", {{"VELTRANE_QA_TAB", " builds"}}, 0, true, false, false, std::nullopt, false},
      {"builds tab", {{"VELTRANE_QA_TAB", "builds"}}, 1, true, false, false, std::nullopt, false},
      {"info tab", {{"VELTRANE_QA_TAB", "info"}}, 3, true, false, false, std::nullopt, false},
      {"empty screenshot", {{"VELTRANE_QA_SCREENSHOT", ""}}, 0, false, false, false, "", false},
      {"screenshot path", {{"VELTRANE_QA_SCREENSHOT", "/x/s.png"}}, 0, false, false, false, "/x/s.png", false},
      {"load last log 0", {{"VELTRANE_QA_LOAD_LAST_LOG", "0"}}, 0, true, false, true, std::nullopt, false},
      {"open profile", {{"VELTRANE_QA_OPEN_PROFILE", ""}}, 0, true, false, false, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    env_ = platform::FakeEnvironment();
    env_.set("XDG_DATA_HOME", (root_ / "data").string());
    env_.set("HOME", (root_ / "home").string());
    for (const auto& [k, v] : c.vars) env_.set(k, v);
    std::vector<std::string> steps;
    AppState s = start(&steps);
    auto ran = [&](const char* name) { return std::find(steps.begin(), steps.end(), name) != steps.end(); };
    EXPECT_EQ(s.active_view, c.view);
    EXPECT_EQ(ran("queue_check_for_update"), c.update_check);
    EXPECT_EQ(ran("request_map_bake"), c.map_bake);
    EXPECT_EQ(ran("queue_refresh_live_view"), c.refresh_live_view);
    EXPECT_EQ(s.qa.load_last_log, c.refresh_live_view);
    if (c.screenshot)
      EXPECT_EQ(s.qa.screenshot_path, fs::path(*c.screenshot));
    else
      EXPECT_FALSE(s.qa.screenshot_path.has_value());
    EXPECT_EQ(s.qa.open_profile, c.open_profile);
    EXPECT_EQ(s.settings_window.open, c.open_profile);
    EXPECT_EQ(s.settings_window.page, 0);
    EXPECT_FALSE(s.qa.open_hero_picker);
    EXPECT_FALSE(s.qa.demo_annotations);
    EXPECT_FALSE(s.qa.replay_tab_damage);
  }
}

TEST_F(StartupTest, PresenceFlagsCountEmptyValues) {
  for (const char* v : {"VELTRANE_QA_OPEN_HERO_PICKER", "VELTRANE_QA_REPLAY_DEMO_ANNOT", "VELTRANE_QA_REPLAY_TAB_DAMAGE"})
    env_.set(v, "");
  AppState s = start();
  EXPECT_TRUE(s.qa.open_hero_picker);
  EXPECT_TRUE(s.qa.demo_annotations);
  EXPECT_TRUE(s.qa.replay_tab_damage);
}

TEST(BackendAccount, SelectedAccountRule) {
  const std::vector<LocalSteamAccount> listed = {
      {"acc", "Listed Name", kSteamId64Base + 777, 0, 777, false},
  };
  struct Case {
    std::optional<uint64_t> id;
    std::optional<SelectedAccount> want;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {kSteamId64Base + 12345, SelectedAccount{12345, "Player 12345"}},
      {kSteamId64Base + 777, SelectedAccount{777, "Listed Name"}},
      {kSteamId64Base, std::nullopt},
      {76561202255233024ULL, std::nullopt},
      {76561202255233023ULL, SelectedAccount{4294967295u, "Player 4294967295"}},
      {42, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id ? std::to_string(*c.id) : "none");
    EXPECT_EQ(select_backend_account(c.id, listed), c.want);
  }
}


class StartupStores : public StartupTest {
 protected:
  void put(const fs::path& p, std::string_view text, std::chrono::hours age = std::chrono::hours(0)) {
    testkit::write_file(p, text);
    fs::last_write_time(p, fs::file_time_type::clock::now() - age);
  }
  void select_account(uint32_t account_id) {
    AppSettings settings;
    settings.selected_steam_id_64 = kSteamId64Base + account_id;
    put(data_dir() / "settings.json", write_settings_text(settings));
  }
};

LocalMatchSnapshot pending_row(uint64_t id, uint64_t start, uint32_t account) {
  LocalMatchSnapshot r;
  r.match_id = id;
  r.start_time = start;
  r.ended_at = start + 100;
  r.duration_s = 100;
  r.hero_id = 2;
  r.account_id = account;
  return r;
}

TEST_F(StartupStores, MatchStoresAndAssetCaches) {
  put(data_dir() / kLocalMatchesFile, serialize_local_matches(std::vector{pending_row(7, 500, 0)}));
  WatchedMatchRecord w;
  w.match_id = 3;
  put(data_dir() / kWatchedMatchesFile, serialize_watched_matches(std::vector{w}));
  // Caches of any age are read; a rank file with some tiers keeps the built-in rows of the rest.
  put(data_dir() / "cache/heroes_v2.json", R"([{"id":1,"name":"A"},{"id":1,"name":"B"},{"id":4,"name":"C"}])",
      std::chrono::hours(24 * 30));
  put(data_dir() / "cache/ranks_v1.json", R"([{"tier":2,"name":"Two","color":""},{"tier":14,"name":"High"}])");
  put(data_dir() / "cache/items_v1.json", R"([{"id":9,"type":"ability"}])", std::chrono::hours(48));
  AppState s = start();
  ASSERT_EQ(s.history.local_matches.size(), 1u);
  EXPECT_EQ(s.history.local_matches, s.history.history_local_matches);
  ASSERT_EQ(s.history.watched_matches.size(), 1u);
  EXPECT_EQ(s.history.watched_matches[0].match_id, 3u);
  EXPECT_EQ(s.catalog.hero_assets.size(), 2u);
  EXPECT_EQ(s.catalog.hero_assets[1].name, "B");
  EXPECT_EQ(s.catalog.item_assets.size(), 1u);
  ASSERT_EQ(s.catalog.rank_assets.size(), 13u);
  EXPECT_EQ(s.catalog.rank_assets[2].name, "Two");
  EXPECT_EQ(s.catalog.rank_assets[3].name, "Acolyte");
  EXPECT_EQ(s.catalog.rank_assets[14].name, "High");

  // Unreadable hero and item files give no entries, an unreadable rank file the built-in ranks.
  put(data_dir() / "cache/heroes_v2.json", "[");
  put(data_dir() / "cache/ranks_v1.json", "{}");
  put(data_dir() / "cache/items_v1.json", "");
  s = start();
  EXPECT_TRUE(s.catalog.hero_assets.empty());
  EXPECT_TRUE(s.catalog.item_assets.empty());
  ASSERT_EQ(s.catalog.rank_assets.size(), 12u);
  for (const auto& r : builtin_rank_assets()) EXPECT_EQ(s.catalog.rank_assets[r.tier], r);
}

TEST_F(StartupStores, BuiltinRanksAgreeWithTheBadgeFallback) {
  for (const auto& r : builtin_rank_assets()) {
    const auto shown = ui::resolve_rank_display(r.tier, 0, {});
    EXPECT_EQ(shown.name, r.tier == 0 ? "Unranked" : r.name);
    EXPECT_EQ(shown.color, r.color);
  }
}

TEST_F(StartupStores, CachedProfileWithPendingRowsAndRowExtras) {
  select_account(5);
  LocalProfileSummary cached;
  cached.account_id = 5;
  cached.favorite_hero_id = 4;
  for (uint64_t i = 0; i < 30; ++i) {
    MatchHistoryEntry e;
    e.match_id = 1000 + i;
    e.start_time = 100 - i;
    cached.recent_matches.push_back(e);
  }
  put(data_dir() / "cache/players/profile_v1_5.json", json::write_json(cached));
  put(data_dir() / "cache/heroes_v2.json", R"([{"id":4,"name":"Fav"}])");
  put(data_dir() / kLocalMatchesFile,
      serialize_local_matches(std::vector{pending_row(9, 900, 5), pending_row(8, 800, 6)}));
  MatchRowExtra extra;
  extra.end_items = {11, 12};
  for (uint64_t id : {1000ull, 1022ull, 1023ull})  // the 24th recent row is 1022 after the pending row
    put(match_row_extra_cache_path(data_dir(), id, 5), serialize_match_row_extra(extra));
  put(match_row_extra_cache_path(data_dir(), 1001, 5), "{");

  AppState s = start();
  EXPECT_EQ(s.account_id, 5u);
  EXPECT_EQ(s.history.profile.persona_name, "Player 5");
  EXPECT_EQ(s.history.profile.favorite_hero_name, "Fav");
  ASSERT_FALSE(s.history.profile.recent_matches.empty());
  EXPECT_EQ(s.history.profile.recent_matches[0].match_id, 9u);
  EXPECT_TRUE(s.history.profile.recent_matches[0].is_local_pending);
  EXPECT_EQ(s.history.profile.recent_matches.size(), 31u);
  EXPECT_EQ(s.hideout.match_items, (std::map<uint64_t, std::vector<uint32_t>>{{1000, {11, 12}}, {1022, {11, 12}}}));
  EXPECT_EQ(s.hideout.match_row_extras.size(), 2u);
  EXPECT_EQ(s.hideout.requested_history_rows, (std::set<uint64_t>{1000, 1022}));
}

// Start-up completes the cached profile's pending rows from the detail cache.
TEST_F(StartupStores, CachedProfilePendingRowIsCompletedFromTheDetailCache) {
  select_account(5);
  MatchHistoryEntry row;
  row.match_id = 9;
  row.hero_id = 44;
  row.is_local_pending = true;
  row.pending_status = "Waiting for Valve API index\u2026";
  LocalProfileSummary cached;
  cached.account_id = 5;
  cached.recent_matches = {row};
  put(data_dir() / "cache/players/profile_v1_5.json", json::write_json(cached));
  CachedMatchPlayer me;
  me.account_id = 5;
  me.name = "P5";
  me.team = 1;
  me.hero_id = 1;
  me.end_items = {50, 51};
  ASSERT_TRUE(save_cached_match_detail(match_detail_cache_path(data_dir(), 9), CachedMatchDetail{9, 1800, 1, {me}}));

  AppState s = start();
  ASSERT_EQ(s.history.profile.recent_matches.size(), 1u);
  const MatchHistoryEntry& r = s.history.profile.recent_matches[0];
  EXPECT_FALSE(r.is_local_pending);
  EXPECT_EQ(r.local_outcome_won, true);
  EXPECT_EQ(s.hideout.match_items[9], (std::vector<uint32_t>{50, 51}));
  ASSERT_TRUE(s.hideout.match_row_extras.contains(9));
  EXPECT_EQ(s.hideout.match_row_extras[9].mode_label, "STANDARD");
}

TEST_F(StartupStores, WithoutAnAccountTheDefaultProfile) {
  put(data_dir() / kLocalMatchesFile, serialize_local_matches(std::vector{pending_row(9, 900, 0)}));
  AppState s = start();
  EXPECT_EQ(s.account_id, 0u);
  EXPECT_EQ(s.history.profile.persona_name, "");
  EXPECT_EQ(s.history.profile.rank_name, "Unranked");
  ASSERT_EQ(s.history.profile.recent_matches.size(), 1u);  // the pending row still shows
  EXPECT_EQ(s.history.profile.recent_matches[0].pending_status, "Waiting for Valve API index…");

  // A broken profile file gives the default profile with the account's name.
  select_account(6);
  put(data_dir() / "cache/players/profile_v1_6.json", R"({"account_id":6} x)");
  s = start();
  EXPECT_EQ(s.account_id, 6u);
  EXPECT_EQ(s.history.profile.persona_name, "Player 6");
  EXPECT_EQ(s.history.profile.rank_name, "Unranked");
}

TEST_F(StartupStores, ToolsFromTheirSettingsOrTheToolsFolder) {
  AppSettings settings;
  settings.blender_path = (root_ / "blender-4.1").string();
  settings.s2v_cli_path = (root_ / "missing").string();
  put(data_dir() / "settings.json", write_settings_text(settings));
  put(root_ / "blender-4.1", "#!/bin/sh\n");
  put(data_dir() / "tools/s2v/Source2Viewer-CLI", "#!/bin/sh\n");
  AppState s = start();
  EXPECT_EQ(s.tools.s2v_cli_location, data_dir() / "tools/s2v/Source2Viewer-CLI");
  EXPECT_EQ(s.tools.blender_location, root_ / "blender-4.1");
}

}  // namespace
}  // namespace vv
