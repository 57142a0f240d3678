// start_hideout_scene_load over AppState against a recording command channel: what of the live
// match holds the hideout scene back. The scene's own rules are tested with the hideout
// (tests/ui_hideout).
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "src/main/view_transitions.h"
#include "tests/support/shell_fixture.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

namespace scene_start_test {

// A state ready to start: the game folder, the tools, hero 7 selected and in the catalogue.
void ready(AppState& s) {
  s.game_dir = fs::path("/games/Deadlock");
  s.tools.s2v_cli_location = fs::path("/tools/s2v");
  s.tools.blender_location = fs::path("/tools/blender");
  s.hideout.hideout_hero = 7;
  // Both heroes are in the catalogue: 7 is the chosen one, 9 serves the case that falls back to
  // the profile's favourite.
  s.catalog.hero_assets[7] = HeroAsset{.id = 7};
  s.catalog.hero_assets[9] = HeroAsset{.id = 9};
}

}  // namespace scene_start_test

TEST(SceneStartWindow, TheLiveMatchAndTheAutomatedWaitHoldItBack) {
  using scene_start_test::ready;
  // The in-match and loading cases come in pairs that differ in one field. A match in progress
  // holds the scene until its view is dismissed, while one still connecting does so just when the
  // panel follows it.
  struct Case {
    const char* name;
    std::function<void(AppState&)> setup;
    int maps, heroes;                       // commands sent
    // Empty when the load was held back; otherwise the hero now on its way, which must agree with
    // the loading flag checked at the end.
    std::optional<uint32_t> requested_hero;  // afterwards
  } cases[] = {
      {"ready: both", ready, 1, 1, 7},
      {"in a match, panel not dismissed: nothing",
       [](AppState& s) { ready(s); s.live_match.live_state.phase = LivePhase::InMatch; }, 0, 0, std::nullopt},
      {"in a match, panel dismissed: both",
       [](AppState& s) { ready(s); s.live_match.live_state.phase = LivePhase::InMatch; s.live_match.live_view_dismissed = true; }, 1, 1, 7},
      {"match loading with the panel open: nothing",
       [](AppState& s) { ready(s); s.live_match.live_state.phase = LivePhase::Connecting; s.live_match.follow_live_match = true; }, 0, 0,
       std::nullopt},
      {"match loading, panel not open: both",
       [](AppState& s) { ready(s); s.live_match.live_state.phase = LivePhase::Connecting; }, 1, 1, 7},
      {"a match view open: nothing", [](AppState& s) { ready(s); s.live_match.post_match_view.emplace(); }, 0, 0, std::nullopt},
      {"the automated live wait: nothing", [](AppState& s) { ready(s); s.qa.live_wait = true; }, 0, 0, std::nullopt},
      {"no hero chosen: the profile's favourite",
       [](AppState& s) {
         ready(s);
         // The choice has to be emptied for the favourite to count; with 7 left in place, 7 would
         // be the hero asked for.
         s.hideout.hideout_hero.reset();
         s.history.profile.favorite_hero_id = 9;
       },
       1, 1, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ShellFixture f;
    c.setup(f.state);
    start_hideout_scene_load(f.state);
    int maps = 0, heroes = 0;
    for (auto& cmd : f.commands()) {
      // get_if gives null for another kind of command, and the comparison adds 1 or 0, so a
      // command sent twice shows as a count of 2.
      maps += cmd.get_if<commands::ExtractShowcaseMap>() != nullptr;
      heroes += cmd.get_if<commands::ExtractStudioHero>() != nullptr;
    }
    EXPECT_EQ(maps, c.maps);
    EXPECT_EQ(heroes, c.heroes);
    EXPECT_EQ(f.state.hideout.showcase.requested_studio_hero, c.requested_hero);
    // A start that is held back must leave the loading flag down as well as the request empty.
    EXPECT_EQ(f.state.hideout.showcase.studio_hero_loading, c.requested_hero.has_value());
  }
}

}  // namespace
}  // namespace vv
