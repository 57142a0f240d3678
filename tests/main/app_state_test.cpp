/*
 * Runs the application's start-up through a fixture and checks the state, the files and the status
 * line it leaves, along with settings saves made later in the run. Environment variables, files on
 * disk and the icon bytes are the inputs, so each test sets them before it calls start(). That
 * call returns a fresh AppState and can list the steps it ran. The save tests make writes fail
 * through a process-wide hook, then follow the status line from the failure to the next good save.
 * The last test checks the account rule without any start-up.
 */
#include <gtest/gtest.h>
#include <imgui.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "src/api/asset_catalog.h"
#include "src/config_manager/settings.h"
#include "src/core/atomic_file.h"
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
#include "tests/main/startup_fixture.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

using test::StartupTest;

TEST_F(StartupTest, FirstStartRunsEveryStepInOrderAndLeavesTheDefaults) {
  std::vector<std::string> steps;
  AppState s = start(&steps);

  // The whole list is compared, order included, so adding, dropping or moving a start-up step
  // means changing it here too. Steps that run only under certain QA variables, such as
  // request_map_bake, are absent.
  const std::vector<std::string> expected = {
      "apply_app_style", "install_fallback_fonts", "resolve_data_dir", "mod_manager_paths",
      "create_working_dirs", "load_settings", "find_steam_accounts", "select_first_account",
      "find_deadlock_dir", "save_settings", "resolve_game_dir", "probe_game_folder", "sweep_stale_temporaries", "refresh_bridge_vpks",
      "load_mod_state",
      "locate_bridge_vpk", "create_backend_channels", "locate_tools", "default_hideout_camera",
      "load_match_stores", "read_replay_labels_and_bookmarks",
      "read_qa_replay_tab_damage", "scan_replay_library", "select_backend_account", "start_backend_thread",
      "load_asset_caches", "load_cached_profile", "register_brand_icon", "queue_check_game_folder",
      "queue_load_builds_catalog",
      "read_qa_tab", "read_qa_replay_demo_annot", "resolve_pack_zip_path", "load_sdr_pops",
      "queue_fetch_sdr_config", "queue_set_server_block", "queue_check_for_update",
      "default_team_summary", "read_qa_open_flags", "build_info_view_state", "read_qa_disk_full", "read_qa_screenshot",
      "update_history_view_rows", "request_missing_images", "start_hideout_scene_load", "resume_cut_downloads"};
  EXPECT_EQ(steps, expected);

  for (const char* d : {"backups", "packs", "bridge", "stashed_vpks"}) EXPECT_TRUE(fs::is_directory(data_dir() / d)) << d;
  // The saved text is that of default settings, so the game folder found in this run leaves no
  // mark in the file.
  EXPECT_EQ(testkit::read_file(data_dir() / "settings.json"), write_settings_text(AppSettings{}));
  EXPECT_EQ(s.data_dir, data_dir());
  EXPECT_EQ(s.game_dir, root_ / "home/.local/share/Steam/steamapps/common/Deadlock");
  EXPECT_EQ(s.active_view, 0);
  EXPECT_EQ(s.hideout.history_revision, 1u);
  EXPECT_EQ(s.live_match.live_revision, 1u);
  // Exact equality works because the time comes from the fixture's clock_ and not from the system.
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
  // _exit ends the child without running the test program's exit handlers. The wait that follows
  // reaps it, since a zombie would still hold its process id and seem to be running.
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  // The process id in the name tells the sweep whose file it is; the thread number is the same for
  // each of them.
  const auto temp = [](std::string_view name, long pid) { return fmt::format(".{}.tmp.{}.ThreadId(3)", name, pid); };
  const fs::path game = root_ / "home/.local/share/Steam/steamapps/common/Deadlock/game/citadel";
  // Two name forms are covered: the .tmp form of written files and the .part form of downloads,
  // which has the id before a twelve-character tag. The "held" entry is a folder with a file
  // inside, so the sweep must remove folders as well.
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
  // Each name misses one condition or more: the owner is still running, the leading dot is
  // missing, the thread id is not a number, the tag is shorter than twelve characters, or it is an
  // ordinary file.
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
  // The loop above only proved that the file inside is gone; here the temporary folder itself must
  // be gone too.
  EXPECT_FALSE(fs::exists(game / "addons" / temp("held", ended)));
  for (const auto& p : kept) EXPECT_EQ(testkit::read_file(p), "keep") << p;
}

// Adds nothing to the fixture; it only gives the test below a suite name of its own.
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
  // These are optional values, and unset means there is nothing to show, which is different from
  // zero or an empty text.
  EXPECT_FALSE(t.region_label || t.paused_since || t.match_id || t.friendly_lead_text || t.friendly_lead_percent ||
               t.enemy_lead_text || t.enemy_lead_percent || t.won);
  // With no souls on either side the share is an even half, where dividing 0 by 0 would give no
  // usable number.
  EXPECT_EQ(t.friendly_share, 0.5f);
  // The maxima start at 1 rather than 0, so a value divided by one of them stays defined before
  // any player is known.
  for (uint32_t max : {t.max_souls, t.max_kills, t.max_assists, t.max_hero_damage, t.max_objective_damage, t.max_healing})
    EXPECT_EQ(max, 1u);
  EXPECT_EQ(t.friendly_souls + t.enemy_souls, 0u);
  EXPECT_FALSE(t.paused || t.preview || t.ended);
}

TEST_F(StartupTest, RelayListAndTheStatusBeforeTheFirstAnswer) {
  AppState s = start();
  // No cached list exists on the first start, so the built-in one is used and the status label
  // says so.
  EXPECT_EQ(s.server_blocker.relay_list, builtin_sdr_pops());
  EXPECT_EQ(s.server_blocker.status, (ServerBlockStatus{{}, "Built-in Fallback", std::nullopt, false, false, false, 2}));
  EXPECT_EQ(s.server_blocker.firewall_wording, platform::nft_firewall_wording());

  // The file must be there before the second start, because the cache is read during start-up.
  testkit::write_file(data_dir() / "cache" / "sdr_pops_1422450.json", R"([{"code":"x","desc":"y","ips":[]}])");
  env_.set("VELTRANE_QA_FIREWALL", "fake");
  s = start();
  // The cached list replaces the built-in one instead of adding to it: one entry in the file gives
  // one relay. The fourth field is not in the JSON and stays unset.
  EXPECT_EQ(s.server_blocker.relay_list, (std::vector<SdrPopInfo>{{"x", "y", {}, std::nullopt}}));
  EXPECT_EQ(s.server_blocker.status.source_label, "Cached SDR Config");
  EXPECT_EQ(s.server_blocker.firewall_wording, platform::windows_firewall_wording());
}

TEST_F(StartupTest, BadSettingsFileIsKeptAsideAndWhatReadsWritten) {
  // The text breaks off after the version, so it is not valid JSON, but the number 7 can still be
  // read from it.
  const std::string bad = "{\"settings_version\": 7,";
  testkit::write_file(data_dir() / "settings.json", bad);
  start();
  int kept = 0;
  for (const auto& e : fs::directory_iterator(data_dir())) {
    const std::string name = e.path().filename().string();
    // rfind with position 0 only looks at the start of the name, which makes it a prefix test.
    if (name.rfind("settings.json.invalid-", 0) != 0) continue;
    ++kept;
    const std::string digits = name.substr(std::string("settings.json.invalid-").size());
    EXPECT_FALSE(digits.empty());
    // After the prefix only digits may follow, so the name can be recognised without knowing the
    // number.
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << name;
    EXPECT_EQ(testkit::read_file(e.path()), bad);
  }
  EXPECT_EQ(kept, 1);
  // The version read from the broken text is kept and the other settings fall back to their
  // defaults.
  EXPECT_EQ(testkit::read_file(data_dir() / "settings.json"), write_settings_text(AppSettings{.settings_version = 7}));
}

// A full disk under settings.json: the line names the data folder and the room, never the
// temporary file, and goes once a later try (by itself, after kSettingsSaveRetry) saves.
TEST_F(StartupTest, ASettingsSaveOnAFullDiskIsTriedAgainAndItsWordsGo) {
  AppState s = start();
  // Clears whatever start-up reported, so that the line checked below can only come from this
  // save.
  s.status_message = {};
  // The hook gets the target path and returns an error number, with 0 letting the write go ahead.
  // Only settings.json fails here.
  set_atomic_write_fault([](const fs::path& target) { return target.filename() == "settings.json" ? ENOSPC : 0; });
  save_app_settings(s);
  // Removed right after the save, as it would otherwise make the retries below fail as well.
  set_atomic_write_fault(nullptr);
  const std::string text = s.status_message.text;
  EXPECT_TRUE(text.starts_with("Failed saving settings: the disk that holds " + s.data_dir.string() + " is full."))
      << text;
  EXPECT_EQ(text.find(".tmp"), std::string::npos) << text;
  ASSERT_TRUE(s.settings_save_failed_at);
  const auto failed_at = *s.settings_save_failed_at;
  // The disk would accept the write by now, so the unchanged line shows that the waiting time
  // alone holds the retry back.
  retry_settings_save(s, failed_at + kSettingsSaveRetry / 2);
  EXPECT_EQ(s.status_message.text, text) << "not tried again before its time";
  // Exactly the full interval is enough. The good save then clears both the line and the time of
  // the failure.
  retry_settings_save(s, failed_at + kSettingsSaveRetry);
  EXPECT_EQ(s.status_message, AppState::StatusLine{});
  EXPECT_FALSE(s.settings_save_failed_at);
  EXPECT_EQ(testkit::read_file(s.data_dir / "settings.json"), write_settings_text(s.settings));
}

// A full disk is known by the error number, whatever the system's words (another language's,
// or the disk-full words in a failure that is not one); the line is the save's by its owner.
TEST_F(StartupTest, ASettingsSaveIsFullByItsErrorNumberAndItsLineIsKnownByItsOwner) {
  const fs::path data = "/data";
  const struct {
    StoreStep step;
    int err;
    const char* words;
    bool full;
  } cases[] = {
      {StoreStep::Write, ENOSPC, "No space left on device", true},
      {StoreStep::Rename, EDQUOT, "Disk quota exceeded", true},
      {StoreStep::Write, ENOSPC, "Aucun espace disponible sur le p\u00e9riph\u00e9rique", true},
      {StoreStep::Write, EIO, "Input/output error (No space left on device)", false},
      {StoreStep::SetAside, EACCES, "Permission denied", false},
  };
  // The verdict depends on err alone: ENOSPC and EDQUOT count as full, even with French words,
  // while EIO does not, although its words mention missing space.
  for (const auto& c : cases) {
    const std::string text =
        settings_save_failure_text(data, 100, StoreFailure{c.step, data / "settings.json", c.err, c.words});
    EXPECT_EQ(text.starts_with("Failed saving settings: the disk that holds /data is full."), c.full) << text;
    if (!c.full) {
      // Any other failure names the file and repeats the system's words unchanged.
      EXPECT_EQ(text, fmt::format("Failed saving settings: /data/settings.json: {}", c.words));
    }
  }

  // A line in the same words that the save did not set stays after a good save.
  AppState s = start();
  // Begins just like a real save failure but has no owner set, so only a check of the owner can
  // tell the two apart.
  s.status_message = {0, "Failed saving settings: a line of someone else's"};
  save_app_settings(s);
  EXPECT_EQ(s.status_message.text, "Failed saving settings: a line of someone else's");
  // Here the write fails for any target, and with an error that is not a full disk, so the owner
  // is set for other failures too.
  set_atomic_write_fault([](const fs::path&) { return EIO; });
  save_app_settings(s);
  set_atomic_write_fault(nullptr);
  EXPECT_EQ(s.status_message.owner, StatusOwner::SettingsSave);
  // The hook is gone, so this save works and removes the line, which now belongs to it. No waiting
  // time applies to a direct save.
  save_app_settings(s);
  EXPECT_EQ(s.status_message, AppState::StatusLine{});
}

TEST_F(StartupTest, FolderAndSettingsFailuresReachTheStatusLine) {
  // The data folder's parent is a file: nothing can be created below it.
  std::ofstream(root_ / "blocked") << "x";
  // The data folder is placed below a regular file, so creating it fails with "Not a directory"
  // whatever rights the test runs with.
  env_.set("XDG_DATA_HOME", (root_ / "blocked").string());
  AppState s = start();
  const std::string folder = (root_ / "blocked" / "veltrane-live").string();
  // Start-up does not stop at the failure. It still returns a state, and the first error is the
  // one shown.
  EXPECT_EQ(s.status_message,
            (AppState::StatusLine{0, "Failed creating data folders: Failed creating directory " + folder +
                                         ": Not a directory"}))
      << "the later settings failure does not hide the first one";

  // A save later in the run reports the same way, and a good one leaves the line alone.
  s.status_message = {};
  save_app_settings(s);
  EXPECT_EQ(s.status_message.ok, 0);
  EXPECT_TRUE(s.status_message.text.starts_with("Failed saving settings: ")) << s.status_message.text;
  // A save goes to the data_dir the state holds at that moment, so changing the field is enough to
  // make the next one succeed.
  s.data_dir = root_ / "data";
  s.status_message = {};
  save_app_settings(s);
  EXPECT_EQ(s.status_message, AppState::StatusLine{});
  EXPECT_TRUE(fs::exists(root_ / "data" / "settings.json"));
}

TEST_F(StartupTest, UndecodableBrandIconLeavesTheTextureMapEmpty) {
  // Static because the span only points at the bytes and does not own them. They begin like an
  // image but cannot be decoded.
  static const unsigned char junk[] = {0x89, 'P', 'N', 'G', 0, 1, 2, 3};
  icon_ = std::span<const unsigned char>(junk);
  AppState s = start();
  EXPECT_TRUE(s.images.textures.empty());
  // Nothing may be left on the GUI side either, such as a texture created before the decoding
  // failed.
  EXPECT_TRUE(gui_->textures.empty());
}

// One set of variables with what start-up should make of it: three flags tell whether a step ran,
// the other fields are values in the state.
struct QaCase {
  const char* what;
  std::map<std::string, std::string> vars;
  uint8_t view;
  bool update_check;
  bool map_bake;
  bool refresh_live_view;
  // An empty path and no path are different here, as a variable set to nothing still counts as
  // set.
  std::optional<std::string> screenshot;
  bool open_profile;
};

TEST_F(StartupTest, QaVariablesAtStartUp) {
  // Tab names must fit exactly, so "Replays" and " builds" fall back to view 0. The replays tab
  // also asks for the map bake. A screenshot variable, even an empty one, turns the update check
  // off, and "0" for the last log still switches it on because only its presence counts.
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
    // Starts from an empty environment, or the variables of the previous case would carry over.
    // The two folders have to be set again for the same reason.
    env_ = platform::FakeEnvironment();
    env_.set("XDG_DATA_HOME", (root_ / "data").string());
    env_.set("HOME", (root_ / "home").string());
    for (const auto& [k, v] : c.vars) env_.set(k, v);
    std::vector<std::string> steps;
    AppState s = start(&steps);
    // Looks only for whether a step ran, not where; the order is checked by the first test.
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
    // Opening the profile works through the settings window, so both flags go together, with the
    // window on page 0.
    EXPECT_EQ(s.settings_window.open, c.open_profile);
    EXPECT_EQ(s.settings_window.page, 0);
    EXPECT_FALSE(s.qa.open_hero_picker);
    EXPECT_FALSE(s.qa.demo_annotations);
    EXPECT_FALSE(s.qa.replay_tab_damage);
  }
}

TEST_F(StartupTest, PresenceFlagsCountEmptyValues) {
  // All three are set to empty texts in one start, so none of them may depend on a value or rule
  // out another.
  for (const char* v : {"VELTRANE_QA_OPEN_HERO_PICKER", "VELTRANE_QA_REPLAY_DEMO_ANNOT", "VELTRANE_QA_REPLAY_TAB_DAMAGE"})
    env_.set(v, "");
  AppState s = start();
  EXPECT_TRUE(s.qa.open_hero_picker);
  EXPECT_TRUE(s.qa.demo_annotations);
  EXPECT_TRUE(s.qa.replay_tab_damage);
}

TEST(BackendAccount, SelectedAccountRule) {
  // One known account, so that a listed name and the made-up "Player" name can both be seen.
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
  // The account is the id minus kSteamId64Base and must lie between 1 and 4294967295. The base
  // itself gives 0 and is refused, 76561202255233023 gives the largest value and is accepted, one
  // more is refused, and 42 lies below the base.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id ? std::to_string(*c.id) : "none");
    EXPECT_EQ(select_backend_account(c.id, listed), c.want);
  }
}

}  // namespace
}  // namespace vv
