// The window's map rows: the baked atlas, its failure and one tile's meshes reach the view state
// and the renderer's inbox; tile requests follow the scene and the renderer's evictions; the bake
// asks for the open replay's map.
#include <gtest/gtest.h>

#include <memory>

#include "src/ui/replays/map_results.h"
#include "src/ui/replays/model_results.h"
#include "src/ui/replays/model/asset_status.h"
#include "tests/ui_replays/view_fixtures.h"
#include "tests/ui_replays/replays_rig.h"

namespace vv::ui_replays_map_results_test {
namespace {

namespace fs = std::filesystem;

MapAtlas atlas_of(const char* dir, float tag) {
  MapAtlas a;
  a.dir = dir;
  a.min_x = -380, a.max_x = 380, a.min_z = -360, a.max_z = 360;
  a.grid_x = a.grid_y = 12;
  for (uint8_t z = 0; z < 12; ++z)
    for (uint8_t x = 0; x < 12; ++x) a.cells.push_back({x, z});
  a.textures = {std::make_shared<const platform::RgbaImage>(platform::RgbaImage{1, 1, {1, 2, 3, 4}})};
  a.overview.resize(1);
  a.overview[0].base_color = {tag, 0, 0, 1};
  a.ropes.resize(2);
  a.sky = platform::RgbaImage{1, 1, {9, 9, 9, 9}};
  return a;
}

struct MapRig : test::ReplaysRig {
  // The open replay's map, asked for.
  MapRig() {
    replays.view = test::view_of(test::six_player_match(10).build());
    replays.requested_map_name = "dl_midtown";
  }
  asset_events::MapBaked baked(const char* dir, float tag, std::string map = "dl_midtown") {
    return asset_events::MapBaked{std::make_unique<MapAtlas>(atlas_of(dir, tag)), false, std::move(map)};
  }
  static asset_events::MapBakeFailed failed(AssetFailure failure) { return {std::move(failure), "dl_midtown"}; }
  // The open replay's map asked of `sources`' install and drawn from `dir`.
  void draw_map_of(const ReplayAssetSources& sources, const char* dir) {
    replays.requested_map_name.reset();
    request_map_bake(replays, sources, sender);
    auto drawn = baked(dir, 1);
    drawn.deadlock_dir = sources.game_dir;
    apply_result(replays, sender, drawn);
  }
  std::vector<replay_jobs::LoadMapTiles> tile_requests() {
    std::vector<replay_jobs::LoadMapTiles> out;
    for (auto& c : commands_of<commands::ReplayAssetJob>())
      if (auto* t = std::get_if<replay_jobs::LoadMapTiles>(&c.job)) out.push_back(*t);
    return out;
  }
  ViewportRendererState& renderer() { return *replays.view.viewport_renderer; }
};

TEST(MapResults, BakedMapReachesTheViewAndTheRenderer) {
  MapRig f;
  f.replays.map_baking = true;
  f.replays.view.map_bake_failure = AssetFailure{AssetFailureCause::ToolFailed, "old"};
  f.replays.view.requested_tiles = {{1, 1}};
  f.replays.view.loaded_tiles = {{1, 1}};
  f.renderer().evicted_tiles = {{2, 2}};
  auto event = f.baked("/atlas/a", 0.25f);
  const auto texture = event.atlas->textures[0];
  apply_result(f.replays, f.sender, event);
  EXPECT_TRUE(f.replays.map_ready);
  EXPECT_FALSE(f.replays.map_baking);
  EXPECT_FALSE(f.replays.view.map_bake_failure);
  ASSERT_TRUE(f.replays.view.map_atlas);
  EXPECT_EQ(f.replays.view.map_atlas->dir, "/atlas/a");
  ASSERT_TRUE(f.renderer().pending_map);
  const MapUpload& up = *f.renderer().pending_map;
  EXPECT_EQ(up.textures.at(0), texture) << "shared, not copied";
  EXPECT_EQ(up.overview.at(0).base_color[0], 0.25f);
  EXPECT_EQ(up.ropes.size(), 2u);
  EXPECT_TRUE(up.sky);
  EXPECT_EQ(up.grid, (MapGrid{{-380, 380, -360, 360}, {12, 12}}));
  EXPECT_TRUE(f.renderer().evicted_tiles.empty());
  // The scene's tiles are asked for at once, each once, from the new atlas's folder.
  const auto first = f.tile_requests();
  ASSERT_FALSE(first.empty());
  for (const auto& t : first) EXPECT_EQ(t.atlas_dir, "/atlas/a");
  EXPECT_FALSE(f.replays.view.requested_tiles.contains({1, 1}));
  EXPECT_EQ(f.replays.view.requested_tiles.size(), first.size());
  EXPECT_TRUE(f.replays.view.loaded_tiles.empty());
  request_map_tiles(f.replays, f.sender);
  EXPECT_TRUE(f.tile_requests().empty()) << "nothing new";

  // A second map replaces the first and every tile is asked for again.
  f.replays.view.loaded_tiles = {{0, 0}};
  auto second = f.baked("/atlas/b", 0.5f);
  apply_result(f.replays, f.sender, second);
  EXPECT_EQ(f.renderer().pending_map->overview.at(0).base_color[0], 0.5f);
  EXPECT_EQ(f.replays.view.map_atlas->dir, "/atlas/b");
  EXPECT_TRUE(f.replays.view.loaded_tiles.empty());
  EXPECT_EQ(f.tile_requests().size(), first.size());
}

TEST(MapResults, BakeFailureKeepsTheLoadedMap) {
  MapRig f;
  auto event = f.baked("/atlas/a", 1);
  apply_result(f.replays, f.sender, event);
  f.replays.map_baking = true;
  auto failed = MapRig::failed({AssetFailureCause::ToolNotInstalled, "No Source2Viewer-CLI is set or installed"});
  apply_result(f.replays, failed);
  EXPECT_FALSE(f.replays.map_baking);
  EXPECT_EQ(f.replays.view.map_bake_failure,
            (AssetFailure{AssetFailureCause::ToolNotInstalled, "No Source2Viewer-CLI is set or installed"}));
  EXPECT_TRUE(f.replays.map_ready);
  EXPECT_TRUE(f.replays.view.map_atlas);
}

TEST(MapResults, TileMeshesQueueEveryTime) {
  MapRig f;
  auto drawn = f.baked("/atlas/a", 1);
  apply_result(f.replays, f.sender, drawn);
  f.renderer().pending_map.reset();
  // A cell of an atlas no longer drawn (another build's) is dropped.
  asset_events::MapTiles old{"/atlas/old", 6, 5, std::vector<MapMesh>(3)};
  apply_result(f.replays, {}, f.sender, old);
  EXPECT_TRUE(f.replays.view.loaded_tiles.empty());
  EXPECT_TRUE(f.renderer().pending_tiles.empty());
  for (int i = 0; i < 2; ++i) {
    asset_events::MapTiles tile{"/atlas/a", 6, 5, std::vector<MapMesh>(3)};
    apply_result(f.replays, {}, f.sender, tile);
  }
  EXPECT_EQ(f.replays.view.loaded_tiles, (std::set<TileCell>{{6, 5}}));
  ASSERT_EQ(f.renderer().pending_tiles.size(), 2u) << "a tile that arrives twice is queued twice";
  EXPECT_EQ(f.renderer().pending_tiles[1].cell, (TileCell{6, 5}));
  EXPECT_EQ(f.renderer().pending_tiles[1].meshes.size(), 3u);
  // A poisoned renderer drops its part; the bookkeeping still changes.
  f.renderer().poisoned = true;
  asset_events::MapTiles late{"/atlas/a", 1, 2, {}};
  apply_result(f.replays, {}, f.sender, late);
  EXPECT_TRUE(f.replays.view.loaded_tiles.contains({1, 2}));
  EXPECT_EQ(f.renderer().pending_tiles.size(), 2u);
  auto map = f.baked("/atlas/a", 1);
  apply_result(f.replays, f.sender, map);
  EXPECT_FALSE(f.renderer().pending_map);
  EXPECT_TRUE(f.replays.map_ready);
}

TEST(MapResults, EvictedTilesAreAskedForAgainWhileTheSceneNeedsThem) {
  MapRig f;
  auto event = f.baked("/atlas/a", 1);
  apply_result(f.replays, f.sender, event);
  const auto first = f.tile_requests();
  ASSERT_GE(first.size(), 2u);
  const TileCell needed{first[0].x, first[0].y};
  const TileCell gone{11, 11};  // far from the scene
  f.replays.view.requested_tiles.insert(gone);
  f.replays.view.loaded_tiles = {needed, gone};
  f.renderer().evicted_tiles = {needed, gone};
  request_map_tiles(f.replays, f.sender);
  const auto again = f.tile_requests();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ((TileCell{again[0].x, again[0].y}), needed);
  EXPECT_FALSE(f.replays.view.requested_tiles.contains(gone));
  EXPECT_TRUE(f.replays.view.loaded_tiles.empty());
  EXPECT_TRUE(f.renderer().evicted_tiles.empty());

  // Without a replay the evictions are still taken back, but nothing is sent.
  f.replays.view.timeline.reset();
  f.renderer().evicted_tiles = {needed};
  request_map_tiles(f.replays, f.sender);
  EXPECT_TRUE(f.tile_requests().empty());
  EXPECT_FALSE(f.replays.view.requested_tiles.contains(needed));
}

TEST(MapResults, BakeAsksForTheOpenReplaysMap) {
  struct Case {
    std::optional<std::string> map;  // none: no replay open
    std::optional<std::string> sent;
  };
  // Without a replay no map is baked: the replay tells which map it was played on.
  const Case cases[] = {{std::nullopt, std::nullopt},
                        {"dl_hideout", "dl_hideout"},
                        {"new_player_basics", "new_player_basics"},
                        {"", "dl_midtown"},
                        {"../maps/x y", "___maps_x_y"}};
  for (const Case& c : cases) {
    test::ReplaysRig f;
    if (c.map) f.replays.view = test::view_of(test::six_player_match(2).map(*c.map).build());
    request_map_bake(f.replays, {}, f.sender);
    auto sent = f.commands_of<commands::ReplayAssetJob>();
    ASSERT_EQ(sent.size(), c.sent ? 1u : 0u);
    if (c.sent) {
      EXPECT_EQ(std::get<replay_jobs::BakeMap>(sent[0].job).map, *c.sent);
    }
  }
}

// A replay opened after one on another map: the world drawn goes at once (no replay stands in
// another map's world), and what the earlier bake still answers is not drawn, nor its failure.
TEST(MapResults, AReplayOnAnotherMapDrawsNoneOfTheOldMap) {
  MapRig f;
  auto midtown = f.baked("/atlas/dl_midtown", 1);
  apply_result(f.replays, f.sender, midtown);
  ASSERT_TRUE(f.replays.view.map_atlas);
  f.renderer().pending_map.reset();
  (void)f.commands_of<commands::ReplayAssetJob>();

  f.replays.view = test::view_of(test::six_player_match(2).map("new_player_basics").build());
  f.replays.view.map_atlas = atlas_of("/atlas/dl_midtown", 1);  // still held from the last replay
  request_map_bake(f.replays, {}, f.sender);
  auto sent = f.commands_of<commands::ReplayAssetJob>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<replay_jobs::BakeMap>(sent[0].job).map, "new_player_basics");
  EXPECT_FALSE(f.replays.view.map_atlas);
  EXPECT_FALSE(f.replays.map_ready);
  ASSERT_TRUE(f.renderer().pending_map);
  EXPECT_TRUE(f.renderer().pending_map->overview.empty()) << "the renderer lets the old world go";
  f.renderer().pending_map.reset();

  auto late = f.baked("/atlas/dl_midtown", 1);
  apply_result(f.replays, f.sender, late);
  auto late_failure = MapRig::failed({AssetFailureCause::ToolFailed, "old"});
  apply_result(f.replays, late_failure);
  EXPECT_FALSE(f.replays.view.map_atlas);
  EXPECT_FALSE(f.renderer().pending_map);
  EXPECT_FALSE(f.replays.view.map_bake_failure);
  EXPECT_TRUE(f.replays.map_baking) << "the replay's own bake is still awaited";

  asset_events::MapBakeFailed missing{{AssetFailureCause::MapMissing, "Deadlock map VPK not found: /g", std::nullopt,
                                       "new_player_basics"},
                                      "new_player_basics"};
  apply_result(f.replays, missing);
  ASSERT_TRUE(f.replays.view.map_bake_failure);
  EXPECT_EQ(asset_failure_notice("3D map", *f.replays.view.map_bake_failure).reason,
            "The game's files do not have the map new_player_basics.");
  EXPECT_FALSE(f.replays.map_baking);
}

// The game updated while a replay was open: the next replay on the map asks for it with what is
// drawn. While the map is of the build now the answer has no atlas and nothing is loaded again;
// after an update what is drawn stays, as a bake under way, until the new build's map comes.
TEST(MapResults, TheNextReplayAsksForTheMapDrawnSoThatAGameUpdateIsFollowed) {
  MapRig f;
  const ReplayAssetSources game{fs::path("/games/A"), fs::path("/tools/s2v")};
  f.draw_map_of(game, "/atlas/dl_midtown_v9_6001");
  const auto tiles = f.tile_requests();
  ASSERT_FALSE(tiles.empty());
  f.renderer().pending_map.reset();

  for (bool updated : {false, true}) {
    SCOPED_TRACE(updated ? "after a game update" : "the same build");
    request_map_bake(f.replays, game, f.sender);  // the next replay on the map opens
    auto sent = f.commands_of<commands::ReplayAssetJob>();
    ASSERT_EQ(sent.size(), 1u);
    const auto& bake = std::get<replay_jobs::BakeMap>(sent[0].job);
    EXPECT_EQ(bake.drawn_atlas, fs::path("/atlas/dl_midtown_v9_6001"));
    EXPECT_FALSE(f.replays.map_baking) << "no bake card for a look";

    asset_events::MapBaked kept{nullptr, updated, "dl_midtown", game.game_dir};
    apply_result(f.replays, f.sender, kept);
    ASSERT_TRUE(f.replays.view.map_atlas);
    EXPECT_EQ(f.replays.view.map_atlas->dir, "/atlas/dl_midtown_v9_6001");
    EXPECT_FALSE(f.renderer().pending_map) << "nothing is handed to the renderer again";
    EXPECT_TRUE(f.tile_requests().empty()) << "no tile is asked for again";
    EXPECT_TRUE(f.replays.map_ready);
    EXPECT_EQ(f.replays.map_baking, updated) << "an update's bake is under way";
  }
  auto fresh = f.baked("/atlas/dl_midtown_v9_6002", 2);
  fresh.deadlock_dir = game.game_dir;
  apply_result(f.replays, f.sender, fresh);
  EXPECT_EQ(f.replays.view.map_atlas->dir, "/atlas/dl_midtown_v9_6002");
  EXPECT_FALSE(f.replays.map_baking);
  EXPECT_TRUE(f.renderer().pending_map);
}

// The game folder moved to another install: its map is asked for and the models asked again,
// what is drawn stays until the new answers come, and the old install's answers are not drawn.
TEST(MapResults, AnotherInstallIsFollowedAndTheOldOnesAnswersAreDropped) {
  MapRig f;
  const ReplayAssetSources a{fs::path("/games/A"), fs::path("/tools/s2v")};
  const ReplayAssetSources b{fs::path("/games/B"), fs::path("/tools/s2v")};
  f.draw_map_of(a, "/atlas/a");
  f.replays.view.requested_hero_models = {10};
  f.replays.view.models_requested = true;
  (void)f.commands_of<commands::ReplayAssetJob>();

  follow_game_folder(f.replays, a, f.sender);
  EXPECT_TRUE(f.commands_of<commands::ReplayAssetJob>().empty()) << "the same install: nothing to follow";
  follow_game_folder(f.replays, b, f.sender);
  auto sent = f.commands_of<commands::ReplayAssetJob>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<replay_jobs::BakeMap>(sent[0].job).deadlock_dir, b.game_dir);
  EXPECT_FALSE(f.replays.view.models_requested) << "the models are asked of B next";
  EXPECT_TRUE(f.replays.view.requested_hero_models.empty());
  ASSERT_TRUE(f.replays.view.map_atlas);
  EXPECT_EQ(f.replays.view.map_atlas->dir, "/atlas/a") << "A's map is drawn until B's comes";

  // A's bake, still under way at the switch, answers: none of it is drawn or shown.
  asset_events::MapBakeProgress step{"dl_midtown", 2, 5, "Exporting", a.game_dir};
  apply_result(f.replays, step, {});
  EXPECT_FALSE(f.replays.view.map_bake_status);
  auto late = f.baked("/atlas/a_new", 2);
  late.deadlock_dir = a.game_dir;
  apply_result(f.replays, f.sender, late);
  asset_events::MapBakeFailed late_failure{{AssetFailureCause::ToolFailed, "old"}, "dl_midtown", a.game_dir};
  apply_result(f.replays, late_failure);
  EXPECT_EQ(f.replays.view.map_atlas->dir, "/atlas/a");
  EXPECT_FALSE(f.replays.view.map_bake_failure);
  EXPECT_TRUE(f.replays.map_baking);

  auto own = f.baked("/atlas/b", 3);
  own.deadlock_dir = b.game_dir;
  apply_result(f.replays, f.sender, own);
  EXPECT_EQ(f.replays.view.map_atlas->dir, "/atlas/b");
  EXPECT_FALSE(f.replays.map_baking);
}

// A tile that does not load is settled at once (the scene does not wait for it) and the atlas is
// checked and baked again once; the new atlas clears the failures.
TEST(MapResults, ADamagedTileSettlesAndTheAtlasIsCheckedOnce) {
  MapRig f;
  f.replays.requested_map_name = "dl_midtown";
  auto drawn = f.baked("/atlas/a", 1);
  apply_result(f.replays, f.sender, drawn);
  (void)f.commands_of<commands::ReplayAssetJob>();
  for (uint8_t x : {3, 4}) {
    asset_events::MapTiles cut{"/atlas/a", x, 5, {}, true};
    apply_result(f.replays, {}, f.sender, cut);
  }
  EXPECT_EQ(f.replays.view.failed_tiles, (std::set<TileCell>{{3, 5}, {4, 5}}));
  EXPECT_TRUE(f.replays.view.loaded_tiles.empty());
  EXPECT_TRUE(f.renderer().pending_tiles.empty()) << "nothing of it is drawn";
  auto sent = f.commands_of<commands::ReplayAssetJob>();
  ASSERT_EQ(sent.size(), 1u) << "one check per atlas";
  const auto& bake = std::get<replay_jobs::BakeMap>(sent[0].job);
  EXPECT_EQ(bake.map, "dl_midtown");
  EXPECT_TRUE(bake.check_tiles);
  EXPECT_TRUE(f.replays.map_ready) << "the map stays drawn";
  EXPECT_TRUE(f.replays.map_baking);

  auto rebuilt = f.baked("/atlas/a", 2);
  apply_result(f.replays, f.sender, rebuilt);
  EXPECT_TRUE(f.replays.view.failed_tiles.empty());
  EXPECT_FALSE(f.replays.view.tiles_recheck_requested);
  EXPECT_FALSE(f.replays.map_baking);
}

// "Try again" bakes a failed map again even while an older one is drawn; with nothing failed it
// asks only for a map that is neither drawn nor under way.
TEST(MapResults, RetryBakesAFailedMapWhateverIsDrawn) {
  MapRig f;
  f.replays.requested_map_name = "dl_midtown";
  auto drawn = f.baked("/atlas/old", 1);
  apply_result(f.replays, f.sender, drawn);
  (void)f.commands_of<commands::ReplayAssetJob>();
  retry_map_bake(f.replays, {}, f.sender);
  EXPECT_TRUE(f.commands_of<commands::ReplayAssetJob>().empty()) << "drawn and nothing failed";

  auto failed = MapRig::failed({AssetFailureCause::ToolFailed, "broken"});
  apply_result(f.replays, failed);
  f.replays.view.bake_card_hidden = true;
  retry_map_bake(f.replays, {}, f.sender);
  auto sent = f.commands_of<commands::ReplayAssetJob>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<replay_jobs::BakeMap>(sent[0].job).map, "dl_midtown");
  EXPECT_TRUE(f.replays.map_baking);
  EXPECT_TRUE(f.replays.map_ready) << "the older map stays drawn";
  EXPECT_FALSE(f.replays.view.map_bake_failure);
  EXPECT_FALSE(f.replays.view.bake_card_hidden) << "a new bake shows its card again";
}

// A failed map's card hidden with Hide stays hidden when the replay's tab is shown again: the
// tab asks nothing of a failed bake (nor runs the tool again); the next replay opened does.
TEST(MapResults, AHiddenFailureStaysHiddenAcrossTabs) {
  MapRig f;
  auto failed = MapRig::failed({AssetFailureCause::ToolFailed, "broken"});
  apply_result(f.replays, failed);
  for (const ViewportAssetCard& c : viewport_asset_cards(f.replays.view, {})) hide_asset_card(f.replays.view, c);
  request_map_bake(f.replays, {}, f.sender, false);  // back on the replay's tab
  EXPECT_TRUE(f.commands_of<commands::ReplayAssetJob>().empty());
  EXPECT_TRUE(f.replays.view.map_card_hidden);
  EXPECT_TRUE(viewport_asset_cards(f.replays.view, {}).empty());
  request_map_bake(f.replays, {}, f.sender);  // a replay opened
  EXPECT_EQ(f.commands_of<commands::ReplayAssetJob>().size(), 1u);
}

// With the map and the hero models failing, each card hides on its own, and "3D Map" brings
// back every failure: the models' card at once, the map's with its next answer.
TEST(MapResults, HidingAndShowingTheCardsBringsBackEveryFailure) {
  MapRig f;
  const auto now = std::chrono::steady_clock::time_point{};
  const auto titles = [&] {
    f.replays.view.map_loading = f.replays.map_baking;  // as the frame copies it
    std::vector<std::string> out;
    for (const ViewportAssetCard& c : viewport_asset_cards(f.replays.view, now))
      out.push_back(c.baking ? c.title : c.notice->title);
    return out;
  };
  f.replays.requested_map_name = "dl_midtown";
  auto map_failed = MapRig::failed({AssetFailureCause::ToolNotInstalled, "No Source2Viewer-CLI is set"});
  apply_result(f.replays, map_failed);
  asset_events::HeroModelFailed hero_failed{7, {AssetFailureCause::ToolNotInstalled, "No Source2Viewer-CLI is set"}};
  apply_result(f.replays, hero_failed);
  EXPECT_EQ(titles(), (std::vector<std::string>{"3D map unavailable", "Hero 7's 3D model unavailable"}));
  for (const ViewportAssetCard& c : viewport_asset_cards(f.replays.view, now)) hide_asset_card(f.replays.view, c);
  EXPECT_TRUE(titles().empty());

  retry_map_bake(f.replays, {}, f.sender);  // "3D Map"
  EXPECT_EQ(titles(), (std::vector<std::string>{"Building the 3D map", "Hero 7's 3D model unavailable"}));
  auto again = MapRig::failed({AssetFailureCause::ToolNotInstalled, "No Source2Viewer-CLI is set"});
  apply_result(f.replays, again);
  EXPECT_EQ(titles(), (std::vector<std::string>{"3D map unavailable", "Hero 7's 3D model unavailable"}));
}

// A bake that met a full disk is asked again by itself once the folder it named has the room it
// needed; the room is looked at every few seconds, and only for a full disk.
TEST(MapResults, AFullDiskIsBakedAgainWhenRoomReturns) {
  MapRig f;
  using namespace std::chrono_literals;
  const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
  std::vector<std::string> asked;
  uint64_t room = 1000;
  const FreeRoom free_room = [&](const std::string& folder) -> std::optional<uint64_t> {
    asked.push_back(folder);
    return room;
  };
  auto other = MapRig::failed({AssetFailureCause::ToolFailed, "broken"});
  apply_result(f.replays, other);
  EXPECT_EQ(retry_map_when_room_returns(f.replays, {}, f.sender, t0, free_room), std::nullopt);

  auto full = MapRig::failed(cache_write_failure(true, "/d/maps/dl_midtown_v9", 5000, "No space left"));
  apply_result(f.replays, full);
  EXPECT_EQ(retry_map_when_room_returns(f.replays, {}, f.sender, t0, free_room), t0 + kRoomCheckEvery);
  EXPECT_EQ(retry_map_when_room_returns(f.replays, {}, f.sender, t0 + 3s, free_room), t0 + kRoomCheckEvery);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(retry_map_when_room_returns(f.replays, {}, f.sender, t0 + 5s, free_room), t0 + 10s);
  EXPECT_EQ(asked, std::vector<std::string>{"/d/maps/dl_midtown_v9"});
  EXPECT_TRUE(f.commands_of<commands::ReplayAssetJob>().empty()) << "1000 bytes free of the 5000 needed";

  room = 5000;
  EXPECT_EQ(retry_map_when_room_returns(f.replays, {}, f.sender, t0 + 10s, free_room), std::nullopt);
  auto sent = f.commands_of<commands::ReplayAssetJob>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<replay_jobs::BakeMap>(sent[0].job).map, "dl_midtown");
  EXPECT_TRUE(f.replays.map_baking);
  EXPECT_FALSE(f.replays.view.map_bake_failure);
  EXPECT_EQ(retry_map_when_room_returns(f.replays, {}, f.sender, t0 + 20s, free_room), std::nullopt);
  EXPECT_EQ(asked.size(), 2u);

  // Full again with the room it asked for there: not run again until that much more is free.
  f.replays.map_baking = false;
  apply_result(f.replays, full);
  const auto bakes = [&] { return f.commands_of<commands::ReplayAssetJob>().size(); };  // sent since the last call
  EXPECT_EQ(retry_map_when_room_returns(f.replays, {}, f.sender, t0 + 30s, free_room), t0 + 35s);
  EXPECT_EQ(retry_map_when_room_returns(f.replays, {}, f.sender, t0 + 35s, free_room), t0 + 40s);
  room = 9999;
  EXPECT_EQ(retry_map_when_room_returns(f.replays, {}, f.sender, t0 + 40s, free_room), t0 + 45s);
  EXPECT_EQ(bakes(), 0u) << "5000 bytes were free at the last try, 5000 more are needed";
  room = 10000;
  EXPECT_EQ(retry_map_when_room_returns(f.replays, {}, f.sender, t0 + 45s, free_room), std::nullopt);
  EXPECT_EQ(bakes(), 1u);

  // A disk that really filled up since: the room it needs is enough again.
  f.replays.map_baking = false;
  apply_result(f.replays, full);
  room = 1000;
  (void)retry_map_when_room_returns(f.replays, {}, f.sender, t0 + 50s, free_room);
  (void)retry_map_when_room_returns(f.replays, {}, f.sender, t0 + 55s, free_room);
  room = 5000;
  EXPECT_EQ(retry_map_when_room_returns(f.replays, {}, f.sender, t0 + 60s, free_room), std::nullopt);
  EXPECT_EQ(bakes(), 1u);
}

// The models' card under a map card of the same cause says so instead of repeating its words,
// and keeps what differs; with the map card hidden, or another cause, it says everything.
TEST(MapResults, TwoCardsOfOneCauseSayItOnce) {
  const AssetFailure no_tool{AssetFailureCause::ToolNotInstalled, "No Source2Viewer-CLI is set or installed"};
  const AssetFailure full_at_models = cache_write_failure(true, "/d/models", 5000, "No space left on device");
  struct Case {
    const char* name;
    AssetFailure map, models;
    bool map_hidden;
    std::string reason, action, detail;  // of the models' card
  } cases[] = {
      {"one cause, one line", no_tool, no_tool, false,
       std::string(kSameCauseText) + " Hero 7 stands in the replay as a plain figure.", "", ""},
      {"one cause, the tool's own line differs", no_tool, {no_tool.cause, "other words"}, false,
       std::string(kSameCauseText) + " Hero 7 stands in the replay as a plain figure.", "", "other words"},
      {"the map card hidden", no_tool, no_tool, true,
       asset_failure_notice("3D map", no_tool).reason + " Hero 7 stands in the replay as a plain figure.",
       asset_failure_notice("3D map", no_tool).action, no_tool.detail},
      {"two causes", no_tool, full_at_models, false,
       "The disk that holds /d/models is full. Hero 7 stands in the replay as a plain figure.",
       "Free 5 KB or more there; the 3D data is made again by itself once there is room.",
       "No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapRig f;
    auto map_failed = MapRig::failed(c.map);
    apply_result(f.replays, map_failed);
    asset_events::HeroModelFailed hero_failed{7, c.models};
    apply_result(f.replays, hero_failed);
    f.replays.view.map_card_hidden = c.map_hidden;
    const auto cards = viewport_asset_cards(f.replays.view, {});
    ASSERT_EQ(cards.size(), c.map_hidden ? 1u : 2u);
    const AssetFailureNotice& models = *cards.back().notice;
    EXPECT_EQ(models.title, "Hero 7's 3D model unavailable");
    EXPECT_EQ(models.reason, c.reason);
    EXPECT_EQ(models.action, c.action);
    EXPECT_EQ(models.detail, c.detail);
    if (!c.map_hidden) {
      EXPECT_EQ(*cards.front().notice, asset_failure_notice("3D map", c.map)) << "the map's in full";
    }
  }
}

// The hero models' full disk: asked for again by themselves once the folder has the room.
TEST(MapResults, AFullDiskUnderTheModelsAsksForThemAgainWhenRoomReturns) {
  MapRig f;
  using namespace std::chrono_literals;
  const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
  uint64_t room = 0;
  const FreeRoom free_room = [&](const std::string& folder) -> std::optional<uint64_t> {
    EXPECT_EQ(folder, "/d/models/replay_heroes/hero_7");
    return room;
  };
  f.replays.view.models_requested = true;
  asset_events::HeroModelFailed failed{7, cache_write_failure(true, "/d/models/replay_heroes/hero_7", 5000, "x")};
  apply_result(f.replays, failed);
  const auto model_requests = [&] {
    size_t n = 0;
    for (auto& c : f.commands_of<commands::ReplayAssetJob>()) n += std::holds_alternative<replay_jobs::LoadModels>(c.job);
    return n;
  };
  EXPECT_EQ(retry_models_when_room_returns(f.replays, {}, {}, f.sender, t0, free_room), t0 + kRoomCheckEvery);
  EXPECT_EQ(retry_models_when_room_returns(f.replays, {}, {}, f.sender, t0 + 5s, free_room), t0 + 10s);
  EXPECT_EQ(model_requests(), 0u) << "no room yet";
  room = 5000;
  EXPECT_EQ(retry_models_when_room_returns(f.replays, {}, {}, f.sender, t0 + 10s, free_room), std::nullopt);
  EXPECT_EQ(model_requests(), 1u);
  EXPECT_FALSE(f.replays.view.hero_model_failure);
  EXPECT_EQ(retry_models_when_room_returns(f.replays, {}, {}, f.sender, t0 + 20s, free_room), std::nullopt);
}

// The first model export on a full disk only estimates its room (64 MB, the most a first export
// may take): the models are asked again as room is made, a step at a time, not once the whole
// estimate is free, so that their card goes once the 2 MB they need are there.
TEST(MapResults, AnEstimatedRoomIsTriedAgainAsRoomIsMade) {
  MapRig f;
  using namespace std::chrono_literals;
  const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
  uint64_t room = 0;
  const FreeRoom free_room = [&](const std::string&) -> std::optional<uint64_t> { return room; };
  f.replays.view.models_requested = true;
  const auto fail_again = [&] {
    AssetFailure full{AssetFailureCause::DiskFull, "No space left on device", DiskShortfall{"/d", 64u << 20, true}};
    asset_events::HeroModelFailed failed{7, std::move(full)};
    f.replays.view.hero_model_failure.reset();
    apply_result(f.replays, failed);
  };
  const auto asked_after = [&](std::chrono::seconds at) {
    (void)retry_models_when_room_returns(f.replays, {}, {}, f.sender, t0 + at, free_room);
    size_t n = 0;
    for (auto& c : f.commands_of<commands::ReplayAssetJob>()) n += std::holds_alternative<replay_jobs::LoadModels>(c.job);
    return n;
  };
  fail_again();
  (void)asked_after(0s);
  EXPECT_EQ(asked_after(5s), 0u) << "no room yet";
  room = 2u << 20;
  EXPECT_EQ(asked_after(10s), 1u) << "2 MB made: asked again";
  fail_again();  // not enough after all
  (void)asked_after(15s);
  EXPECT_EQ(asked_after(20s), 0u) << "the same room: not asked again";
  room = 3u << 20;
  EXPECT_EQ(asked_after(25s), 1u) << "one more step of room";
}

// "Rebuild 3D data": the caches cleared, then the map baked again while the old one stays drawn;
// the open replay's models are asked for again; the bake's outcome ends the rebuild.
TEST(MapResults, RebuildClearsThenBakesTheMapAgain) {
  MapRig f;
  auto first = f.baked("/atlas/a", 0.25f);
  apply_result(f.replays, f.sender, first);
  f.replays.view.requested_hero_models = {7};
  f.replays.view.settled_hero_models = {7};
  f.replays.view.hero_model_failure = AssetFailure{AssetFailureCause::ToolFailed, "old"};
  f.replays.view.requested_ability_models = {3};
  f.replays.view.models_requested = true;
  (void)f.commands_of<commands::ReplayAssetJob>();

  ASSERT_TRUE(start_asset_rebuild(f.replays, f.sender));
  EXPECT_FALSE(start_asset_rebuild(f.replays, f.sender)) << "one rebuild at a time";
  auto sent = f.commands_of<commands::ReplayAssetJob>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<replay_jobs::ClearAssetCaches>(sent[0].job).map, "dl_midtown");
  EXPECT_EQ(f.replays.view.asset_rebuild->phase, AssetRebuild::Phase::Clearing);

  asset_events::AssetCachesCleared cleared{12, 4096, std::nullopt};
  apply_result(f.replays, ReplayAssetSources{}, f.sender, cleared);
  EXPECT_EQ(f.replays.view.asset_rebuild->phase, AssetRebuild::Phase::Baking);
  EXPECT_EQ(f.replays.view.asset_rebuild->files, 12u);
  sent = f.commands_of<commands::ReplayAssetJob>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<replay_jobs::BakeMap>(sent[0].job).map, "dl_midtown");
  EXPECT_TRUE(f.replays.map_ready) << "the old map stays drawn";
  EXPECT_TRUE(f.replays.map_baking);
  EXPECT_TRUE(f.replays.view.requested_hero_models.empty());
  EXPECT_TRUE(f.replays.view.settled_hero_models.empty());
  EXPECT_FALSE(f.replays.view.hero_model_failure) << "no stale card over the rebuilt heroes";
  EXPECT_TRUE(f.replays.view.requested_ability_models.empty());
  EXPECT_FALSE(f.replays.view.models_requested);

  asset_events::MapBaked stale{std::make_unique<MapAtlas>(atlas_of("/atlas/old", 0.1f)), true, "dl_midtown"};
  apply_result(f.replays, f.sender, stale);
  EXPECT_EQ(f.replays.view.asset_rebuild->phase, AssetRebuild::Phase::Baking);
  auto made = f.baked("/atlas/b", 0.5f);
  apply_result(f.replays, f.sender, made);
  EXPECT_EQ(f.replays.view.asset_rebuild->phase, AssetRebuild::Phase::Done);

  ASSERT_TRUE(start_asset_rebuild(f.replays, f.sender)) << "once done, again";
  asset_events::AssetCachesCleared again{0, 0, "Failed removing /x: Permission denied"};
  apply_result(f.replays, ReplayAssetSources{}, f.sender, again);
  const AssetFailure no_tool{AssetFailureCause::ToolNotInstalled, "No Source2Viewer-CLI"};
  auto failed = MapRig::failed(no_tool);
  apply_result(f.replays, failed);
  ASSERT_EQ(f.replays.view.asset_rebuild->phase, AssetRebuild::Phase::Failed);
  EXPECT_EQ(f.replays.view.asset_rebuild->bake_failure, no_tool);
  EXPECT_EQ(f.replays.view.asset_rebuild->clear_error, "Failed removing /x: Permission denied");

  // With no replay open there is no map to bake: the rebuild ends with the caches gone.
  test::ReplaysRig none;
  ASSERT_TRUE(start_asset_rebuild(none.replays, none.sender));
  asset_events::AssetCachesCleared gone{3, 4096, std::nullopt};
  apply_result(none.replays, ReplayAssetSources{}, none.sender, gone);
  EXPECT_EQ(none.replays.view.asset_rebuild->phase, AssetRebuild::Phase::Done);
  for (const auto& c : none.commands_of<commands::ReplayAssetJob>())
    EXPECT_FALSE(std::holds_alternative<replay_jobs::BakeMap>(c.job));
}

}  // namespace
}  // namespace vv::ui_replays_map_results_test
