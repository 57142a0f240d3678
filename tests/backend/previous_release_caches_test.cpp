// The 3D data of a data folder that the release before each game build had its own folders left,
// written as that release wrote it: the replay models, their sources and the rigs in
// replays/models, the studio heroes in studio/heroes, the world export in
// studio/maps/{map}/world_gltf and the stage in chunks_v5/{key}, each stamped with the game build.
// Its caches made from a source carry the stamp it read back from freed memory: the first 16
// bytes of the build are the allocator's pointers. And what goes when an install is removed.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <future>
#include <string>
#include <vector>

#include "src/backend/asset_caches_job.h"
#include "src/backend/model_tasks.h"
#include "src/backend/studio.h"
#include "src/core/crc32.h"
#include "src/replays/map_tiles/world_export.h"
#include "src/replays/models_cache/model_cache_file.h"
#include "src/replays/models_cache/placeholders.h"
#include "src/replays/vpk_assets/game_build.h"
#include "tests/support/fake_s2v.h"
#include "tests/support/files.h"
#include "tests/support/game_build_kit.h"
#include "tests/support/gltf_builder/gltf_builder.h"
#include "tests/support/gltf_builder/hero_fixture.h"
#include "tests/support/model_export_kit.h"

namespace vv::previous_release_caches_test {
namespace {

namespace fs = std::filesystem;
using testkit::read_file;
using testkit::TempDir;
using testkit::write_file;

constexpr std::string_view kTrooperEntry = "models/npc_units/troopers/amber_trooper_01/amber_trooper_01.vmdl_c";
constexpr std::string_view kHeroEntry = "models/heroes_wip/inferno/inferno.vmdl_c";
constexpr std::string_view kStageKey = "hideout_main_lounge_-156.1_-8.9_294.6_y0_r28";

std::string crc_line(std::string_view bytes) {
  return fmt::format("{:08x} {}", crc32_update(0, bytes.data(), bytes.size()), bytes.size());
}

// A file and its stamp beside it, "{build}\n{crc} {length}\n".
void write_stamped(const fs::path& file, const std::string& bytes, const std::string& build) {
  write_file(file, bytes);
  write_file(fs::path(file.string() + ".build"), build + "\n" + crc_line(bytes) + "\n");
}

// The stamp that release wrote on a cache made from a source: the source's build, read from
// lines already freed, so that its first 16 bytes are two heap pointers.
void write_freed_stamp(const fs::path& cache_file, const std::string& build) {
  const std::string pointers("\x16_\x8a_\xff\x7f\0\0\0\0\0\0\0\0\0\0", 16);
  write_file(fs::path(cache_file.string() + ".build"), pointers + build.substr(16) + "\n");
}

// A folder's files and its build.txt listing them.
void write_stamped_folder(const fs::path& dir, const std::vector<std::pair<std::string, std::string>>& files,
                          const std::string& build) {
  std::string stamp = build + "\n";
  for (const auto& [name, bytes] : files) {
    write_file(dir / name, bytes);
    stamp += crc_line(bytes) + " " + name + "\n";
  }
  write_file(dir / "build.txt", stamp);
}

struct Glbs {
  std::string box, hero;
};

Glbs glbs(const fs::path& dir) {
  testkit::write_box_fixture(dir / "box.glb");
  testkit::write_hero_fixture(dir / "hero.glb");
  return {read_file(dir / "box.glb"), read_file(dir / "hero.glb")};
}

// What that release left for an install of `build` (pak01_dir.vpk) and `map_build`
// (maps/dl_midtown.vpk with it) after a replay with Infernus and the hideout.
void write_previous_release(const fs::path& data, const std::string& build, const std::string& map_build,
                            const std::string& stage_build, const Glbs& g) {
  const fs::path models = data / "replays" / "models";
  write_stamped(models / "npc_src" / "trooper_amber" / "model.glb", g.box, build);
  const CachedModel trooper = build_npc_placeholder_model(NpcModelKind{0});
  ASSERT_TRUE(write_model_cache_v2(models / "npc_trooper_amber_v2.vtm", trooper.meshes));
  write_freed_stamp(models / "npc_trooper_amber_v2.vtm", build);
  write_stamped(models / "hero_src" / "hero_1" / "model.glb", g.hero, build);
  write_file(models / "hero_src" / "hero_1" / "source.txt", "local_vmdl_replay_v2");
  write_file(models / "hero_1_rig_v3.vtrg", "VTRG0003 cut short");
  write_freed_stamp(models / "hero_1_rig_v3.vtrg", build);
  write_stamped(data / "studio" / "heroes" / "hero_1" / "model.glb", g.hero, build);
  write_file(data / "studio" / "heroes" / "hero_1" / "source.txt", "local_vmdl_showcase_v3");

  const fs::path world = data / "studio" / "maps" / "dl_midtown" / "world_gltf";
  testkit::write_world_fixture(world / "maps" / "dl_midtown");
  std::vector<std::pair<std::string, std::string>> world_files;
  for (const char* name : {"world.gltf", "world.bin"}) world_files.emplace_back(name, read_file(world / "maps" / "dl_midtown" / name));
  write_stamped_folder(world / "maps" / "dl_midtown", world_files, map_build);
  write_file(world / ".export_v2_ok", "dl_midtown\n" + map_build + "\n");

  write_stamped_folder(data / "studio" / "maps" / "chunks_v5" / std::string(kStageKey),
                       {{"chunk_high.glb", g.box}, {"chunk_low.glb", g.box}, {"lights.json", "[]"}}, stage_build);
}

struct Install {
  fs::path game;
  std::string build, map_build, stage_build;
};

Install make_install(const fs::path& root, std::string_view version) {
  // The medic's own model too: without one the medic is made from the trooper's.
  const fs::path game = model_export_kit::make_game_dir(
      root, {std::string(kTrooperEntry), "models/npc_units/troopers/amber_medic_01/amber_medic_01.vmdl_c",
             std::string(kHeroEntry)});
  testkit::write_steam_inf(game, version);
  write_file(game / "game" / "citadel" / "maps" / "dl_midtown.vpk", "midtown");
  write_file(game / "game" / "citadel" / "maps" / "dl_hideout.vpk", "hideout");
  return {game, *game_archive_build(game), *game_map_build(game, "dl_midtown"), *game_map_build(game, "dl_hideout")};
}

HeroAsset infernus() {
  HeroAsset h;
  h.id = 1;
  h.name = "Infernus";
  h.class_name = "hero_inferno";
  return h;
}

class PreviousReleaseCaches : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::FakeToolScript script;
    script.log = tmp_.path() / "s2v.log";
    script.exit_code = 1;  // had it run for a model, it would have failed
    script.stderr_text = "no exports here";
    tool_ = testkit::write_fake_tool(tmp_.path() / "s2v", script);
  }
  std::vector<std::string> exported() const { return model_export_kit::exported_paths(tmp_.path() / "s2v.log"); }

  TempDir tmp_{"vv_previous_release_"};
  fs::path data_ = tmp_.path() / "data";
  fs::path tool_;
};

// A replay's models after the upgrade: the sources move into the build's root and the caches are
// made from them there; nothing is exported again, and the old folders go.
TEST_F(PreviousReleaseCaches, TheReplayModelsAndHeroesAreTakenOverNotExported) {
  const Install install = make_install(tmp_.path() / "A", "6001");
  write_previous_release(data_, install.build, install.map_build, install.stage_build, glbs(tmp_.path()));

  auto [tx, rx] = make_channel<AssetEvent>();
  replay_jobs::LoadModels request{.heroes = {infernus()}, .deadlock_dir = install.game, .s2v_cli_path = tool_};
  BackendRuntime::block_on(load_replay_models_task(std::move(request), data_, tx, nullptr, std::make_shared<BlockingPool>()));

  const std::vector<std::string> runs = exported();
  EXPECT_EQ(std::count(runs.begin(), runs.end(), std::string(kTrooperEntry)), 0);
  EXPECT_EQ(std::count(runs.begin(), runs.end(), std::string(kHeroEntry)), 0);
  const fs::path root = model_data_dir(data_, install.build);
  EXPECT_TRUE(fs::exists(root / "replays" / "models" / "npc_src" / "trooper_amber" / "model.glb"));
  auto trooper = read_model_cache_v2(root / "replays" / "models" / "npc_trooper_amber_v2.vtm");
  EXPECT_TRUE(trooper && !trooper->meshes.empty()) << "made again from the source that moved";
  bool rigged = false;
  while (auto e = rx.try_recv())
    if (auto* rig = e->get_if<asset_events::HeroRiggedModel>()) rigged = rig->hero_id == 1 && rig->model;
  EXPECT_TRUE(rigged) << "the rig is baked from the hero's source, not exported";
  EXPECT_FALSE(fs::exists(data_ / "replays" / "models"));
  EXPECT_FALSE(fs::exists(data_ / "studio" / "heroes"));

  // The hideout's hero is the studio model of that release, moved too.
  const ModelPlace place = studio_hero_place(data_, install.game, 1);
  EXPECT_EQ(place.roots.own, root);
  EXPECT_EQ(read_file(root / "studio" / "heroes" / "hero_1" / "model.glb"), read_file(tmp_.path() / "hero.glb"));
}

// The world export and the stage without a build in their folders' names are taken over the
// first time the caches are measured once the install is known, and the map's export is then
// used as it is.
TEST_F(PreviousReleaseCaches, TheWorldExportAndStageMoveIntoTheirBuildsFolders) {
  const Install install = make_install(tmp_.path() / "A", "6001");
  write_previous_release(data_, install.build, install.map_build, install.stage_build, glbs(tmp_.path()));
  const fs::path maps = data_ / "studio" / "maps";

  remove_unused_3d_caches(data_);
  EXPECT_TRUE(fs::exists(maps / "dl_midtown" / "world_gltf")) << "no install is known yet: nothing moves or goes";

  note_game_install(data_, install.game);
  remove_unused_3d_caches(data_);
  EXPECT_FALSE(fs::exists(maps / "dl_midtown" / "world_gltf"));
  EXPECT_TRUE(fs::exists(world_export_dir(data_, "dl_midtown", install.map_build) / ".export_v2_ok"));
  EXPECT_FALSE(fs::exists(maps / "chunks_v5" / std::string(kStageKey)));
  EXPECT_TRUE(fs::exists(maps / "chunks_v5" / fmt::format("{}_{}", kStageKey, install.stage_build) / "chunk_high.glb"));
  EXPECT_FALSE(fs::exists(data_ / "replays" / "models")) << "the models too";
  EXPECT_TRUE(fs::exists(model_data_dir(data_, install.build) / "replays" / "models" / "hero_src" / "hero_1"));

  auto world = export_world_gltf("dl_midtown", install.game, tool_, data_);
  ASSERT_TRUE(world) << world.error().detail;
  EXPECT_EQ(*world, world_gltf_path(world_export_dir(data_, "dl_midtown", install.map_build), "dl_midtown"));
  EXPECT_TRUE(testkit::fake_log_lines(tmp_.path() / "s2v.log").empty());
}

// The 3D data of each kind for one install, as this release makes it.
void write_install_data(const fs::path& data, const Install& in, const Glbs& g) {
  const fs::path world = world_export_dir(data, "dl_midtown", in.map_build);
  write_file(world_gltf_path(world, "dl_midtown"), "{}");
  write_file(world / ".export_v2_ok", "dl_midtown\n" + in.map_build + "\n");
  const fs::path atlas = data / "replays" / "map_atlas" / ("dl_midtown_v9_" + in.map_build);
  write_file(atlas / "manifest.vttm", "m");
  write_file(atlas / "overview.vtt", "o");
  write_stamped_folder(data / "studio" / "maps" / "chunks_v5" / fmt::format("{}_{}", kStageKey, in.stage_build),
                       {{"chunk_high.glb", g.box}, {"chunk_low.glb", g.box}, {"lights.json", "[]"}}, in.stage_build);
  write_stamped(model_data_dir(data, in.build) / "replays" / "models" / "npc_src" / "trooper_amber" / "model.glb", g.box,
                in.build);
}

std::vector<fs::path> install_data(const fs::path& data, const Install& in) {
  return {world_export_dir(data, "dl_midtown", in.map_build),
          data / "replays" / "map_atlas" / ("dl_midtown_v9_" + in.map_build),
          data / "studio" / "maps" / "chunks_v5" / fmt::format("{}_{}", kStageKey, in.stage_build),
          model_data_dir(data, in.build)};
}

// Two installs noted, one of them deleted: its 3D data goes when the caches are next measured,
// with no export or bake run for the other. An install updated since keeps its old data until
// its new data is made (it is drawn meanwhile).
TEST_F(PreviousReleaseCaches, ARemovedInstallsDataGoesWhenTheCachesAreNextMeasured) {
  const Glbs g = glbs(tmp_.path());
  const Install a = make_install(tmp_.path() / "A", "6001"), b = make_install(tmp_.path() / "B", "6002");
  for (const Install* in : {&b, &a}) {
    write_install_data(data_, *in, g);
    note_game_install(data_, in->game);
  }
  auto measure = [&] {
    auto [tx, rx] = make_channel<AssetEvent>();
    BackendRuntime runtime;
    measure_asset_caches_job(runtime, data_, tx, nullptr);
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(10)))
      if (auto e = rx.try_recv()) return e->get_if<asset_events::AssetCachesMeasured>() != nullptr;
    return false;
  };

  ASSERT_TRUE(measure());
  for (const Install* in : {&a, &b})
    for (const fs::path& p : install_data(data_, *in)) EXPECT_TRUE(fs::exists(p)) << p << ": both installs are there";

  fs::remove_all(b.game.parent_path());
  ASSERT_TRUE(measure());
  for (const fs::path& p : install_data(data_, b)) EXPECT_FALSE(fs::exists(p)) << p;
  for (const fs::path& p : install_data(data_, a)) EXPECT_TRUE(fs::exists(p)) << p;

  testkit::change_game_build(a.game, testkit::BuildChange::ClientVersion, 9);
  ASSERT_TRUE(measure());
  const std::vector<fs::path> old_build = install_data(data_, a);
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(fs::exists(old_build[i])) << old_build[i] << ": drawn until the new build's is made";
  EXPECT_TRUE(testkit::fake_log_lines(tmp_.path() / "s2v.log").empty());
}

}  // namespace
}  // namespace vv::previous_release_caches_test
