// start_hideout_scene_load over the hideout's state and its inputs, against a recording command
// channel: when the stage and the hero model are asked for, and what stops it.
#include <gtest/gtest.h>

#include "src/ui/hideout/favorite_wait.h"

#include <functional>
#include <string>
#include <vector>

#include "src/ui/hideout/hideout_scene.h"
#include "tests/support/ports_kit.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

namespace scene_start_test {

// player_selectable is left at its default, so a hero made here is found when chosen by id but is
// not a candidate for the default pick until a test sets the flag.
HeroAsset hero(uint32_t id) {
  HeroAsset h;
  h.id = id;
  h.name = "Hero " + std::to_string(id);
  return h;
}

// Ready to start: the game folder, the tools, hero 7 selected and in the catalogue.
struct Scene {
  Scene() {
    in.game_dir = fs::path("/games/Deadlock");
    in.s2v_cli_location = fs::path("/tools/s2v");
    in.blender_location = fs::path("/tools/blender");
    // Points at this object's own map, so heroes added later are seen by the next start(). A
    // copied or moved Scene would still point at the map of the first one, so tests build it in
    // place.
    in.hero_assets = &heroes;
    hideout.hideout_hero = 7;
  }
  void start(const Sender<BackendCommand>& commands) { start_hideout_scene_load(hideout, in, commands); }
  std::map<uint32_t, HeroAsset> heroes{{7, hero(7)}, {9, hero(9)}};
  HideoutSceneInputs in;
  HideoutState hideout;
};

}  // namespace scene_start_test

using scene_start_test::Scene;

// Each case changes a ready Scene, calls start() the given number of times and counts the commands
// by kind. Stage and hero are independent: a missing game folder stops only the stage, and a hero
// outside the catalogue stops only the hero.
TEST(SceneStart, StopRulesAndOneRequestPerCycle) {
  struct Case {
    const char* name;
    std::function<void(Scene&)> setup;
    int calls;
    int maps, heroes;                       // commands sent over all calls
    std::optional<uint32_t> requested_hero;  // afterwards
  } cases[] = {
      {"both once over two calls", [](Scene&) {}, 2, 1, 1, 7},
      {"no game folder: the hero only", [](Scene& s) { s.in.game_dir.reset(); }, 1, 0, 1, 7},
      {"held back: nothing", [](Scene& s) { s.in.held_back = true; }, 1, 0, 0, std::nullopt},
      {"hero not in the catalogue: stage only, nothing marked", [](Scene& s) { s.hideout.hideout_hero = 5; }, 1, 1, 0,
       std::nullopt},
      {"no hero chosen: the favourite",
       [](Scene& s) {
         // A chosen hero goes before the favourite, so it has to be cleared for hero 9 to be asked
         // for.
         s.hideout.hideout_hero.reset();
         s.in.favorite_hero = 9;
       },
       1, 1, 1, 9},
      {"no hero at all: stage only", [](Scene& s) { s.hideout.hideout_hero.reset(); }, 1, 1, 0, std::nullopt},
      {"the profile answered without a favourite: the first hero of the picker",
       [](Scene& s) {
         s.hideout.hideout_hero.reset();
         // Only hero 9 is made selectable. "Hero 7" comes first by name, so the expected 9 shows
         // that the default skips heroes that cannot be picked.
         s.heroes[9].player_selectable = true;
         s.in.favorite_known = true;
       },
       1, 1, 1, 9},
      {"the stage already asked for: the hero only",
       [](Scene& s) {
         // The started flag goes together with the folder it was started from; a different folder
         // would count as a change and ask for the stage again.
         s.hideout.showcase.showcase_scene_started = true;
         s.hideout.showcase.stage_game_dir = s.in.game_dir;
       },
       1, 0, 1, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::PortsKit kit;
    // A new Scene and kit for each case, so no flag or queued command reaches the next one.
    Scene s;
    c.setup(s);
    for (int i = 0; i < c.calls; ++i) s.start(kit.sender);
    int maps = 0, heroes = 0;
    for (auto& cmd : kit.commands()) {
      // get_if gives a null pointer for another kind of command, so each comparison adds 0 or 1.
      maps += cmd.get_if<commands::ExtractShowcaseMap>() != nullptr;
      heroes += cmd.get_if<commands::ExtractStudioHero>() != nullptr;
    }
    EXPECT_EQ(maps, c.maps);
    EXPECT_EQ(heroes, c.heroes);
    // A hero that could not be asked for must not be marked as requested, or a later call would
    // take the request as already made. The loading flag follows the same rule.
    EXPECT_EQ(s.hideout.showcase.requested_studio_hero, c.requested_hero);
    EXPECT_EQ(s.hideout.showcase.studio_hero_loading, c.requested_hero.has_value());
  }
}

// Checks the choice by itself, without state or commands. The result holds the hero, if there is
// one, and whether a better answer is still awaited.
TEST(SceneStart, TheShowcaseHeroIsTheChosenTheFavouriteOrTheFirstByName) {
  // Returns id and asset as a pair, so that the maps below can be written as initializer lists.
  auto listed = [](uint32_t id, std::string name, bool selectable = true, bool disabled = false) {
    HeroAsset h;
    h.id = id;
    h.name = std::move(name);
    h.player_selectable = selectable;
    h.disabled = disabled;
    return std::pair{id, h};
  };
  // Folded "abrams" ties with "Abrams": the lower id wins. 8 cannot be picked, 9 is disabled.
  const std::map<uint32_t, HeroAsset> heroes{listed(3, "Viscous"), listed(5, "Abrams"), listed(12, "abrams"),
                                             listed(8, "Aaron", false), listed(9, "Aa", true, true)};
  // A list that has entries but none to pick from; the outcome must be no hero and no waiting.
  const std::map<uint32_t, HeroAsset> unpickable{listed(8, "Aaron", false)};
  const std::map<uint32_t, HeroAsset> none;
  struct Case {
    const char* name;
    std::optional<uint32_t> chosen, favorite;
    bool favorite_known;
    const std::map<uint32_t, HeroAsset>& list;
    // Tells an empty list that is still to come from one that came back empty. Only the first is
    // worth waiting for, although the hero named is the same.
    bool list_answered;
    // {5} is hero 5 with nothing awaited. {7, true} names a hero to go on with while the answer is
    // outstanding.
    ShowcaseHero want;
  } cases[] = {
      {"the chosen hero", 3, 12, false, heroes, true, {3}},
      {"the favourite", std::nullopt, 12, false, heroes, true, {12}},
      {"a chosen hero stays, listed or not", 4, 12, false, heroes, true, {4}},
      {"a favourite not listed: the first by name", std::nullopt, 4, false, heroes, true, {5}},
      {"the profile still to answer: awaited", std::nullopt, std::nullopt, false, heroes, true, {std::nullopt, true}},
      {"no favourite for good: the first by name", std::nullopt, std::nullopt, true, heroes, true, {5}},
      {"no hero that can be picked", std::nullopt, std::nullopt, true, unpickable, true, {}},
      {"the list to come: the favourite, awaited", std::nullopt, 7, false, none, false, {7, true}},
      {"the list to come: the chosen hero, awaited", 4, 7, false, none, false, {4, true}},
      {"the list answered empty: nothing to wait for", std::nullopt, 7, true, none, true, {7, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // For favourite 4, which is not listed, "Aa" and "Aaron" would sort first but are ruled out.
    // Then "Abrams" (5) and "abrams" (12) tie when folded, and the lower id gives 5.
    EXPECT_EQ(showcase_hero(c.chosen, c.favorite, c.favorite_known, c.list, c.list_answered), c.want);
  }
}

TEST(SceneStart, TheCommandsCarryTheStateAndALaterCallCatchesUp) {
  test::PortsKit kit;
  Scene s;
  // A missing Blender does not hold the stage back: the command is still sent, with the path left
  // empty.
  s.in.blender_location.reset();
  s.hideout.hideout_hero = 5;  // the catalogue has not got it yet
  s.start(kit.sender);
  auto maps = kit.commands_of<commands::ExtractShowcaseMap>();
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(maps[0].deadlock_dir, fs::path("/games/Deadlock"));
  EXPECT_EQ(maps[0].s2v_cli_path, fs::path("/tools/s2v"));
  EXPECT_EQ(maps[0].blender_path, std::nullopt) << "no Blender: an empty path for the task";
  EXPECT_EQ(maps[0].preset, default_stage_preset());
  EXPECT_TRUE(s.hideout.showcase.showcase_scene_started && s.hideout.showcase.showcase_stage_loading);

  // The hero reaches the inputs through the pointer to this map. The stage is already marked as
  // started, so the next call only has the hero left to ask for.
  s.heroes[5] = scene_start_test::hero(5);
  s.start(kit.sender);
  auto heroes = kit.commands_of<commands::ExtractStudioHero>();
  ASSERT_EQ(heroes.size(), 1u);
  EXPECT_EQ(heroes[0].hero.id, 5u);
  EXPECT_EQ(heroes[0].deadlock_dir, fs::path("/games/Deadlock"));
  EXPECT_EQ(heroes[0].s2v_cli_path, fs::path("/tools/s2v"));

  // A closed channel drops the commands and keeps the flags.
  Scene closed;
  // The receiver is moved into an inner scope and destroyed there, so the sender has nobody to
  // deliver to when start() runs.
  auto [sender, receiver] = make_channel<BackendCommand>();
  { auto gone = std::move(receiver); }
  closed.start(sender);
  // The flags are set whether or not the send got through, so the state looks the same as after a
  // delivered request.
  EXPECT_TRUE(closed.hideout.showcase.showcase_scene_started);
  EXPECT_TRUE(closed.hideout.showcase.showcase_stage_loading);
  EXPECT_EQ(closed.hideout.showcase.requested_studio_hero, 7u);
}

// A game folder changed while the program runs: the stage and the hero are asked again from it
// (the stage drawn stays until the new one comes); the answers of the older asks change nothing.
TEST(SceneStart, TheStageFollowsAGameFolderChange) {
  test::PortsKit kit;
  Scene s;
  s.start(kit.sender);
  s.in.game_dir = fs::path("/games/Other");
  // The started flags are still set from the first call; the changed folder alone causes this
  // second pair of requests.
  s.start(kit.sender);
  std::vector<fs::path> maps, heroes;
  for (auto& c : kit.commands()) {
    if (auto* m = c.get_if<commands::ExtractShowcaseMap>()) maps.push_back(m->deadlock_dir);
    // The hero command's folder is optional, since a hero can be asked for without one. An empty
    // path would show up here as a mismatch.
    if (auto* h = c.get_if<commands::ExtractStudioHero>()) heroes.push_back(h->deadlock_dir.value_or(""));
  }
  EXPECT_EQ(maps, (std::vector<fs::path>{"/games/Deadlock", "/games/Other"}));
  EXPECT_EQ(heroes, (std::vector<fs::path>{"/games/Deadlock", "/games/Other"}));

  // Two hero requests are out, and both answers carry id 7, so the id cannot tell them apart. The
  // first answer belongs to the first request and must leave the error and the loading flag alone.
  studio_events::StudioHeroFailed old_hero{7, {AssetFailureCause::NoGameFolder, "No game files at /games/Deadlock"}};
  apply_result(s.hideout, old_hero);
  EXPECT_FALSE(s.hideout.showcase.studio_hero_error) << "the older folder's hero answer";
  EXPECT_TRUE(s.hideout.showcase.studio_hero_loading);
  const AssetFailure no_mapping{AssetFailureCause::ToolFailed, "No vmdl_c mapping for Hero 7"};
  studio_events::StudioHeroFailed new_hero{7, no_mapping};
  // The second answer belongs to the current folder, so its failure is the one that is kept.
  apply_result(s.hideout, new_hero);
  EXPECT_EQ(s.hideout.showcase.studio_hero_error, no_mapping);

  // The stage follows the same rule with its own two requests: the first failure is dropped and
  // loading goes on.
  studio_events::ShowcaseSceneFailed old{{AssetFailureCause::NoGameFolder, "No game files at /games/Deadlock"}};
  apply_result(s.hideout, old);
  EXPECT_FALSE(s.hideout.showcase.showcase_load_error) << "the older folder's answer";
  EXPECT_TRUE(s.hideout.showcase.showcase_stage_loading);
  s.start(kit.sender);
  EXPECT_TRUE(kit.commands_of<commands::ExtractShowcaseMap>().empty()) << "the new ask is still out";
  studio_events::ShowcaseSceneFailed now{{AssetFailureCause::ToolNotInstalled, "No Source2Viewer-CLI"}};
  apply_result(s.hideout, now);
  EXPECT_EQ(s.hideout.showcase.showcase_load_error->cause, AssetFailureCause::ToolNotInstalled);
  EXPECT_FALSE(s.hideout.showcase.showcase_stage_loading);
  // An accepted failure ends the request, so the next call may ask again without any change of
  // folder.
  s.start(kit.sender);
  EXPECT_EQ(kit.commands_of<commands::ExtractShowcaseMap>().size(), 1u) << "the same folder, asked again";
}

// The hideout shown again after another view asks for the stage and the hero it shows with the
// files they came from; an answer without a scene or model keeps them, one with a new build's
// puts it in place. After a restart (a rebuild, another install) they are loaded anew.
TEST(SceneStart, TheHideoutShownAgainAsksWithWhatItShowsSoThatAGameUpdateIsFollowed) {
  test::PortsKit kit;
  Scene s;
  ShowcaseState& show = s.hideout.showcase;
  // The paths are only stored and compared, so the files need not exist.
  const fs::path chunk = "/data/studio/maps/chunks_v5/key_6001/chunk_high.glb";
  const fs::path model = "/data/game_builds/6001/studio/heroes/hero_7/model.glb";
  s.start(kit.sender);
  studio_events::ShowcaseSceneReady stage{std::make_unique<StageChunk>(), chunk};
  apply_result(s.hideout, stage);
  studio_events::StudioHeroReady hero{7, std::make_unique<LoadedHeroModel>(), model};
  apply_result(s.hideout, hero, {});
  ASSERT_TRUE(show.studio_hero_model);
  // Empties the slot that the first stage was put in. Without this, the later check that an
  // unchanged answer leaves nothing pending would find the old stage.
  show.viewport->pending_stage.reset();
  (void)kit.commands();
  s.start(kit.sender);
  EXPECT_TRUE(kit.commands().empty()) << "nothing asked while the hideout stays shown";

  // Allows the next start() to ask again but keeps the stage and model in place, so the requests
  // can name the files they came from.
  recheck_hideout_scene(s.hideout);
  s.start(kit.sender);
  std::vector<std::optional<fs::path>> shown_chunks, shown_models;
  for (auto& c : kit.commands()) {
    if (auto* m = c.get_if<commands::ExtractShowcaseMap>()) shown_chunks.push_back(m->shown_chunk);
    if (auto* h = c.get_if<commands::ExtractStudioHero>()) shown_models.push_back(h->shown_model);
  }
  EXPECT_EQ(shown_chunks, (std::vector<std::optional<fs::path>>{chunk}));
  EXPECT_EQ(shown_models, (std::vector<std::optional<fs::path>>{model}));

  // A null scene with the same path means that what is shown is still current. The answer must end
  // the loading state without replacing or dropping anything.
  studio_events::ShowcaseSceneReady same_stage{nullptr, chunk};
  apply_result(s.hideout, same_stage);
  studio_events::StudioHeroReady same_hero{7, nullptr, model};
  apply_result(s.hideout, same_hero, {});
  EXPECT_FALSE(show.viewport->pending_stage) << "the stage shown is not loaded again";
  EXPECT_TRUE(show.showcase_stage_loaded);
  EXPECT_FALSE(show.showcase_stage_loading);
  EXPECT_TRUE(show.studio_hero_model);
  EXPECT_FALSE(show.studio_hero_loading);

  // After a game update the answers carry the new build's.
  recheck_hideout_scene(s.hideout);
  s.start(kit.sender);
  (void)kit.commands();
  const fs::path updated = "/data/studio/maps/chunks_v5/key_6002/chunk_high.glb";
  // This answer brings a scene, so it becomes pending and the remembered path moves to the new
  // file. A later recheck would otherwise name the old one.
  studio_events::ShowcaseSceneReady new_stage{std::make_unique<StageChunk>(), updated};
  apply_result(s.hideout, new_stage);
  EXPECT_TRUE(show.viewport->pending_stage);
  EXPECT_EQ(show.stage_chunk, updated);

  // Unlike a recheck, a restart drops the link to the shown file, so the request carries no path
  // and cannot be answered with "unchanged".
  restart_hideout_scene(s.hideout);
  s.start(kit.sender);
  auto maps = kit.commands_of<commands::ExtractShowcaseMap>();
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_FALSE(maps[0].shown_chunk) << "a rebuild may make it again in place";
}

// A stage that met a full disk is asked again once the folder it named has the room it needed.
TEST(SceneStart, AStageThatMetAFullDiskIsAskedAgainWhenRoomReturns) {
  using namespace std::chrono_literals;
  test::PortsKit kit;
  Scene s;
  s.start(kit.sender);
  // The failure records the folder and the 4096 bytes that the write needed; the retry compares
  // the free room with that figure.
  studio_events::ShowcaseSceneFailed full{cache_write_failure(true, "/d/studio/maps/chunks_v5/s", 4096, "x")};
  apply_result(s.hideout, full);
  (void)kit.commands();
  uint64_t room = 100;
  // Captures room by reference, so assigning a new value below changes what the next look at the
  // disk finds.
  const FreeRoom free_room = [&](const std::string&) -> std::optional<uint64_t> { return room; };
  // Times are made by hand and passed in, so the test steps through the checks without sleeping.
  const auto t0 = std::chrono::steady_clock::time_point{} + 50s;
  EXPECT_FALSE(retry_stage_when_room_returns(s.hideout, t0, free_room).returned);
  EXPECT_FALSE(retry_stage_when_room_returns(s.hideout, t0 + 5s, free_room).returned) << "100 of 4096 bytes";
  ASSERT_TRUE(s.hideout.showcase.showcase_load_error);
  // Exactly the needed amount is enough; the room does not have to exceed it.
  room = 4096;
  // When room returns, the stored error is cleared and no further check is scheduled. That makes
  // the next start() send the stage request again.
  const RoomLook look = retry_stage_when_room_returns(s.hideout, t0 + 10s, free_room);
  EXPECT_TRUE(look.returned);
  EXPECT_FALSE(look.next);
  EXPECT_FALSE(s.hideout.showcase.showcase_load_error) << "no card while it is made again";
  s.start(kit.sender);
  EXPECT_EQ(kit.commands_of<commands::ExtractShowcaseMap>().size(), 1u);
  EXPECT_FALSE(retry_stage_when_room_returns(s.hideout, t0 + 20s, free_room).next) << "nothing waits for room";
}

// A hero whose export met a full disk is asked for again once its folder has the room; the stage
// keeps its own watch.
TEST(SceneStart, AHeroThatMetAFullDiskIsAskedAgainWhenRoomReturns) {
  using namespace std::chrono_literals;
  test::PortsKit kit;
  Scene s;
  s.start(kit.sender);
  // The stage is answered first, so the full disk concerns only the hero and the stage has no
  // reason to be asked for again.
  studio_events::ShowcaseSceneReady stage{std::make_unique<StageChunk>()};
  apply_result(s.hideout, stage);
  studio_events::StudioHeroFailed full{7, cache_write_failure(true, "/d/studio/heroes/hero_7", 4096, "x")};
  apply_result(s.hideout, full);
  (void)kit.commands();
  uint64_t room = 100;
  // The check inside the callback makes sure that the hero's folder is measured, since free room
  // belongs to the disk a folder is on.
  const FreeRoom free_room = [&](const std::string& folder) -> std::optional<uint64_t> {
    EXPECT_EQ(folder, "/d/studio/heroes/hero_7");
    return room;
  };
  const auto t0 = std::chrono::steady_clock::time_point{} + 50s;
  // The first call does not retry; it says when to look again, one check interval after t0.
  EXPECT_EQ(retry_stage_when_room_returns(s.hideout, t0, free_room).next, t0 + kRoomCheckEvery);
  EXPECT_FALSE(retry_stage_when_room_returns(s.hideout, t0 + 5s, free_room).returned) << "100 of 4096 bytes";
  room = 4096;
  // One function serves stage and hero: here the hero's error is cleared, and the start() below
  // asks for hero 7 alone.
  EXPECT_TRUE(retry_stage_when_room_returns(s.hideout, t0 + 10s, free_room).returned);
  EXPECT_FALSE(s.hideout.showcase.studio_hero_error);
  s.start(kit.sender);
  const auto heroes = kit.commands_of<commands::ExtractStudioHero>();
  ASSERT_EQ(heroes.size(), 1u);
  EXPECT_EQ(heroes[0].hero.id, 7u);
  EXPECT_TRUE(kit.commands_of<commands::ExtractShowcaseMap>().empty()) << "the stage stands";
}

// The profile is waited for a few seconds: then the default hero is shown, and the favourite
// still replaces it when it comes (showcase_hero).
TEST(SceneStart, TheFavouriteIsAwaitedAFewSecondsOnly) {
  HistoryState h;
  HideoutState hideout;
  const auto t = std::chrono::steady_clock::time_point{} + std::chrono::hours(5);
  EXPECT_EQ(step_favorite_wait(h, hideout, t), (FavoriteWaitStep{false, kFavoriteHeroWait}));
  // One second less is left, so the first call must have stored its start time in the state passed
  // in.
  EXPECT_EQ(step_favorite_wait(h, hideout, t + std::chrono::seconds(1)),
            (FavoriteWaitStep{false, kFavoriteHeroWait - std::chrono::seconds(1)}));
  EXPECT_FALSE(h.favorite_known);
  // Taken before the wait ends, so that the change made by the final step can be seen.
  const uint64_t revision = hideout.history_revision;
  // The end is inclusive: at exactly kFavoriteHeroWait the wait is over. It sets favorite_known
  // although no favourite came, which is what releases the default hero.
  EXPECT_EQ(step_favorite_wait(h, hideout, t + kFavoriteHeroWait), (FavoriteWaitStep{true, std::nullopt}));
  EXPECT_TRUE(h.favorite_known);
  EXPECT_NE(hideout.history_revision, revision) << "the hero card is built again with the default hero";
  // Once the favourite is known there is nothing to time, so the step reports neither an end nor a
  // next moment, however late it is called.
  EXPECT_EQ(step_favorite_wait(h, hideout, t + std::chrono::hours(1)), FavoriteWaitStep{});
  // Another account's wait starts over.
  h.favorite_known = false;
  // Two hours after the first start the full wait is granted again. A start time left over from
  // the first wait would have ended this one at once.
  EXPECT_EQ(step_favorite_wait(h, hideout, t + std::chrono::hours(2)), (FavoriteWaitStep{false, kFavoriteHeroWait}));

  std::map<uint32_t, HeroAsset> heroes;
  // Zed has the lower id and Abrams the earlier name, so the default of 2 below comes from the
  // name.
  heroes[1] = HeroAsset{.id = 1, .name = "Zed", .player_selectable = true};
  heroes[2] = HeroAsset{.id = 2, .name = "Abrams", .player_selectable = true};
  EXPECT_EQ(showcase_hero(std::nullopt, std::nullopt, false, heroes, true), (ShowcaseHero{std::nullopt, true}));
  EXPECT_EQ(showcase_hero(std::nullopt, std::nullopt, true, heroes, true), ShowcaseHero{2}) << "the default";
  // favorite_known stays true after the wait ran out, and a favourite that arrives later must
  // still win over the default.
  EXPECT_EQ(showcase_hero(std::nullopt, 1, true, heroes, true), ShowcaseHero{1}) << "the favourite when it comes";
}

}  // namespace
}  // namespace vv
