// What start-up reads from the data folder: the match stores, the asset caches, the cached
// profile and the tools.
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
#include "src/records/rank_display.h"
#include "src/platform/clock.h"
#include "src/platform/environment.h"
#include "src/platform/firewall/nft_firewall.h"
#include "src/platform/gui_context.h"
#include "src/server_blocker/sdr_pops.h"
#include "tests/support/files.h"
#include "tests/main/startup_fixture.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using test::StartupTest;

// Fixture for starts over a data folder the test fills first. Files have to be in place before
// start(), so a test that changes them later calls start() again to see the effect.
class StartupStores : public StartupTest {
 protected:
  // The age moves the write time back from now, so a file can look old without waiting: 24 * 30
  // hours makes it 30 days old. The time is set after the write, because writing would bring it
  // back to now.
  void put(const fs::path& p, std::string_view text, std::chrono::hours age = std::chrono::hours(0)) {
    testkit::write_file(p, text);
    fs::last_write_time(p, fs::file_time_type::clock::now() - age);
  }
  // The settings hold the 64-bit Steam id, so the base is added to the account id: account 5 is
  // stored as kSteamId64Base + 5, and start() turns it back into account_id 5. This writes the
  // whole settings.json, so settings a test stored before are replaced.
  void select_account(uint32_t account_id) {
    AppSettings settings;
    settings.selected_steam_id_64 = kSteamId64Base + account_id;
    put(data_dir() / "settings.json", write_settings_text(settings));
  }
};

// A live match whose times agree: it ends 100 s after its start and lasts 100 s. Account 0 is the
// row of a start with no account selected.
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
  // Tier 2 is among the built-in ranks and tier 14 is not, so this file both replaces a row and
  // adds one: 12 built-in rows and 1 new one give the 13 expected below.
  put(data_dir() / "cache/ranks_v1.json", R"([{"tier":2,"name":"Two","color":""},{"tier":14,"name":"High"}])");
  put(data_dir() / "cache/items_v1.json", R"([{"id":9,"type":"ability"}])", std::chrono::hours(48));
  AppState s = start();
  ASSERT_EQ(s.history.local_matches.size(), 1u);
  EXPECT_EQ(s.history.local_matches, s.history.history_local_matches);
  ASSERT_EQ(s.history.watched_matches.size(), 1u);
  EXPECT_EQ(s.history.watched_matches[0].match_id, 3u);
  // Three entries but two ids: the later entry with id 1 replaces the earlier one, so B stays and
  // A goes.
  EXPECT_EQ(s.catalog.hero_assets.size(), 2u);
  EXPECT_EQ(s.catalog.hero_assets[1].name, "B");
  EXPECT_EQ(s.catalog.item_assets.size(), 1u);
  ASSERT_EQ(s.catalog.rank_assets.size(), 13u);
  EXPECT_EQ(s.catalog.rank_assets[2].name, "Two");
  EXPECT_EQ(s.catalog.rank_assets[3].name, "Alchemist");
  EXPECT_EQ(s.catalog.rank_assets[14].name, "High");

  // Unreadable hero and item files give no entries, an unreadable rank file the built-in ranks.
  put(data_dir() / "cache/heroes_v2.json", "[");
  // This file is valid JSON, but an object where a list belongs. With the cut hero file and the
  // empty item file, three different ways to be unreadable are covered.
  put(data_dir() / "cache/ranks_v1.json", "{}");
  put(data_dir() / "cache/items_v1.json", "");
  s = start();
  EXPECT_TRUE(s.catalog.hero_assets.empty());
  EXPECT_TRUE(s.catalog.item_assets.empty());
  // Back to 12 rows: tier 14 came from the file alone, and tier 2 has its built-in row again.
  ASSERT_EQ(s.catalog.rank_assets.size(), 12u);
  for (const auto& r : builtin_rank_assets()) EXPECT_EQ(s.catalog.rank_assets[r.tier], r);
}

TEST_F(StartupStores, BuiltinRanksAgreeWithTheBadgeFallback) {
  for (const auto& r : builtin_rank_assets()) {
    // The empty last argument hands over no rank rows, so name and color have to come from the
    // fallback. A change to the built-in table that the fallback does not follow fails here.
    const auto shown = resolve_rank_display(r.tier, 0, {});
    // Tier 0 is the exception: it is displayed as "Unranked" whatever name its built-in row has.
    EXPECT_EQ(shown.name, r.tier == 0 ? "Unranked" : r.name);
    EXPECT_EQ(shown.color, r.color);
  }
}

TEST_F(StartupStores, CachedProfileWithPendingRowsAndRowExtras) {
  select_account(5);
  LocalProfileSummary cached;
  cached.account_id = 5;
  cached.favorite_hero_id = 4;
  // Rows 1000 to 1029 run newest first, with start times 100 down to 71. The pending rows below
  // start at 900 and 800, later than all of these, so one that joins the list goes on top.
  for (uint64_t i = 0; i < 30; ++i) {
    MatchHistoryEntry e;
    e.match_id = 1000 + i;
    e.start_time = 100 - i;
    cached.recent_matches.push_back(e);
  }
  put(data_dir() / "cache/players/profile_v1_5.json", json::write_json(cached));
  put(data_dir() / "cache/heroes_v2.json", R"([{"id":4,"name":"Fav"}])");
  // Row 9 belongs to the selected account and row 8 to another, so only row 9 joins: 30 cached
  // rows and 1 pending one make 31.
  put(data_dir() / kLocalMatchesFile,
      serialize_local_matches(std::vector{pending_row(9, 900, 5), pending_row(8, 800, 6)}));
  MatchRowExtra extra;
  extra.end_items = {11, 12};
  // Extras are read for the first 24 rows only. Row 9 is at index 0, 1000 at index 1 and 1022 at
  // index 23, the last one read; 1023 at index 24 has a file too but must not appear.
  for (uint64_t id : {1000ull, 1022ull, 1023ull})  // the 24th recent row is 1022 after the pending row
    put(match_row_extra_cache_path(data_dir(), id, 5), serialize_match_row_extra(extra));
  // Row 1001 is at index 2, well inside the 24, so it is the broken file that keeps it out of the
  // items, the extras and the requested rows.
  put(match_row_extra_cache_path(data_dir(), 1001, 5), "{");

  AppState s = start();
  EXPECT_EQ(s.account_id, 5u);
  // The cached profile was written without a name, so the name shown is made from the account id.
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
  // The player's team and the detail's third value are both 1, and the row comes out as won. The
  // save is asserted because without this file the start has nothing to complete the row from.
  ASSERT_TRUE(save_cached_match_detail(match_detail_cache_path(data_dir(), 9), CachedMatchDetail{9, 1800, 1, {me}}));

  AppState s = start();
  ASSERT_EQ(s.history.profile.recent_matches.size(), 1u);
  const MatchHistoryEntry& r = s.history.profile.recent_matches[0];
  EXPECT_FALSE(r.is_local_pending);
  EXPECT_EQ(r.local_outcome_won, true);
  EXPECT_EQ(s.hideout.match_items[9], (std::vector<uint32_t>{50, 51}));
  // Asserted before the next line, since operator[] on a map adds an empty entry for a missing
  // key.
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
  // The object itself is whole; the stray x after it is what makes the file broken.
  put(data_dir() / "cache/players/profile_v1_6.json", R"({"account_id":6} x)");
  s = start();
  EXPECT_EQ(s.account_id, 6u);
  EXPECT_EQ(s.history.profile.persona_name, "Player 6");
  EXPECT_EQ(s.history.profile.rank_name, "Unranked");
}

TEST_F(StartupStores, ToolsFromTheirSettingsOrTheToolsFolder) {
  AppSettings settings;
  // This path names a file written below, while the s2v path names none, so one tool is found
  // through its setting and the other by falling back to the tools folder.
  settings.blender_path = (root_ / "blender-4.1").string();
  settings.s2v_cli_path = (root_ / "missing").string();
  put(data_dir() / "settings.json", write_settings_text(settings));
  put(root_ / "blender-4.1", "#!/bin/sh\n");
  put(data_dir() / "tools/s2v/Source2Viewer-CLI", "#!/bin/sh\n");
  AppState s = start();
  EXPECT_EQ(s.tools.s2v_cli_location, data_dir() / "tools/s2v/Source2Viewer-CLI");
  EXPECT_EQ(s.tools.blender_location, root_ / "blender-4.1");
}

// A settings.json with one field of the wrong type keeps every other setting (the tool is still
// found), is kept aside, and the status line says so once: the next start has nothing to tell.
TEST_F(StartupStores, ADamagedSettingsFileKeepsWhatReadsAndSaysSoOnce) {
  AppSettings settings;
  // The tool lies outside the tools folder, so only a setting that survived the damage can lead to
  // it.
  settings.s2v_cli_path = (root_ / "s2v" / "Source2Viewer-CLI").string();
  settings.trimcore_zip_path = (root_ / "packs" / "trimcore.zip").string();
  settings.deadlock_dir = "/games/Deadlock";
  put(*settings.s2v_cli_path, "#!/bin/sh\n");
  std::string text = write_settings_text(settings);
  // The path with its two quotes is 15 + 2 = 17 characters; all of it becomes the bare number 5,
  // which is still valid JSON but the wrong type for this field. If the writer ever put the path
  // differently, find would give npos and replace would throw.
  text.replace(text.find("\"/games/Deadlock\""), 17, "5");
  put(data_dir() / "settings.json", text);

  AppState s = start();
  EXPECT_EQ(s.tools.s2v_cli_location, *settings.s2v_cli_path);
  EXPECT_EQ(s.settings.trimcore_zip_path, settings.trimcore_zip_path);
  EXPECT_EQ(s.status_message.ok, 0);
  EXPECT_TRUE(s.status_message.text.starts_with("settings.json was damaged; it is kept as settings.json.invalid-"))
      << s.status_message.text;
  EXPECT_TRUE(s.status_message.text.ends_with("; reset to defaults: deadlock_dir; every other setting was kept"))
      << s.status_message.text;
  EXPECT_NE(s.status_message.detail.find("deadlock_dir: invalid type: expected a string or null"), std::string::npos);
  ASSERT_FALSE(s.settings_file.file.kept_as.empty());
  EXPECT_EQ(testkit::read_file(s.settings_file.file.kept_as), text);
  // Read from disk again: the file now in place still holds the setting, not just the state in
  // memory.
  EXPECT_EQ(load_settings(data_dir()).s2v_cli_path, settings.s2v_cli_path);

  AppState again = start();
  EXPECT_EQ(again.status_message.text, "");
  EXPECT_EQ(again.tools.s2v_cli_location, *settings.s2v_cli_path);
}

}  // namespace
}  // namespace vv
