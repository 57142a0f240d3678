// The pump's two stage rows: the stage handed to the viewport, and a failure that lets the next
// start ask again.
#include <gtest/gtest.h>

#include <memory>

#include "src/main/hideout_tab.h"
#include "src/main/result_pump.h"
#include "tests/support/shell_fixture.h"

namespace vv {
namespace {

namespace showcase_results_test {

// The mesh count works as a tag: chunks of 1 and 3 default meshes let the test tell which one
// reached the viewport.
std::unique_ptr<StageChunk> chunk(size_t meshes) {
  auto c = std::make_unique<StageChunk>();
  c->meshes.resize(meshes);
  return c;
}

}  // namespace showcase_results_test

TEST(ShowcaseResults, AReadyStageGoesToTheViewportAndAFailureEndsTheCycle) {
  test::ShellFixture f;
  ShowcaseState& sc = f.state.hideout.showcase;
  // Both flags are set by hand to stand for a load in progress, so the pump has a loading state to
  // end.
  sc.showcase_scene_started = true;
  sc.showcase_stage_loading = true;
  (void)f.inputs.studio_event_sender.send(StudioEvent(studio_events::ShowcaseSceneReady{showcase_results_test::chunk(1)}));
  (void)f.inputs.studio_event_sender.send(StudioEvent(studio_events::ShowcaseSceneReady{showcase_results_test::chunk(3)}));
  // Both events are queued before this single call, so one pass meets two ready stages and must
  // leave the second, with 3 meshes, pending.
  apply_backend_results(f.state, f.gui, f.env);
  EXPECT_FALSE(sc.showcase_stage_loading);
  EXPECT_TRUE(sc.showcase_stage_loaded);
  EXPECT_TRUE(sc.showcase_scene_started);
  // Stops the test on a null stage, since the next check dereferences it.
  ASSERT_TRUE(sc.viewport->pending_stage);
  EXPECT_EQ(sc.viewport->pending_stage->meshes.size(), 3u) << "the stage still waiting was dropped for the newer one";

  // A second fixture keeps the first half's loaded stage out of the failure case.
  test::ShellFixture g;
  ShowcaseState& failed = g.state.hideout.showcase;
  failed.showcase_scene_started = true;
  failed.showcase_stage_loading = true;
  const AssetFailure why{AssetFailureCause::ToolNotInstalled, "No Source2Viewer-CLI is set or installed"};
  (void)g.inputs.studio_event_sender.send(StudioEvent(studio_events::ShowcaseSceneFailed{why}));
  apply_backend_results(g.state, g.gui, g.env);
  // Unlike after a success, the started flag must drop too.
  EXPECT_FALSE(failed.showcase_scene_started);
  EXPECT_FALSE(failed.showcase_stage_loading);
  EXPECT_FALSE(failed.showcase_stage_loaded);
  EXPECT_EQ(failed.showcase_load_error, why) << "the hideout names the cause";
}

}  // namespace
}  // namespace vv
