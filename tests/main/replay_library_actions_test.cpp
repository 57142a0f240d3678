// The replay library actions that reach beyond the replays feature, as the window carries them
// out, and the window's steps after an opened replay.
#include "src/main/replays_links.h"
#include "src/main/result_pump.h"
#include "src/main/view_transitions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "src/replays/annotations/annotation_records.h"
#include "src/ui/replays/map_results.h"
#include "tests/support/replay_testkit/replay_testkit.h"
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
  // The frame's look, with the reads it starts waited for and taken as later frames would.
  void look() {
    rescan_replays_when_changed(state);
    while (state.replays.view.folder_read.out()) {
      ASSERT_TRUE(state.replays.view.folder_read.wait_for(std::chrono::minutes(1)));
      rescan_replays_when_changed(state);
    }
  }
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
  state.replays.view.timeline = std::make_shared<const ReplayTimeline>();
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

// A demo the game saves (or the player copies in) while a looked-up match is shown: the frame's
// upkeep notices it once it has held still for a check and the match offers it.
TEST_F(ReplayLibraryActions, AReplayThatArrivesIsOfferedForTheLookedUpMatch) {
  platform::FakeClock clock;
  state.clock = &clock;
  scan_replay_library(state);
  state.live_match.live_state.opened_match_flag = true;
  state.live_match.live_state.current_match_id = 58740000;
  look();
  EXPECT_FALSE(opened_match_replay(state));
  const fs::path arrived = dem("58740000.dem");
  look();
  EXPECT_FALSE(opened_match_replay(state)) << "the next look is a period away";
  clock.advance(kReplayFolderCheckPeriod);
  look();
  EXPECT_FALSE(opened_match_replay(state)) << "seen once: it may still be written";
  clock.advance(kReplayFolderCheckPeriod);
  const uint64_t revision = state.hideout.history_revision;
  look();
  EXPECT_EQ(opened_match_replay(state), arrived);
  EXPECT_NE(state.hideout.history_revision, revision) << "the history rows' replay buttons follow";
}

// A replays folder that stops answering (a network drive) holds only the read: the frame's look
// returns while it is stuck, no second read starts, the library stays as last scanned, the wait is
// said once after some seconds, and the change lands once the folder answers.
TEST_F(ReplayLibraryActions, AReplaysFolderThatDoesNotAnswerHoldsOnlyTheRead) {
  platform::FakeClock clock;
  state.clock = &clock;
  dem("58740000.dem");
  ASSERT_TRUE(scan_replay_library(state));
  ASSERT_EQ(state.replays.view.library_entries.size(), 1u);
  auto gate = std::make_shared<std::promise<void>>();
  auto reads = std::make_shared<std::atomic<int>>(0);
  state.replays.view.folder_reader = [opened = gate->get_future().share(), reads](const ReplayFolderQuery& query) {
    ++*reads;
    opened.wait();
    return read_replay_folders(query);
  };
  dem("58741111.dem");
  clock.advance(kReplayFolderCheckPeriod);
  state.status_message = {};
  rescan_replays_when_changed(state);
  EXPECT_TRUE(state.replays.view.folder_read.out());
  clock.advance(std::chrono::seconds(6));
  rescan_replays_when_changed(state);
  EXPECT_FALSE(scan_replay_library(state)) << "an asked scan waits behind the read that is out";
  EXPECT_EQ(state.status_message.ok, 0);
  EXPECT_NE(state.status_message.text.find("not answering"), std::string::npos) << state.status_message.text;
  state.status_message = {};
  clock.advance(std::chrono::seconds(6));
  rescan_replays_when_changed(state);
  EXPECT_EQ(state.status_message, StatusLine{}) << "said once";
  EXPECT_EQ(reads->load(), 1);
  EXPECT_EQ(state.replays.view.library_entries.size(), 1u) << "the last scan stays shown";

  const uint64_t revision = state.hideout.history_revision;
  gate->set_value();
  look();
  EXPECT_EQ(state.replays.view.library_entries.size(), 2u) << "the scan asked meanwhile landed";
  EXPECT_NE(state.hideout.history_revision, revision) << "and the rows followed it";

  // The window goes with a read stuck: nothing waits for it.
  auto held = std::make_shared<std::promise<void>>();
  {
    ReplayViewState going;
    going.folder_reader = [h = held->get_future().share()](const ReplayFolderQuery& query) {
      h.wait();
      return ReplayFolderAnswer{query, {}};
    };
    EXPECT_FALSE(scan_replay_library(going, game, state.data_dir, std::nullopt, clock.monotonic(),
                                     std::chrono::milliseconds(1)));
  }
  held->set_value();
}

// The places a replay's error card may name, as the window knows them when the file is opened:
// the game's replays folder or another, the match of the library's entry or of the file's name,
// and a row only for a match among the history's rows.
TEST_F(ReplayLibraryActions, AnOpenedFileCarriesThePlacesItsErrorCardMayName) {
  const fs::path in_rows = dem("58740000.dem", 0);
  const fs::path beyond_rows = dem("58739000_2.dem", 0);
  const fs::path downloaded = state.data_dir / "downloaded_replays" / "77.dem";
  testkit::write_file(downloaded, "");
  scan_replay_library(state);
  HistoryMatchRow row;
  row.match_id = 58740000;
  state.hideout.history_view.rows = {row};
  const struct {
    fs::path file;
    ui::ReplayFilePlaces places;
  } cases[] = {
      {in_rows, {replays.string(), true, true, 58740000}},
      {beyond_rows, {replays.string(), true, false, 58739000}},
      {downloaded, {downloaded.parent_path().string(), false, false, 77}},
      {replays / "notes.dem", {replays.string(), true, false, std::nullopt}},
  };
  for (const auto& c : cases) {
    run({la::OpenDemFile{c.file}});
    EXPECT_EQ(state.replays.view.open_places, c.places) << c.file;
  }
}

// An open replay whose update of its drawn map failed, hero 3 without a model and the map's
// picture a drawn stand-in (a texture).
struct FailedAssets {
  static void set_up(AppState& state) {
    state.active_view = kViewReplays;
    state.catalog.hero_assets = {{3, HeroAsset{.id = 3, .name = "Three"}}, {4, HeroAsset{.id = 4, .name = "Four"}}};
    state.replays.view.timeline = std::make_shared<ReplayTimeline>(
        testkit::TimelineBuilder().match_id(9).map("dl_midtown").duration(10).player(0, 2, 3, "A").player(1, 3, 4, "B").build());
    state.replays.map_ready = true;
    state.replays.requested_map_name = "dl_midtown";
    ReplayViewState& v = state.replays.view;
    v.map_bake_failure = AssetFailure{AssetFailureCause::ToolFailed, "broken"};
    v.requested_hero_models = {3, 4};
    v.settled_hero_models = {3, 4};
    v.loaded_hero_models = {4};
    v.hero_model_failure = AssetFailure{AssetFailureCause::ToolFailed, "broken"};
    v.models_requested = true;
    state.images.textures["minimap_dl_midtown"] = platform::TextureHandle{1, 4, 4};
    state.images.failed_images.insert("hero_mm_3");
  }
  static std::vector<uint8_t> job_kinds(std::vector<commands::ReplayAssetJob> jobs) {
    std::vector<uint8_t> out;
    for (auto& c : jobs) out.push_back(c.job_kind());
    return out;
  }
};

// "Try again" on the 3D card: the tool asked again first (the run's kept answers about it go),
// then the map, the hero without a model and the pictures, the map's stand-in among them; the hero
// that has its model is not asked for again.
TEST_F(ReplayLibraryActions, TryAgainAsksForWhatFailedForTheOpenReplay) {
  FailedAssets::set_up(state);
  run({la::RetryReplayAssets{}});
  auto jobs = commands_of<commands::ReplayAssetJob>();
  ASSERT_EQ(FailedAssets::job_kinds(jobs),
            (std::vector<uint8_t>{replay_jobs::AskToolAgain::kKind, replay_jobs::BakeMap::kKind,
                                  replay_jobs::LoadModels::kKind, replay_jobs::LoadMinimapImages::kKind}));
  const auto& models = std::get<replay_jobs::LoadModels>(jobs[2].job);
  ASSERT_EQ(models.heroes.size(), 1u);
  EXPECT_EQ(models.heroes[0].id, 3u);
  std::set<std::string> keys;
  for (const auto& r : std::get<replay_jobs::LoadMinimapImages>(jobs[3].job).images) keys.insert(r.key);
  EXPECT_TRUE(keys.contains("minimap_dl_midtown")) << "drawn, but a stand-in: asked for again";
  EXPECT_TRUE(keys.contains("hero_mm_3"));
  EXPECT_FALSE(state.replays.view.hero_model_failure);
  EXPECT_FALSE(state.replays.view.map_bake_failure);
  EXPECT_EQ(state.images.textures.count("minimap_dl_midtown"), 1u) << "drawn until its answer";
}

// Cleared 3D caches: the map baked again, every model of the open replay asked for again and
// the replay's pictures with them; no failure card is left.
TEST_F(ReplayLibraryActions, ARebuildAsksForTheMapModelsAndPicturesAgain) {
  FailedAssets::set_up(state);
  ASSERT_TRUE(start_asset_rebuild(state.replays, state.backend.command_sender));
  (void)commands();
  (void)inputs.asset_event_sender.send(AssetEvent(asset_events::AssetCachesCleared{3, 300, std::nullopt}));
  apply_backend_results(state, gui, env);
  auto jobs = commands_of<commands::ReplayAssetJob>();
  ASSERT_EQ(FailedAssets::job_kinds(jobs), (std::vector<uint8_t>{replay_jobs::BakeMap::kKind, replay_jobs::LoadModels::kKind,
                                                                 replay_jobs::LoadMinimapImages::kKind}));
  EXPECT_EQ(std::get<replay_jobs::LoadModels>(jobs[1].job).heroes.size(), 2u);
  std::set<std::string> keys;
  for (const auto& r : std::get<replay_jobs::LoadMinimapImages>(jobs[2].job).images) keys.insert(r.key);
  EXPECT_TRUE(keys.contains("minimap_dl_midtown"));
  EXPECT_FALSE(state.replays.view.hero_model_failure);
  EXPECT_FALSE(state.replays.view.map_bake_failure);
}

}  // namespace
}  // namespace vv::ui_replays_replay_library_actions_test
