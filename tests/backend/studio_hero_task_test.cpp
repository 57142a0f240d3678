// The studio hero task answers every request with exactly one studio event and one repaint.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/backend/studio.h"
#include "src/studio/extractor.h"
#include "tests/backend/service_kit.h"
#include "tests/support/fake_s2v.h"
#include "tests/support/files.h"
#include "tests/support/game_build_kit.h"
#include "tests/support/gltf_builder/hero_fixture.h"
#include "tests/support/model_export_kit.h"

namespace vv::studio_hero_task_test {

namespace fs = std::filesystem;

// The hero without a class name. The test that really exports a model has to add one.
HeroAsset nurse() {
  HeroAsset h;
  h.id = 87;
  h.name = "Nurse";
  return h;
}

// The hero's cached model, kept because no tool is given.
void cache_model(const fs::path& data) {
  // The path must be the one the task looks in for hero 87. If the two differ, the cached rows
  // fail at extraction and never reach their loader.
  const fs::path model = studio_hero_dir(data, 87) / "model.glb";
  fs::create_directories(model.parent_path());
  testkit::write_studio_hero_fixture(model);
}

// Takes what is already in the channel without waiting, so it is called after the task has run to
// its end.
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
         // A wrong path or name turns into a failure event, so the row expecting a ready hero
         // fails and no check is needed inside the job.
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
    // A row without a loader gets the real one. In the first row this makes no difference, because
    // the extraction has failed before a model could be loaded.
    HeroModelLoadJob load = c.load ? c.load : HeroModelLoadJob(run_hero_model_load_job);
    // The two empty optionals are the game folder and the tool. The cached rows therefore live on
    // the stored model alone, and the row without one reports that no folder is set.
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

// The hero shown asked for again (the hideout shown once more): while its model is of the game
// build now nothing is exported or loaded and the answer has no model; after a game update the
// new build's is exported and loaded.
TEST(StudioHeroTask, TheHeroShownIsKeptWhileCurrentAndFollowsAGameUpdate) {
  testkit::TempDir tmp;
  // The game folder holds the one model file whose export is counted below, under the same path
  // that `exports` looks for.
  const fs::path game = model_export_kit::make_game_dir(tmp.path(), {"models/heroes_wip/nurse/nurse.vmdl_c"});
  testkit::write_studio_hero_fixture(tmp / "studio_hero.glb");
  testkit::FakeToolScript script;
  script.log = tmp / "s2v.log";
  // The fake tool hands out this fixture as its export and logs its calls, so the number of
  // exports can be read from the log afterwards.
  script.output_file = tmp / "studio_hero.glb";
  const fs::path tool = testkit::write_fake_tool(tmp / "s2v", script);
  HeroAsset hero = nurse();
  hero.class_name = "hero_nurse";
  int loads = 0;
  HeroModelLoadJob load = [&loads](fs::path, std::string) -> Result<LoadedHeroModel> {
    ++loads;
    return LoadedHeroModel{};
  };
  // Sends one request, with `shown` as the model already on display, and returns whether a hero
  // came along and which model file the answer names. A failure gives an empty result. The data
  // folder is the same for each call, so a later request finds what an earlier one stored.
  auto ask = [&](std::optional<fs::path> shown) {
    auto [tx, rx] = make_channel<StudioEvent>();
    BackendRuntime::block_on(run_studio_hero_extract_task(std::make_shared<BlockingPool>(), std::move(tx), hero,
                                                          tmp / "data", game, tool, nullptr, load, shown));
    auto events = drain(rx);
    EXPECT_EQ(events.size(), 1u);
    auto* ready = events.empty() ? nullptr : events[0].get_if<studio_events::StudioHeroReady>();
    return ready ? std::optional(std::pair{ready->hero != nullptr, ready->model}) : std::nullopt;
  };
  // Reads the log afresh on each call and counts only the hero's own model, so exports of other
  // files do not disturb the numbers.
  const auto exports = [&] {
    const auto runs = model_export_kit::exported_paths(script.log);
    return static_cast<size_t>(std::count(runs.begin(), runs.end(), "models/heroes_wip/nurse/nurse.vmdl_c"));
  };

  // Nothing is shown and nothing is cached yet, so this request exports once and loads once. Its
  // model path is what the later requests pass as shown.
  const auto first = ask(std::nullopt);
  ASSERT_TRUE(first && first->first);
  EXPECT_EQ(exports(), 1u);
  // The path just answered is handed back as the one shown. The answer repeats it without a hero,
  // and both counters stay at 1.
  const auto again = ask(first->second);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->first) << "the hero shown stays";
  EXPECT_EQ(again->second, first->second);
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(exports(), 1u);

  // From here on the stored model belongs to an older build, although its file and the path passed
  // as shown are unchanged.
  testkit::change_game_build(game, testkit::BuildChange::ClientVersion);
  const auto updated = ask(first->second);
  ASSERT_TRUE(updated && updated->first);
  // The model of the new build must have another path than the old one, or a request could not
  // tell from the path shown that it is out of date.
  EXPECT_NE(updated->second, first->second) << "the new build's model";
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(exports(), 2u);
}

TEST(StudioHeroTask, ClosedReceiverStillRepaints) {
  testkit::TempDir tmp;
  auto [tx, rx] = make_channel<StudioEvent>();
  { auto gone = std::move(rx); }
  // The receiver is already destroyed here, so the event cannot be delivered. The repaint count is
  // the only trace the task can leave.
  auto gui = std::make_shared<platform::FakeGuiContext>();
  BackendRuntime::block_on(run_studio_hero_extract_task(std::make_shared<BlockingPool>(), std::move(tx), nurse(),
                                                        tmp / "data", std::nullopt, std::nullopt, gui));
  EXPECT_EQ(gui->repaint_requests.load(), 1);
}

// The command starts the task: its one event arrives on the studio channel.
TEST(StudioHeroTask, TheCommandStartsTheTask) {
  testkit::TempDir tmp;
  // No game folder is set and the data folder is empty, so the task has to fail. The failure is
  // enough to show that it ran.
  test::ServiceKit kit(BackendStartArgs{.data_dir = tmp / "data"});
  kit.command(BackendCommand(commands::ExtractStudioHero{nurse(), std::nullopt, std::nullopt}));
  // The event is waited for, because the end of the command does not promise the end of the task
  // it started. The 20 seconds are an upper limit: the call returns as soon as the event is there,
  // and an empty result fails the next line.
  auto event = kit.ch.link.studio_event_receiver.recv_until(std::chrono::steady_clock::now() + std::chrono::seconds(20));
  ASSERT_TRUE(event);
  const auto* failed = event->get_if<studio_events::StudioHeroFailed>();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->failure.cause, AssetFailureCause::NoGameFolder);
}

}  // namespace vv::studio_hero_task_test
