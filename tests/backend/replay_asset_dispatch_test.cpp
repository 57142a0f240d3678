// The ParseReplay row of ReplayAssetJob: the open job runs on the blocking pool and its events
// reach the asset channel with the request's generation.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "src/main/backend/backend_service.h"
#include "src/main/backend/seams.h"
#include "tests/support/files.h"
#include "tests/backend/service_kit.h"

namespace vv {
namespace {

TEST(ReplayAssetDispatch, ParseReplaySendsTheOpenJobsEvents) {
  testkit::TempDir dir;
  const std::filesystem::path dem = dir.path() / "4242_7.dem";
  std::ofstream(dem, std::ios::binary) << "not a demo";
  BackendChannels channels = create_backend_channels();
  channels.inputs.data_dir = dir.path();
  auto gui = std::make_shared<platform::FakeGuiContext>();
  channels.inputs.gui_context = gui;
  BackendRuntime runtime;
  BackendServices services = test::offline_backend_services();
  ServiceContext ctx{channels.inputs, runtime, services, *services.clock, {}, {}};

  testing::internal::CaptureStderr();
  BackendRuntime::block_on(
      dispatch_command(ctx, commands::ReplayAssetJob{replay_jobs::ParseReplay{std::nullopt, dem, 41}}));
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
  runtime.shutdown();
}

}  // namespace
}  // namespace vv
