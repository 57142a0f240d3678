// The ParseReplay, LoadMapTiles, MeasureAssetCaches and ClearAssetCaches rows of ReplayAssetJob: their jobs run on
// the blocking pool and their events reach the asset channel (the open job's with the request's
// generation).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "src/replays/vpk_assets/s2v_version.h"
#include "tests/support/fake_s2v.h"
#include "tests/support/files.h"
#include "tests/backend/service_kit.h"
#include "tests/support/map_atlas_tool/atlas_fixture.h"

namespace vv {
namespace {

// A backend context over a temporary data folder, with a recording window.
class ReplayAssetDispatch : public testing::Test {
 protected:
  void dispatch(commands::ReplayAssetJob command) { kit.command(std::move(command)); }
  // The repaints asked for once the job has ended: a job sends its event, then asks for the
  // repaint, so the count is read only after the workers are joined.
  int repaints_after_job() {
    kit.rt.shutdown();
    return kit.repaints();
  }
  // The first asset event of kind E within 20 s; the events of other kinds before it are dropped.
  template <class E>
  std::optional<E> first_asset_event() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (auto e = kit.ch.link.asset_event_receiver.recv_until(deadline))
      if (auto* wanted = e->get_if<E>()) return std::move(*wanted);
    return std::nullopt;
  }

  testkit::TempDir dir;
  test::ServiceKit kit{BackendStartArgs{.data_dir = dir.path()}};
};

TEST_F(ReplayAssetDispatch, ParseReplaySendsTheOpenJobsEvents) {
  const std::filesystem::path dem = dir.path() / "4242_7.dem";
  std::ofstream(dem, std::ios::binary) << "not a demo";

  testing::internal::CaptureStderr();
  dispatch({replay_jobs::ParseReplay{std::nullopt, dem, 41}});
  std::vector<uint64_t> progress;
  std::optional<asset_events::ReplayFailed> failed;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!failed && std::chrono::steady_clock::now() < deadline) {
    while (auto e = kit.ch.link.asset_event_receiver.try_recv()) {
      if (auto* p = e->get_if<asset_events::ReplayProgress>()) progress.push_back(p->generation);
      if (auto* f = e->get_if<asset_events::ReplayFailed>()) failed = std::move(*f);
      EXPECT_FALSE(e->get_if<asset_events::ReplayLoaded>());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the row is built";
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->generation, 41u);
  EXPECT_EQ(failed->error.kind, ReplayErrorKind::EndsInHeader) << failed->error.text;
  EXPECT_EQ(progress, std::vector<uint64_t>{41});
  EXPECT_GE(repaints_after_job(), 2);
}

TEST_F(ReplayAssetDispatch, LoadMapTilesSendsTheCellsMeshes) {
  ASSERT_TRUE(testkit::write_fixture_atlas(dir / "atlas"));
  testing::internal::CaptureStderr();
  dispatch({replay_jobs::LoadMapTiles{dir / "atlas", 0, 0}});
  const std::optional<asset_events::MapTiles> tiles = first_asset_event<asset_events::MapTiles>();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the row is built";
  ASSERT_TRUE(tiles);
  EXPECT_EQ(tiles->meshes, testkit::fixture_tile_0_0());
  EXPECT_EQ(repaints_after_job(), 1);
}

// Every 3D cache goes, counted; the replays, their caches and the tools stay, and a link inside a
// cache is removed without its target. Measured first, the footprint counts the same files.
TEST_F(ReplayAssetDispatch, ClearAssetCachesRemovesThe3dCachesOnly) {
  const std::filesystem::path d = dir.path();
  const std::filesystem::path gone[] = {d / "replays" / "map_atlas" / "dl_midtown_v8" / "manifest.vttm",
                                        d / "studio" / "maps" / "dl_midtown" / "world_gltf" / "dl_midtown.glb",
                                        d / "studio" / "maps" / "chunks_v5" / "stage" / "high.vtc",
                                        d / "replays" / "models" / "hero_7_rig_v3.vtrg",
                                        d / "studio" / "heroes" / "hero_7" / "model.glb",
                                        d / "cache" / "vpk_assets" / "extracted.txt",
                                        d / "cache" / "hero_models" / "heroes.vdata",
                                        d / "replays" / "cache" / "vpcf_hashes_v1.bin"};
  const std::filesystem::path kept[] = {d / "replays" / "cache" / "4242_7_v9.vtr", d / "downloaded_replays" / "1.dem",
                                        d / "tools" / "s2v" / "Source2Viewer-CLI", d / "outside.txt"};
  for (const auto& p : gone) testkit::write_file(p, "1234");
  for (const auto& p : kept) testkit::write_file(p, "kept");
  std::filesystem::create_symlink(d / "outside.txt", d / "replays" / "models" / "link.txt");

  dispatch({replay_jobs::MeasureAssetCaches{}});
  const std::optional<asset_events::AssetCachesMeasured> measured =
      first_asset_event<asset_events::AssetCachesMeasured>();
  ASSERT_TRUE(measured);
  EXPECT_EQ(measured->files, std::size(gone));
  EXPECT_EQ(measured->bytes, 4 * std::size(gone));

  dispatch({replay_jobs::ClearAssetCaches{"dl_midtown"}});
  const std::optional<asset_events::AssetCachesCleared> cleared = first_asset_event<asset_events::AssetCachesCleared>();
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->files, std::size(gone));
  EXPECT_EQ(cleared->bytes, 4 * std::size(gone));
  EXPECT_FALSE(cleared->error);
  for (const auto& p : gone) EXPECT_FALSE(std::filesystem::exists(p)) << p;
  for (const auto& p : kept) EXPECT_EQ(testkit::read_file(p), "kept") << p;
  EXPECT_EQ(repaints_after_job(), 2) << "one for each answer";
}

// The tool's answer to --version is kept for the run, a failure as much as a version, also once the
// tool is mended in place (its file unchanged): Try again (AskToolAgain, sent before the jobs it
// repeats) and Rebuild 3D data (ClearAssetCaches) make the next use ask it again.
TEST_F(ReplayAssetDispatch, TryAgainAndRebuildAskTheToolItsVersionAgain) {
  const std::filesystem::path broken = dir.path() / "broken";
  const std::filesystem::path log = dir.path() / "s2v.log";
  const std::filesystem::path tool = testkit::write_fake_tool(
      dir.path() / "s2v", {.log = log, .version_prelude = "[ -f " + testkit::shell_quoted(broken.string()) +
                                                          " ] && { echo 'Unhandled exception' >&2; exit 134; }"});
  auto asks = [&] { return testkit::fake_log_lines(log.string() + ".version").size(); };
  testkit::write_file(broken, "");
  EXPECT_FALSE(s2v_tool_usable(tool));
  std::filesystem::remove(broken);  // mended: the tool's file is the same
  const Status kept = s2v_tool_usable(tool);
  ASSERT_FALSE(kept);
  EXPECT_NE(kept.error().find("did not tell its version (exit code 134): Unhandled exception"), std::string::npos)
      << kept.error();
  EXPECT_EQ(asks(), 1u);

  dispatch({replay_jobs::AskToolAgain{}});
  EXPECT_TRUE(s2v_tool_usable(tool));
  EXPECT_TRUE(s2v_tool_usable(tool));
  EXPECT_EQ(asks(), 2u);

  testkit::write_file(broken, "");
  EXPECT_TRUE(s2v_tool_usable(tool)) << "the kept version stands until asked again";
  dispatch({replay_jobs::ClearAssetCaches{"dl_midtown"}});
  EXPECT_FALSE(s2v_tool_usable(tool));
  EXPECT_EQ(asks(), 3u);
  EXPECT_TRUE(first_asset_event<asset_events::AssetCachesCleared>());
}

}  // namespace
}  // namespace vv
