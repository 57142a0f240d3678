// The card over the hideout's stage: it names the hero the stage shows when another hero could
// not be shown, and it never lies over the model standing there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/studio/showcase.h"
#include "src/ui/hideout/hideout_scene.h"

namespace vv {
namespace {

using ui::Region;

bool overlap(const Region& a, const Region& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }

HeroAsset hero(uint32_t id, std::string name) {
  HeroAsset h;
  h.id = id;
  h.name = std::move(name);
  return h;
}

TEST(StageCard, NamesTheHeroTheStageShows) {
  const std::map<uint32_t, HeroAsset> heroes{{1, hero(1, "Abrams")}, {2, hero(2, "Bebop")}};
  const AssetFailure tool_failed{AssetFailureCause::ToolFailed, "exit code: 2"};
  // Abrams stands on the loaded stage; Bebop was asked for after him.
  const auto abrams_stands = [&] {
    ShowcaseState s;
    s.showcase_stage_loaded = true;
    s.loaded_studio_hero = 1;
    s.requested_studio_hero = 2;
    return s;
  };
  {
    ShowcaseState s = abrams_stands();
    s.studio_hero_error = tool_failed;
    const auto card = hideout_stage_card(true, s, heroes);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->title, "Bebop could not be shown");
    EXPECT_TRUE(card->body.starts_with("Abrams stays in the Hideout. Source2Viewer-CLI failed")) << card->body;
    EXPECT_EQ(card->detail, "exit code: 2");
  }
  {
    ShowcaseState s = abrams_stands();  // still loading: no card yet
    s.studio_hero_error = tool_failed;
    s.studio_hero_loading = true;
    EXPECT_FALSE(hideout_stage_card(true, s, heroes));
  }
  {
    ShowcaseState s = abrams_stands();  // nothing stands yet: the failed hero only
    s.loaded_studio_hero.reset();
    s.studio_hero_error = tool_failed;
    const auto card = hideout_stage_card(true, s, heroes);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->title, "Bebop could not be shown");
    EXPECT_TRUE(card->body.starts_with("Source2Viewer-CLI failed")) << card->body;
  }
  {
    ShowcaseState s = abrams_stands();  // the stage's own failure speaks for the stage
    s.showcase_stage_loaded = false;
    s.showcase_load_error = AssetFailure{AssetFailureCause::TimedOut, ""};
    s.studio_hero_error = tool_failed;
    const auto card = hideout_stage_card(true, s, heroes);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->title, "3D hideout unavailable");
  }
  {
    ShowcaseState s = abrams_stands();  // no tool: the hero's answer says so
    s.studio_hero_error = AssetFailure{AssetFailureCause::ToolNotInstalled, "No Source2Viewer-CLI is set or installed"};
    const auto card = hideout_stage_card(true, s, heroes);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->title, "Bebop could not be shown");
    EXPECT_EQ(card->body, "Abrams stays in the Hideout. " +
                              asset_failure_notice("", *s.studio_hero_error).reason + " " +
                              asset_failure_notice("", *s.studio_hero_error).action);
  }
  // A stage kept from before stands without a card, whatever the tool; no folder is said at once.
  EXPECT_FALSE(hideout_stage_card(true, abrams_stands(), heroes));
  const auto no_folder = hideout_stage_card(false, abrams_stands(), heroes);
  ASSERT_TRUE(no_folder);
  EXPECT_EQ(no_folder->title, "3D hideout unavailable");
  EXPECT_EQ(no_folder->settings_page, history_tab_actions::kPathsPage);
}

// The stage's card names the cause its answer names, as the replay's card does for the same
// answer: a game folder without the game's files and without the tool is "no game files" in
// both, not "not installed" in one of them; a full disk offers the page that frees room.
TEST(StageCard, NamesTheCauseTheAnswerNames) {
  const AssetFailure no_files{AssetFailureCause::NoGameFolder, "No game files at /g/game/citadel/pak01_dir.vpk"};
  const AssetFailure full = cache_write_failure(true, "/d/studio/maps", 1 << 20, "Failed writing lights.json: x");
  struct Case {
    AssetFailure failure;
    uint8_t page;
  } cases[] = {{no_files, history_tab_actions::kPathsPage}, {full, history_tab_actions::kStoragePage}};
  for (const Case& c : cases) {
    ShowcaseState s;
    s.showcase_load_error = c.failure;
    const auto card = hideout_stage_card(true, s, {});
    ASSERT_TRUE(card);
    const AssetFailureNotice replay = asset_failure_notice("3D map", c.failure);
    EXPECT_EQ(card->title, "3D hideout unavailable");
    EXPECT_EQ(card->body, replay.reason + " " + replay.action);
    EXPECT_EQ(card->detail, replay.detail);
    EXPECT_EQ(card->settings_page, c.page);
  }
}

// The box the studio fixture's hero stands in (0.5 wide, 1.8 high, 0.3 deep) under the install
// framing, in the showcase of a 1480 x 880 window: where the screenshot shows it (x 260 to 445,
// y 225 to the bottom).
TEST(StageCard, TheModelsRectIsWhereTheStudioDrawsIt) {
  const Region area{0, 48, 700, 855};
  const std::array<float, 6> box{-0.25f, 0.0f, -0.15f, 0.25f, 1.8f, 0.15f};
  const auto r = hero_screen_rect(studio_install_framing(1.75f), box, area);
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->x0, 254, 6);
  EXPECT_NEAR(r->x1, 442, 6);
  EXPECT_NEAR(r->y0, 226, 6);
  EXPECT_GT(r->y1, 840);
  // An eye inside the box has part of it behind: no rectangle.
  StudioViewParams inside = studio_install_framing(1.75f);
  inside.distance = 0.4f;
  inside.target = {0.0f, 0.9f, 0.0f};
  EXPECT_FALSE(hero_screen_rect(inside, {-1.0f, 0.0f, -1.0f, 1.0f, 1.8f, 1.0f}, area));
}

TEST(StageCard, TheCardKeepsOffTheModelAndTheBands) {
  const Region area{0, 48, 700, 855};
  const std::vector<Region> keep_off{{18, 62, 672, 116}, {492, 785, 676, 843}, {18, 785, 470, 843}};
  const auto tall = [](float w) { return 40000.0f / w; };  // narrower is taller
  // No model: centred.
  const StageCardPlace centred = stage_card_place(area, keep_off, std::nullopt, tall);
  EXPECT_FALSE(centred.compact);
  EXPECT_NEAR((centred.box.x0 + centred.box.x1) / 2, 350, 0.5);
  struct Case {
    const char* name;
    Region model;
    bool compact;
  } cases[] = {
      {"room on the right", {254, 226, 442, 855}, false},
      {"room above", {250, 400, 450, 855}, false},
      {"a model across the whole stage", {10, 120, 690, 855}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StageCardPlace p = stage_card_place(area, keep_off, c.model, tall);
    EXPECT_EQ(p.compact, c.compact);
    EXPECT_GE(p.box.x0, area.x0);
    EXPECT_LE(p.box.x1, area.x1);
    if (!c.compact) {
      EXPECT_FALSE(overlap(p.box, c.model));
      for (const Region& k : keep_off) EXPECT_FALSE(overlap(p.box, k));
      EXPECT_NEAR(p.box.y1 - p.box.y0, tall(p.box.x1 - p.box.x0), 0.01);
    }
  }
}

}  // namespace
}  // namespace vv
