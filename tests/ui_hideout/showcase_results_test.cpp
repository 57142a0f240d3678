// The hideout's two stage results: the stage handed to the viewport, and a failure that lets the
// next start ask again.
#include <gtest/gtest.h>

#include <memory>

#include "src/platform/clock.h"
#include "src/ui/hideout/hideout_results.h"
#include "tests/support/ports_kit.h"

namespace vv {
namespace {

namespace showcase_results_test {

// The mesh count is the mark by which the test tells one chunk from another once it sits in the
// viewport; the meshes themselves are default-made.
std::unique_ptr<StageChunk> chunk(size_t meshes) {
  auto c = std::make_unique<StageChunk>();
  c->meshes.resize(meshes);
  return c;
}

}  // namespace showcase_results_test

TEST(ShowcaseResults, AReadyStageGoesToTheViewportAndAFailureEndsTheCycle) {
  test::PortsKit kit;
  FeaturePorts ports = kit.ports();
  platform::FakeClock clock;
  HideoutState hideout;
  ShowcaseState& sc = hideout.showcase;
  // These two flags put the state in the middle of a load. Success must clear the loading flag but
  // keep the started one, while the failure below clears both.
  sc.showcase_scene_started = true;
  sc.showcase_stage_loading = true;
  studio_events::ShowcaseSceneReady first{showcase_results_test::chunk(1)};
  studio_events::ShowcaseSceneReady second{showcase_results_test::chunk(3)};
  handle(hideout, ports, clock, first);
  // No paint runs between the two calls, so the first chunk is still pending when the second
  // comes. A size of 3 proves replacement; appending would give 4.
  handle(hideout, ports, clock, second);
  EXPECT_FALSE(sc.showcase_stage_loading);
  EXPECT_TRUE(sc.showcase_stage_loaded);
  EXPECT_TRUE(sc.showcase_scene_started);
  ASSERT_TRUE(sc.viewport->pending_stage);
  EXPECT_EQ(sc.viewport->pending_stage->meshes.size(), 3u) << "the stage still waiting was dropped for the newer one";

  // A fresh state is needed because the first one already has its stage marked as loaded, which
  // would spoil the last flag check below.
  HideoutState other;
  ShowcaseState& failed = other.showcase;
  failed.showcase_scene_started = true;
  failed.showcase_stage_loading = true;
  const AssetFailure why{AssetFailureCause::ToolNotInstalled, "No Source2Viewer-CLI is set or installed"};
  studio_events::ShowcaseSceneFailed failure{why};
  handle(other, ports, clock, failure);
  EXPECT_FALSE(failed.showcase_scene_started);
  EXPECT_FALSE(failed.showcase_stage_loading);
  EXPECT_FALSE(failed.showcase_stage_loaded);
  EXPECT_EQ(failed.showcase_load_error, why) << "the hideout names the cause";
}

}  // namespace
}  // namespace vv
