// The hideout's screenshot readiness as the frame reads it from the application state.
#include <gtest/gtest.h>

#include <chrono>

#include "src/main/frame.h"

namespace vv {
namespace {

using namespace std::chrono_literals;

// Asks for readiness t seconds after the state's own start, without waiting. The explicit cast is
// needed because a duration counted in double does not convert to the steady clock's integer ticks
// by itself.
bool ready_at(const AppState& state, std::chrono::duration<double> t) {
  const auto at = state.started_at + std::chrono::duration_cast<std::chrono::steady_clock::duration>(t);
  return screenshot_ready(screenshot_readiness(state, at));
}

// The limit is inclusive: 4.9 s is too early, 5 s is enough. A pending image or a loading profile
// still holds it back at 6 s.
TEST(HideoutReadiness, WithoutAGameFolderOrRowsReadyFromFiveSeconds) {
  AppState state;
  EXPECT_FALSE(ready_at(state, 4.9s));
  EXPECT_TRUE(ready_at(state, 5s));
  state.images.pending_images.insert("hero_1");
  EXPECT_FALSE(ready_at(state, 6s));
  state.images.pending_images.clear();
  state.history.profile_loading = true;
  EXPECT_FALSE(ready_at(state, 6s));
}

TEST(HideoutReadiness, ARunningLoadHoldsItBack) {
  AppState state;
  state.hideout.showcase.showcase_stage_loading = true;
  EXPECT_FALSE(ready_at(state, 30s));
  state.hideout.showcase.showcase_stage_loading = false;
  state.hideout.showcase.studio_hero_loading = true;
  EXPECT_FALSE(ready_at(state, 30s));
  state.hideout.showcase.studio_hero_model = LoadedHeroModel{};
  state.hideout.showcase.studio_hero_loading = false;
  EXPECT_TRUE(ready_at(state, 30s));
}

// Only row 4 lacks its items, and it is among the first six. It blocks at 17.9 s and is waived at
// 18 s. An entry in match_row_extras also counts as its details, after which 5 s is enough.
TEST(HideoutReadiness, SixRowsWaitForTheirDetailsUntilEighteenSeconds) {
  AppState state;
  for (uint64_t id = 1; id <= 7; ++id) {
    HistoryMatchRow row;
    row.match_id = id;
    state.hideout.history_view.rows.push_back(row);
    if (id != 4) state.hideout.match_items[id] = {};
  }
  EXPECT_FALSE(ready_at(state, 17.9s));
  EXPECT_TRUE(ready_at(state, 18s));
  state.hideout.match_row_extras[4] = {};
  EXPECT_TRUE(ready_at(state, 5s));
}

}  // namespace
}  // namespace vv
