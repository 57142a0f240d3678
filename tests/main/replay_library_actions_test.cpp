// The replay library actions that reach beyond the replays feature, as the window carries them
// out, and the window's steps after an opened replay.
#include "src/main/replays_links.h"
#include "src/main/result_pump.h"

#include <gtest/gtest.h>

#include "src/replays/annotations/annotation_records.h"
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

// Stopping watching a match: out of the history's watched store, the library's view rebuilt, the
// backend told.
TEST_F(ReplayLibraryActions, StopWatchingAMatch) {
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

// A replay that became the open one: the window scans the library again, moves the history rows,
// asks for its map and models, and asks again for the pictures that failed.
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
  std::vector<uint8_t> jobs;
  for (auto& c : commands_of<commands::ReplayAssetJob>()) jobs.push_back(c.job_kind());
  EXPECT_EQ(jobs, (std::vector<uint8_t>{replay_jobs::BakeMap::kKind, replay_jobs::LoadModels::kKind,
                                        replay_jobs::LoadMinimapImages::kKind}));
}

}  // namespace
}  // namespace vv::ui_replays_replay_library_actions_test
