// The ParseReplay and LoadMapTiles rows of ReplayAssetJob: their jobs run on the blocking pool
// and their events reach the asset channel (the open job's with the request's generation).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "src/backend/backend_service.h"
#include "src/backend/default_services.h"
#include "tests/support/files.h"
#include "tests/backend/service_kit.h"
#include "tests/support/map_atlas_tool/atlas_fixture.h"

namespace vv {
namespace {

// A backend context over a temporary data folder, with a recording window.
class ReplayAssetDispatch : public testing::Test {
 protected:
  ReplayAssetDispatch() {
    channels.inputs.data_dir = dir.path();
    channels.inputs.gui_context = gui;
  }
  ~ReplayAssetDispatch() override { runtime.shutdown(); }
  void dispatch(commands::ReplayAssetJob command) {
    BackendRuntime::block_on(dispatch_command(ctx, std::move(command)));
  }

  testkit::TempDir dir;
  BackendChannels channels = create_backend_channels();
  std::shared_ptr<platform::FakeGuiContext> gui = std::make_shared<platform::FakeGuiContext>();
  BackendRuntime runtime;
  BackendServices services = test::offline_backend_services();
  ServiceContext ctx{channels.inputs, runtime, services, *services.clock, {}, {}};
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
    while (auto e = channels.link.asset_event_receiver.try_recv()) {
      if (auto* p = e->get_if<asset_events::ReplayProgress>()) progress.push_back(p->generation);
      if (auto* f = e->get_if<asset_events::ReplayFailed>()) failed = std::move(*f);
      EXPECT_FALSE(e->get_if<asset_events::ReplayLoaded>());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the row is built";
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->generation, 41u);
  EXPECT_NE(failed->message.find("Invalid Deadlock .dem file"), std::string::npos) << failed->message;
  EXPECT_EQ(progress, std::vector<uint64_t>{41});
  EXPECT_GE(gui->repaint_requests.load(), 2);
}

TEST_F(ReplayAssetDispatch, LoadMapTilesSendsTheCellsMeshes) {
  ASSERT_TRUE(testkit::write_fixture_atlas(dir / "atlas"));
  testing::internal::CaptureStderr();
  dispatch({replay_jobs::LoadMapTiles{dir / "atlas", 0, 0}});
  std::optional<asset_events::MapTiles> tiles;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!tiles && std::chrono::steady_clock::now() < deadline) {
    if (auto e = channels.link.asset_event_receiver.try_recv()) {
      if (auto* t = e->get_if<asset_events::MapTiles>()) tiles = std::move(*t);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the row is built";
  ASSERT_TRUE(tiles);
  EXPECT_EQ(tiles->meshes, testkit::fixture_tile_0_0());
  EXPECT_EQ(gui->repaint_requests.load(), 1);
}

}  // namespace
}  // namespace vv
