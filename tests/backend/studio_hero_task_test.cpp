// The studio hero task answers every request with exactly one studio event and one repaint.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/backend/studio.h"
#include "src/studio/extractor.h"
#include "tests/backend/service_kit.h"
#include "tests/support/files.h"
#include "tests/support/gltf_builder/hero_fixture.h"

namespace vv::studio_hero_task_test {

namespace fs = std::filesystem;

HeroAsset nurse() {
  HeroAsset h;
  h.id = 87;
  h.name = "Nurse";
  return h;
}

// The hero's cached model, kept because no tool is given.
void cache_model(const fs::path& data) {
  const fs::path model = studio_hero_dir(data, 87) / "model.glb";
  fs::create_directories(model.parent_path());
  testkit::write_studio_hero_fixture(model);
}

std::vector<StudioEvent> drain(Receiver<StudioEvent>& rx) {
  std::vector<StudioEvent> out;
  while (auto e = rx.try_recv()) out.push_back(std::move(*e));
  return out;
}

TEST(StudioHeroTask, OneEventAndOneRepaintPerRequest) {
  struct Case {
    const char* name;
    bool cached;
    HeroModelLoadJob load;
    std::optional<AssetFailure> failure;  // none: StudioHeroReady
  } cases[] = {
      {"extraction fails without a game folder", false, nullptr,
       AssetFailure{AssetFailureCause::NoGameFolder, "No Deadlock folder is set"}},
      {"the loader fails", true, [](fs::path, std::string) -> Result<LoadedHeroModel> { return fail("bad glb"); },
       AssetFailure{AssetFailureCause::DamagedFile, "bad glb"}},
      {"the loader throws", true,
       [](fs::path, std::string) -> Result<LoadedHeroModel> { throw std::runtime_error("boom"); },
       AssetFailure{AssetFailureCause::Other, "task panicked: boom"}},
      {"the studio's own loader", true, run_hero_model_load_job, std::nullopt},
      {"loaded", true,
       [](fs::path path, std::string name) -> Result<LoadedHeroModel> {
         if (path.filename() != "model.glb" || name != "Nurse") return fail("wrong arguments");
         return LoadedHeroModel{};
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempDir tmp;
    if (c.cached) cache_model(tmp / "data");
    auto pool = std::make_shared<BlockingPool>();
    auto [tx, rx] = make_channel<StudioEvent>();
    auto gui = std::make_shared<platform::FakeGuiContext>();
    HeroModelLoadJob load = c.load ? c.load : HeroModelLoadJob(run_hero_model_load_job);
    BackendRuntime::block_on(
        run_studio_hero_extract_task(pool, std::move(tx), nurse(), tmp / "data", std::nullopt, std::nullopt, gui, load));
    const std::vector<StudioEvent> events = drain(rx);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(gui->repaint_requests.load(), 1);
    if (c.failure) {
      const auto* failed = events[0].get_if<studio_events::StudioHeroFailed>();
      ASSERT_TRUE(failed);
      EXPECT_EQ(failed->hero_id, 87u);
      EXPECT_EQ(failed->failure, *c.failure);
    } else {
      const auto* ready = events[0].get_if<studio_events::StudioHeroReady>();
      ASSERT_TRUE(ready);
      EXPECT_EQ(ready->hero_id, 87u);
      EXPECT_TRUE(ready->hero);
    }
  }
}

TEST(StudioHeroTask, ClosedReceiverStillRepaints) {
  testkit::TempDir tmp;
  auto [tx, rx] = make_channel<StudioEvent>();
  { auto gone = std::move(rx); }
  auto gui = std::make_shared<platform::FakeGuiContext>();
  BackendRuntime::block_on(run_studio_hero_extract_task(std::make_shared<BlockingPool>(), std::move(tx), nurse(),
                                                        tmp / "data", std::nullopt, std::nullopt, gui));
  EXPECT_EQ(gui->repaint_requests.load(), 1);
}

// The command starts the task: its one event arrives on the studio channel.
TEST(StudioHeroTask, TheCommandStartsTheTask) {
  testkit::TempDir tmp;
  test::ServiceKit kit(BackendStartArgs{.data_dir = tmp / "data"});
  kit.command(BackendCommand(commands::ExtractStudioHero{nurse(), std::nullopt, std::nullopt}));
  auto event = kit.ch.link.studio_event_receiver.recv_until(std::chrono::steady_clock::now() + std::chrono::seconds(20));
  ASSERT_TRUE(event);
  const auto* failed = event->get_if<studio_events::StudioHeroFailed>();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->failure.cause, AssetFailureCause::NoGameFolder);
}

}  // namespace vv::studio_hero_task_test
