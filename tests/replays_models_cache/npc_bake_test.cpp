// bake_npc_model's road: cache, source folder, export through a fake tool, placeholder.
#include <gtest/gtest.h>

#include <algorithm>

#include "src/replays/models_cache/model_bake_tasks.h"
#include "src/replays/models_cache/model_cache_file.h"
#include "src/replays/models_cache/placeholders.h"
#include "src/replays/vpk_assets/game_build.h"
#include "tests/support/damage_kit.h"
#include "tests/support/game_build_kit.h"
#include "tests/support/model_export_kit.h"

namespace vv::npc_bake_test {

namespace fs = std::filesystem;
using model_export_kit::box_glb;
using model_export_kit::exported_paths;
using model_export_kit::make_game_dir;

// The path a TrooperAmber bake is expected to export. The same string fills the game directory,
// selects the failing export and is compared with the tool's log, so it has to match the kind's
// candidate exactly.
constexpr std::string_view kTrooper = "models/npc_units/troopers/amber_trooper_01/amber_trooper_01.vmdl_c";

// Gives each test its own temporary folder and runs the asynchronous bake to its end, so that a
// test can call it like a plain function. Cache, sources and tool log stay in that folder between
// bakes, which lets a test compare a second bake with the first.
class NpcBake : public ::testing::Test {
 protected:
  // The tool writes the box; an "-f" listed in `failing` exits 1 without writing.
  fs::path tool(std::vector<std::string> failing = {}) {
    testkit::FakeToolScript script;
    // Every tool made in a test writes to this same log, so exports of several bakes add up, and a
    // missing log means that no tool ran.
    script.log = log();
    script.output_file = box_glb(dir_.path());
    for (auto& f : failing) script.rules.push_back({.f_pattern = f, .exit_code = 1});
    return testkit::write_fake_tool(dir_ / "s2v", script);
  }
  fs::path log() const { return dir_ / "s2v.log"; }
  fs::path data() const { return dir_ / "data"; }

  Result<CachedModel> bake(std::optional<fs::path> game, std::optional<fs::path> s2v,
                           NpcModelKind kind = NpcModelKind::TrooperAmber) {
    // Starts as a failure, so a coroutine that ended before its assignment would show up as an
    // error and not as a model.
    Result<CachedModel> out = fail("not run");
    // The lambda captures nothing and takes its values as parameters: a coroutine keeps parameters
    // in its own frame, while captures would live in the temporary lambda object. The result goes
    // through a reference and is read after block_on returns.
    BackendRuntime::block_on([](BlockingPool& pool, std::optional<fs::path> game, std::optional<fs::path> s2v,
                                fs::path data, NpcModelKind kind, Result<CachedModel>& out) -> asio::awaitable<void> {
      out = co_await bake_npc_model(pool, std::move(game), std::move(s2v), std::move(data), kind);
    }(pool_, game, s2v, data(), kind, out));
    return out;
  }

  // Declared before the pool and therefore destroyed after it, so the folder outlives the pool
  // that works in it.
  testkit::TempDir dir_;
  BlockingPool pool_;
};

TEST_F(NpcBake, ValidCacheIsReturnedUntouched) {
  // A statue stored under the trooper's cache name, so the returned vertices can be recognised as
  // the stored ones.
  const CachedModel stored = build_world_prop_placeholder_model(WorldPropModelKind::GoldenStatue);
  const fs::path cache = npc_model_cache_path(data(), NpcModelKind::TrooperAmber);
  ASSERT_TRUE(write_model_cache_v2(cache, stored.meshes));
  const fs::path game = make_game_dir(dir_.path(), {std::string(kTrooper)});
  // A bake exports again when the game build has changed, so the stamp has to carry the current
  // build for the tool to stay unused.
  ASSERT_TRUE(write_build_stamp(build_stamp_beside(cache), game_archive_build(game)));
  auto model = bake(game, tool());
  ASSERT_TRUE(model) << model.error();
  ASSERT_EQ(model->meshes.size(), 1u);
  EXPECT_EQ(model->meshes[0].vertices, stored.meshes[0].vertices);
  EXPECT_FALSE(fs::exists(log()));
  EXPECT_FALSE(fs::exists(data() / "replays" / "models" / "npc_src"));
}

TEST_F(NpcBake, EmptyCacheIsRebuiltFromTheSource) {
  const fs::path cache = npc_model_cache_path(data(), NpcModelKind::MedicAmber);
  // A file with no meshes counts as no cache, even though it was written in the proper format.
  ASSERT_TRUE(write_model_cache_v2(cache, {}));
  // Placed where an export would have left it. With neither game nor tool, this source is the only
  // way to a real model.
  testkit::write_file(model_source_dir(data(), NpcModelKind::MedicAmber) / "model.glb",
                      testkit::read_file(box_glb(dir_.path())));
  auto model = bake(std::nullopt, std::nullopt, NpcModelKind::MedicAmber);
  ASSERT_TRUE(model) << model.error();
  ASSERT_EQ(model->meshes.size(), 1u);
  // Six box faces with four vertices each; a placeholder trooper would have 17.
  EXPECT_EQ(model->meshes[0].vertex_count(), 24u);
  auto rewritten = read_model_cache_v2(cache);
  ASSERT_TRUE(rewritten) << rewritten.error();
  EXPECT_EQ(rewritten->meshes.size(), 1u);
}

TEST_F(NpcBake, WithoutToolOrSourceThePlaceholder) {
  auto model = bake(std::nullopt, std::nullopt);
  ASSERT_TRUE(model) << model.error();
  ASSERT_EQ(model->meshes.size(), 1u);
  const ModelMesh& m = model->meshes[0];
  EXPECT_EQ(m.vertex_count(), 17u);  // 8 segments: two rim points each and the cap centre
  float top = 0;
  // A vertex takes 12 floats, and float 1 is its height.
  for (size_t v = 0; v < m.vertex_count(); ++v) top = std::max(top, m.vertices[v * 12 + 1]);
  EXPECT_FLOAT_EQ(top, 1.5f);
  // The placeholder is not written to the cache, so a later bake with a tool can still produce the
  // real model.
  EXPECT_FALSE(fs::exists(npc_model_cache_path(data(), NpcModelKind::TrooperAmber)));
}

TEST_F(NpcBake, ExportThenBake) {
  const fs::path game = make_game_dir(dir_.path(), {std::string(kTrooper)});
  auto model = bake(game, tool());
  ASSERT_TRUE(model) << model.error();
  EXPECT_EQ(model->meshes.size(), 1u);
  EXPECT_EQ(exported_paths(log()), (std::vector<std::string>{std::string(kTrooper)}));
  EXPECT_TRUE(fs::is_regular_file(npc_model_cache_path(data(), NpcModelKind::TrooperAmber)));

  // A second bake finds the cache and runs nothing.
  ASSERT_TRUE(bake(game, tool()));
  EXPECT_EQ(exported_paths(log()).size(), 1u);
}

// A game update: one export and bake again, the bake after runs nothing; when the new export
// fails, the old build's model still serves rather than the placeholder.
TEST_F(NpcBake, AGameUpdateExportsOnceAgainAndTheOldModelServesMeanwhile) {
  for (testkit::BuildChange change : {testkit::BuildChange::ClientVersion, testkit::BuildChange::Archive}) {
    SCOPED_TRACE(change == testkit::BuildChange::ClientVersion ? "ClientVersion" : "archive");
    // Both kinds of change run in the same temporary folder, so the cache, the sources and the
    // counted log have to go first.
    fs::remove_all(data());
    fs::remove(log());
    const fs::path game = make_game_dir(dir_.path(), {std::string(kTrooper)});
    auto first = bake(game, tool());
    ASSERT_TRUE(first) << first.error();
    testkit::change_game_build(game, change);
    ASSERT_TRUE(bake(game, tool()));
    ASSERT_TRUE(bake(game, tool()));
    // Three bakes, two exports: one for the first build, one after the change, none for the bake
    // that follows it.
    EXPECT_EQ(exported_paths(log()).size(), 2u) << "one export per build";

    testkit::change_game_build(game, change, 2);
    // The cache is out of date again, but this tool fails on the trooper's path, so only the model
    // from the earlier build is left.
    auto kept = bake(game, tool({std::string(kTrooper)}));
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ(kept->meshes[0].vertices, first->meshes[0].vertices);
    // Falling back to the placeholder also counts as success, so the result has to be told apart
    // by its vertices.
    EXPECT_NE(kept->meshes[0].vertices, build_npc_placeholder_model(NpcModelKind::TrooperAmber).meshes[0].vertices);
  }
}

// A damaged cache is baked again from its source; a damaged source as well is exported again.
// Neither is ever returned.
TEST_F(NpcBake, DamagedFilesAreMadeAgain) {
  for (bool source_too : {false, true})
    for (testkit::Damage damage : testkit::kDamages) {
      SCOPED_TRACE(std::string(source_too ? "cache and source, " : "cache, ") + testkit::damage_name(damage));
      fs::remove_all(data());
      fs::remove(log());
      const fs::path game = make_game_dir(dir_.path(), {std::string(kTrooper)});
      const fs::path cache = npc_model_cache_path(data(), NpcModelKind::TrooperAmber);
      auto first = bake(game, tool());
      ASSERT_TRUE(first) << first.error();
      // The game build stays the same, so only the damaged content can cause another bake.
      testkit::damage_file(cache, damage);
      if (source_too) testkit::damage_file(model_source_dir(data(), NpcModelKind::TrooperAmber) / "model.glb", damage);
      auto again = bake(game, tool());
      ASSERT_TRUE(again) << again.error();
      EXPECT_EQ(again->meshes[0].vertices, first->meshes[0].vertices);
      // With the source intact the cache is rebuilt from it and the first export stays the only
      // one; with both damaged a second export is needed.
      EXPECT_EQ(exported_paths(log()).size(), source_too ? 2u : 1u);
      EXPECT_TRUE(read_model_cache_v2(cache)) << "made again whole";
    }
}

TEST_F(NpcBake, FailedExportGivesThePlaceholderAndAFolderThatIsAFileTheError) {
  const fs::path game = make_game_dir(dir_.path(), {std::string(kTrooper)});
  auto model = bake(game, tool({std::string(kTrooper)}));
  // A failed export is not an error for the caller: it gets the placeholder, and nothing is
  // cached.
  ASSERT_TRUE(model) << model.error();
  EXPECT_EQ(model->meshes[0].vertices, build_npc_placeholder_model(NpcModelKind::TrooperAmber).meshes[0].vertices);
  EXPECT_FALSE(fs::exists(npc_model_cache_path(data(), NpcModelKind::TrooperAmber)));

  // A plain file at the folder's path makes creating the folder fail, and that does reach the
  // caller as an error.
  testkit::write_file(model_source_dir(data(), NpcModelKind::Guardian), "a file");
  auto blocked = bake(game, tool(), NpcModelKind::Guardian);
  ASSERT_FALSE(blocked);
  // Only the prefix is compared because the system's own message follows it.
  EXPECT_TRUE(blocked.error().starts_with("Failed creating npc src dir: ")) << blocked.error();
}

}  // namespace vv::npc_bake_test
