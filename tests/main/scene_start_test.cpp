// start_hideout_scene_load against a recording command channel: when the stage and the hero
// model are asked for, and what stops it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "src/main/hideout_tab.h"
#include "src/main/view_transitions.h"
#include "tests/support/shell_fixture.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

namespace scene_start_test {

HeroAsset hero(uint32_t id) {
  HeroAsset h;
  h.id = id;
  h.name = "Hero " + std::to_string(id);
  return h;
}

// A state ready to start: the game folder, the tools, hero 7 selected and in the catalogue.
void ready(AppState& s) {
  s.game_dir = fs::path("/games/Deadlock");
  s.tools.s2v_cli_location = fs::path("/tools/s2v");
  s.tools.blender_location = fs::path("/tools/blender");
  s.hideout.hideout_hero = 7;
  s.catalog.hero_assets[7] = hero(7);
  s.catalog.hero_assets[9] = hero(9);
}

}  // namespace scene_start_test

TEST(SceneStart, StopRulesAndOneRequestPerCycle) {
  using scene_start_test::ready;
  struct Case {
    const char* name;
    std::function<void(AppState&)> setup;
    int calls;
    int maps, heroes;                       // commands sent over all calls
    std::optional<uint32_t> requested_hero;  // afterwards
  } cases[] = {
      {"both once over two calls", ready, 2, 1, 1, 7},
      {"no game folder: the hero only",
       [](AppState& s) { ready(s); s.game_dir.reset(); }, 1, 0, 1, 7},
      {"in a match, panel not dismissed: nothing",
       [](AppState& s) { ready(s); s.live_match.live_state.phase = LivePhase::InMatch; }, 1, 0, 0, std::nullopt},
      {"in a match, panel dismissed: both",
       [](AppState& s) { ready(s); s.live_match.live_state.phase = LivePhase::InMatch; s.live_match.live_view_dismissed = true; }, 1, 1, 1, 7},
      {"match loading with the panel open: nothing",
       [](AppState& s) { ready(s); s.live_match.live_state.phase = LivePhase::Connecting; s.live_match.follow_live_match = true; }, 1, 0, 0,
       std::nullopt},
      {"match loading, panel not open: both",
       [](AppState& s) { ready(s); s.live_match.live_state.phase = LivePhase::Connecting; }, 1, 1, 1, 7},
      {"a match view open: nothing", [](AppState& s) { ready(s); s.live_match.post_match_view.emplace(); }, 1, 0, 0, std::nullopt},
      {"the automated live wait: nothing", [](AppState& s) { ready(s); s.qa.live_wait = true; }, 1, 0, 0, std::nullopt},
      {"hero not in the catalogue: stage only, nothing marked",
       [](AppState& s) { ready(s); s.hideout.hideout_hero = 5; }, 1, 1, 0, std::nullopt},
      {"no hero chosen: the favourite",
       [](AppState& s) {
         ready(s);
         s.hideout.hideout_hero.reset();
         s.history.profile.favorite_hero_id = 9;
       },
       1, 1, 1, 9},
      {"no hero at all: stage only",
       [](AppState& s) { ready(s); s.hideout.hideout_hero.reset(); }, 1, 1, 0, std::nullopt},
      {"the stage already asked for: the hero only",
       [](AppState& s) { ready(s); s.hideout.showcase.showcase_scene_started = true; }, 1, 0, 1, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ShellFixture f;
    c.setup(f.state);
    for (int i = 0; i < c.calls; ++i) start_hideout_scene_load(f.state);
    int maps = 0, heroes = 0;
    for (auto& cmd : f.commands()) {
      maps += cmd.get_if<commands::ExtractShowcaseMap>() != nullptr;
      heroes += cmd.get_if<commands::ExtractStudioHero>() != nullptr;
    }
    EXPECT_EQ(maps, c.maps);
    EXPECT_EQ(heroes, c.heroes);
    EXPECT_EQ(f.state.hideout.showcase.requested_studio_hero, c.requested_hero);
    EXPECT_EQ(f.state.hideout.showcase.studio_hero_loading, c.requested_hero.has_value());
  }
}

TEST(SceneStart, TheCommandsCarryTheStateAndALaterCallCatchesUp) {
  test::ShellFixture f;
  scene_start_test::ready(f.state);
  f.state.tools.blender_location.reset();
  f.state.hideout.hideout_hero = 5;  // the catalogue has not got it yet
  start_hideout_scene_load(f.state);
  auto maps = f.commands_of<commands::ExtractShowcaseMap>();
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(maps[0].deadlock_dir, fs::path("/games/Deadlock"));
  EXPECT_EQ(maps[0].s2v_cli_path, fs::path("/tools/s2v"));
  EXPECT_EQ(maps[0].blender_path, std::nullopt) << "no Blender: an empty path for the task";
  EXPECT_EQ(maps[0].preset, default_stage_preset());
  EXPECT_TRUE(f.state.hideout.showcase.showcase_scene_started && f.state.hideout.showcase.showcase_stage_loading);

  f.state.catalog.hero_assets[5] = scene_start_test::hero(5);
  start_hideout_scene_load(f.state);
  auto heroes = f.commands_of<commands::ExtractStudioHero>();
  ASSERT_EQ(heroes.size(), 1u);
  EXPECT_EQ(heroes[0].hero.id, 5u);
  EXPECT_EQ(heroes[0].deadlock_dir, fs::path("/games/Deadlock"));
  EXPECT_EQ(heroes[0].s2v_cli_path, fs::path("/tools/s2v"));

  // A closed channel drops the commands and keeps the flags.
  test::ShellFixture closed;
  scene_start_test::ready(closed.state);
  closed.inputs = BackendInputs{};
  start_hideout_scene_load(closed.state);
  EXPECT_TRUE(closed.state.hideout.showcase.showcase_scene_started);
  EXPECT_TRUE(closed.state.hideout.showcase.showcase_stage_loading);
  EXPECT_EQ(closed.state.hideout.showcase.requested_studio_hero, 7u);
}

}  // namespace
}  // namespace vv
