#include "src/main/replays_links.h"
#include "src/main/result_pump.h"

#include <gtest/gtest.h>

#include "src/replays/acquisition/replay_labels.h"
#include "src/replays/annotations/annotation_records.h"
#include "src/replays/replay_cache/replay_cache.h"
#include "tests/support/files.h"
#include "tests/support/shell_fixture.h"

namespace vv::ui_replays_replay_library_actions_test {
namespace {

namespace fs = std::filesystem;
namespace la = library_actions;


class ReplayLibraryActions : public ::testing::Test, public test::ShellFixture {
 protected:
  void SetUp() override {
    state.data_dir = tmp.path() / "data";
    game = tmp.path() / "Deadlock";
    state.settings.deadlock_dir = game.string();
    state.settings.selected_steam_id_64 = 76561198000000042ull;
    state.account_id = 39734314;
    replays = game / "game" / "citadel" / "replays";
    cache = state.data_dir / "replays" / "cache";
    fs::create_directories(replays);
  }
  void run(std::vector<ReplayLibraryAction> actions) { replay_library_action(state, std::move(actions), launcher); }
  fs::path dem(std::string name, size_t bytes = 1024) {
    testkit::write_file(replays / name, std::string(bytes, 'd'));
    return replays / name;
  }

  testkit::TempDir tmp;
  test::RecordingLauncher launcher;
  fs::path game, replays, cache;
};

TEST_F(ReplayLibraryActions, DeletesOnlyListedFiles) {
  const fs::path listed = dem("143414938.dem");
  testkit::write_file(replay_cache_path(state.data_dir, listed), "cache");
  testkit::write_file(replays / "notes.txt", "n");
  testkit::write_file(tmp.path() / "elsewhere" / "9.dem", "x");
  testkit::write_file(state.data_dir / "replays" / "x.vtr", "x");
  testkit::write_file(tmp.path() / "target.bin", "keep");
  fs::create_symlink(tmp.path() / "target.bin", replays / "l.dem");
  testkit::write_file(annotations_file_path(state.data_dir, "143414938"), "{}");
  scan_replay_library(state);
  ASSERT_EQ(state.replays.view.library_entries.size(), 2u);
  state.replays.view.last_downloaded_path = listed;

  run({la::DeleteDemFile{replays / "notes.txt"}, la::DeleteDemFile{tmp.path() / "elsewhere" / "9.dem"},
       la::DeleteCacheFile{cache / ".." / "x.vtr"}});
  EXPECT_EQ(state.status_message, StatusLine{});
  EXPECT_TRUE(fs::exists(replays / "notes.txt"));
  EXPECT_TRUE(fs::exists(tmp.path() / "elsewhere" / "9.dem"));
  EXPECT_TRUE(fs::exists(state.data_dir / "replays" / "x.vtr"));

  run({la::DeleteDemFile{listed}});
  EXPECT_EQ(state.status_message, (StatusLine{1, "Deleted 143414938.dem"}));
  EXPECT_FALSE(fs::exists(listed));
  EXPECT_FALSE(fs::exists(replay_cache_path(state.data_dir, listed)));
  EXPECT_TRUE(fs::exists(annotations_file_path(state.data_dir, "143414938")));
  EXPECT_FALSE(state.replays.view.last_downloaded_path);
  EXPECT_EQ(state.replays.view.library_entries.size(), 1u);

  run({la::DeleteDemFile{replays / "l.dem"}});
  EXPECT_FALSE(fs::is_symlink(replays / "l.dem"));
  EXPECT_EQ(testkit::read_file(tmp.path() / "target.bin"), "keep");
  EXPECT_TRUE(state.replays.view.library_entries.empty());
}

TEST_F(ReplayLibraryActions, FailedDeletesAndCacheFiles) {
  const fs::path x = dem("x.dem");
  scan_replay_library(state);
  fs::remove(x);
  fs::create_directories(x);  // listed as a file, now a folder
  run({la::DeleteDemFile{x}});
  EXPECT_EQ(state.status_message.ok, 0);
  EXPECT_EQ(state.status_message.text, "Failed deleting " + x.string() + ": Is a directory");
  EXPECT_TRUE(fs::is_directory(x));

  testkit::write_file(cache / "5_v9.VTR", "c");
  testkit::write_file(tmp.path() / "outside.vtr", "o");
  fs::create_symlink(tmp.path() / "outside.vtr", cache / "link_v9.vtr");
  testkit::write_file(cache / "sub" / "6_v9.vtr", "c");
  state.status_message = {};
  run({la::DeleteCacheFile{cache / "link_v9.vtr"}, la::DeleteCacheFile{cache / "sub" / "6_v9.vtr"},
       la::DeleteCacheFile{cache / "5_v9.txt"}});
  EXPECT_EQ(state.status_message, StatusLine{});
  EXPECT_TRUE(fs::is_symlink(cache / "link_v9.vtr"));
  EXPECT_TRUE(fs::exists(cache / "sub" / "6_v9.vtr"));
  run({la::DeleteCacheFile{cache / "." / "5_v9.VTR"}});
  EXPECT_EQ(state.status_message, (StatusLine{1, "Cleared replay binary cache."}));
  EXPECT_FALSE(fs::exists(cache / "5_v9.VTR"));
}

TEST_F(ReplayLibraryActions, BulkDeletesReportTheirTotals) {
  run({la::ClearReplayCaches{}});
  EXPECT_EQ(state.status_message, (StatusLine{1, "Cleared 0 replay cache files (0 B)."}));
  EXPECT_TRUE(state.replays.view.library_scanned);

  testkit::write_file(cache / "1_v8.vtr", std::string(1024, 'c'));
  testkit::write_file(cache / "1_v10.vtr", "current");
  run({la::CleanObsoleteCaches{}});
  EXPECT_EQ(state.status_message, (StatusLine{1, "Cleaned 1 obsolete cache files (1 KB)."}));
  EXPECT_TRUE(fs::exists(cache / "1_v10.vtr"));
  fs::remove(cache / "1_v10.vtr");

  dem("1.dem");
  dem("2.dem");
  testkit::write_file(annotations_file_path(state.data_dir, "1"), "{}");
  run({la::SetReplayLabel{"1", "mine"}});
  scan_replay_library(state);
  state.replays.view.selected_library_key = "dem:x";
  state.replays.view.last_downloaded_path = replays / "1.dem";
  const uint64_t revision = state.hideout.history_revision;
  run({la::DeleteAllReplays{}});
  EXPECT_EQ(state.status_message, (StatusLine{1, "Deleted 2 .dem replays and caches (2 KB freed)."}));
  EXPECT_TRUE(state.replays.view.library_entries.empty());
  EXPECT_FALSE(state.replays.view.selected_library_key);
  EXPECT_FALSE(state.replays.view.last_downloaded_path);
  EXPECT_NE(state.hideout.history_revision, revision);
  EXPECT_TRUE(fs::exists(annotations_file_path(state.data_dir, "1")));
  EXPECT_TRUE(fs::exists(state.data_dir / kReplayLabelsFile));
}

TEST_F(ReplayLibraryActions, CommandsSentOnce) {
  run({la::OpenDemFile{replays / "143414938.dem"}});
  EXPECT_TRUE(state.replays.view.opening);
  EXPECT_EQ(state.replays.view.open_title, "143414938.dem");
  EXPECT_EQ(state.replays.view.open_status, "Opening .dem file...");
  EXPECT_EQ(state.replays.view.open_progress, 0.02f);
  EXPECT_EQ(state.replays.view.pending_open_request, 1u);
  state.replays.view.open_title = "Match #7";
  state.replays.view.open_request_counter = UINT64_MAX;
  run({la::OpenDemFile{replays / "7.dem"}});
  EXPECT_EQ(state.replays.view.open_title, "Match #7");
  EXPECT_EQ(state.replays.view.pending_open_request, 1u);
  std::vector<replay_jobs::ParseReplay> parses;
  for (auto& job : commands_of<commands::ReplayAssetJob>())
    if (auto* p = std::get_if<replay_jobs::ParseReplay>(&job.job)) parses.push_back(*p);
  ASSERT_EQ(parses.size(), 2u);
  EXPECT_EQ(parses[0].user_id, 76561198000000042ull);
  EXPECT_EQ(parses[0].dem_path, replays / "143414938.dem");
  EXPECT_EQ(parses[1].generation, 1u);

  state.replays.view.download_errors[5] = "old";
  run({la::DownloadReplay{5}, la::DownloadReplay{5}, la::RequestMatchDetail{6}});
  auto cmds = commands();
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_EQ(cmds[0].get_if<commands::DownloadReplay>()->replays_dir, replays);
  EXPECT_EQ(cmds[0].get_if<commands::DownloadReplay>()->match_id, 5u);
  EXPECT_EQ(cmds[1].get_if<commands::RefetchMatchMetadata>()->account_id, 39734314u);
  EXPECT_FALSE(state.replays.view.download_errors.contains(5));
  EXPECT_EQ(state.replays.view.pending_detail_request, 6u);
  state.settings.deadlock_dir.reset();
  run({la::DownloadReplay{8}});
  EXPECT_EQ(commands_of<commands::DownloadReplay>().at(0).replays_dir, state.data_dir / "downloaded_replays");

  state.history.watched_matches = {{.match_id = 3}, {.match_id = 4}, {.match_id = 3}};
  state.replays.view.library_view_cache = LibraryViewCache{};
  run({la::StopWatchingMatch{3}});
  ASSERT_EQ(state.history.watched_matches.size(), 1u);
  EXPECT_EQ(state.history.watched_matches[0].match_id, 4u);
  EXPECT_FALSE(state.replays.view.library_view_cache);
  EXPECT_EQ(commands_of<commands::RemoveWatchedMatch>().at(0).match_id, 3u);
}

TEST_F(ReplayLibraryActions, FoldersViewsAndSaves) {
  run({la::OpenGameReplaysFolder{}, la::ShowInExplorer{replays / "1.dem"}});
  EXPECT_EQ(launcher.opened, (std::vector<std::string>{replays.string(), replays.string()}));
  fs::remove(replays);
  launcher.fail_next = true;
  run({la::OpenGameReplaysFolder{}});
  EXPECT_EQ(launcher.opened.back(), game.string());
  state.settings.deadlock_dir.reset();
  run({la::OpenGameReplaysFolder{}});
  EXPECT_EQ(launcher.opened.size(), 3u);
  EXPECT_TRUE(state.settings_window.open);
  EXPECT_EQ(state.settings_window.page, 4);

  state.active_view = kViewReplays;
  state.replays.view.playing = true;
  state.replays.view.map_bake_failure = AssetFailure{AssetFailureCause::ToolFailed, "bad"};
  run({la::LeaveReplayView{}, la::RetryMapBake{}});
  EXPECT_EQ(state.active_view, kViewHideoutHistory);
  EXPECT_FALSE(state.replays.view.playing);
  EXPECT_FALSE(state.replays.view.map_bake_failure);

  // The save writes the open replay's file and shows nothing; a failure becomes the status line.
  state.replays.view.annotations.match_key = "4242_7";
  state.status_message = {};
  run({la::SaveAnnotations{}});
  EXPECT_EQ(state.status_message, StatusLine{});
  EXPECT_EQ(testkit::read_file(annotations_file_path(state.data_dir, "4242_7")),
            "{\n  \"match_key\": \"4242_7\",\n  \"drawings\": [],\n  \"notes\": []\n}");
  const fs::path good_dir = state.data_dir;
  testkit::write_file(tmp.path() / "blocked", "a file");
  state.data_dir = tmp.path() / "blocked";
  run({la::SaveAnnotations{}});
  EXPECT_EQ(state.status_message.ok, 0);
  EXPECT_TRUE(state.status_message.text.starts_with("Failed creating annotations dir: ")) << state.status_message.text;
  state.status_message = {};
  state.data_dir = good_dir;
  fs::remove(annotations_file_path(state.data_dir, "4242_7"));
  state.qa.demo_annotations = true;
  run({la::SaveAnnotations{}});
  EXPECT_EQ(state.status_message, StatusLine{});
  EXPECT_FALSE(fs::exists(annotations_file_path(state.data_dir, "4242_7")));
}

// A replay that became the open one: the window scans the library again, moves the history rows
// and asks again for the pictures that failed.
TEST_F(ReplayLibraryActions, AnOpenedReplayRescansTheLibrary) {
  dem("143414938.dem");
  state.replays.view.pending_open_request = 1;
  state.images.failed_images.insert("minimap_dl_midtown");
  const uint64_t revision = state.hideout.history_revision;
  auto replay = std::make_unique<OpenedReplay>();
  replay->timeline.replay_stem = "k";
  (void)inputs.asset_event_sender.send(AssetEvent(asset_events::ReplayLoaded{1, std::move(replay)}));
  apply_backend_results(state, gui, env);
  EXPECT_TRUE(state.replays.view.library_scanned);
  EXPECT_EQ(state.replays.view.library_entries.size(), 1u);
  EXPECT_NE(state.hideout.history_revision, revision);
  EXPECT_TRUE(state.images.pending_images.contains("minimap_dl_midtown"));
}

TEST(ReplayLabels, WrittenAtomicallyAndReadAtStartup) {
  testkit::TempDir tmp;
  test::ShellFixture f;
  f.state.data_dir = tmp.path() / "new" / "data";
  test::RecordingLauncher launcher;
  f.state.replays.view.library_view_cache = LibraryViewCache{};
  replay_library_action(f.state, {la::SetReplayLabel{"k", "  Final  "}}, launcher);
  EXPECT_EQ(testkit::read_file(f.state.data_dir / kReplayLabelsFile), "{\n  \"labels\": {\n    \"k\": \"Final\"\n  }\n}");
  EXPECT_EQ(f.state.replays.view.replay_labels.at("k"), "Final");
  EXPECT_FALSE(f.state.replays.view.library_view_cache);
  replay_library_action(f.state, {la::SetReplayLabel{"k", "   "}}, launcher);
  EXPECT_TRUE(f.state.replays.view.replay_labels.empty());
  EXPECT_EQ(testkit::read_file(f.state.data_dir / kReplayLabelsFile), "{\n  \"labels\": {}\n}");

  struct Case {
    const char* text;
    std::map<std::string, std::string> labels;
  };
  const Case cases[] = {{"[{\"k\":\"v\"}]", {{"k", "v"}}},
                        {" {\"other\":1,\"labels\":{\"a\":\"b\"}} ", {{"a", "b"}}},
                        {"{\"labels\":{}}x", {}},
                        {"{\"labels\":{},\"labels\":{}}", {}},
                        {"{}", {}},
                        {"[{\"k\":\"v\"},{}]", {}},
                        {"\"labels\"", {}}};
  for (const Case& c : cases) {
    testkit::write_file(tmp.path() / kReplayLabelsFile, c.text);
    EXPECT_EQ(read_replay_labels(tmp.path()), c.labels) << c.text;
  }
  EXPECT_TRUE(read_replay_labels(tmp.path() / "missing").empty());
}

}  // namespace
}  // namespace vv::ui_replays_replay_library_actions_test
