// The hideout check end to end over a fake home folder (Steam, the game, the data folder and a
// fake Source2Viewer-CLI in it), and the chunk counts on hand-made documents.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "src/platform/environment.h"
#include "src/replays/vpk_assets/game_build.h"
#include "src/studio/hideout_check.h"
#include "src/studio/stage_export.h"
#include "tests/support/fake_s2v.h"
#include "tests/support/files.h"
#include "tests/support/gltf_builder/gltf_builder.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

namespace hideout_check_test {

// A home folder with the empty marker files by which Steam and the game are found, and HOME
// pointing at it. The tool is left out, so a test picks for itself whether one is installed.
struct Home {
  Home() {
    testkit::write_file(home / ".steam/steam/steam.sh", "");
    testkit::write_file(game / "game/citadel/gameinfo.gi", "");
    testkit::write_file(game / "game/citadel/maps/dl_hideout.vpk", "");
    env.set("HOME", home.string());
  }
  // Installs the fake tool with two answers: the prepared stage for the world export, and an
  // entity text holding one light, which the report later counts as its single indoor light. The
  // tool lives below `data`, so calling this also creates the data folder.
  void install_tool() {
    testkit::write_stage_fixture(tmp / "prepared/maps/dl_hideout");
    testkit::write_fake_tool(
        tool, {.log = tmp / "s2v.log",
               .rules = {{.f_pattern = "maps/*/world.vwrld_c", .prepared = tmp / "prepared"},
                         {.f_pattern = "*/default_ents.vents_c",
                          .output_text = "====\nclassname light_omni2\norigin \"[11600, -6140, -300]\"\nbrightness 2\n"}}});
  }

  // Members are initialised in the order they are declared, and each path is built from an earlier
  // one: `home` from `tmp`, `game` and `data` from `home`, `tool` from `data`. Keep that order
  // when adding or moving one.
  testkit::TempDir tmp{"vv_hideout_check_"};
  fs::path home = tmp / "home", game = home / ".steam/steam/steamapps/common/Deadlock",
           data = home / ".local/share/veltrane-live", tool = data / "tools/s2v/Source2Viewer-CLI";
  platform::FakeEnvironment env;
};

}  // namespace hideout_check_test

using hideout_check_test::Home;

// The first run exports through the tool. The second has neither the tool nor the map archive, so
// an equal report can only come from the stage stored on disk.
TEST(HideoutCheck, ReportsTheBuiltStageAndThenTheCachedOneWithoutTheTool) {
  Home h;
  h.install_tool();
  auto report = run_hideout_check(h.env);
  ASSERT_TRUE(report) << report.error();
  // The chunk folder depends on the map's build, which is looked up in the game folder, so the
  // path is worked out before that folder is removed below.
  const fs::path chunk = stage_chunk_dir(h.data, "hideout_main_lounge_-156.1_-8.9_294.6_y0_r28",
                                         game_map_build(h.game, "dl_hideout")) /
                         "chunk_high.glb";
  // The report is compared as exact text, with its keys in alphabetical order. The exposure is the
  // float 1.12 written out with double precision, hence the long tail of digits.
  EXPECT_EQ(*report, "{\n  \"bg_exposure\": 1.1200000047683716,\n  \"black_base_color_count\": 0,\n"
                     "  \"chunk_path\": \"" + chunk.string() + "\",\n  \"decimated\": false,\n"
                     "  \"emissive_material_count\": 1,\n  \"ibl_enabled\": true,\n  \"indoor_light_count\": 1,\n"
                     "  \"triangle_count\": 34\n}");
  fs::remove(h.tool);
  fs::remove_all(h.game);  // a cached stage does not look at the game files
  // The game folder must still be recognised: without this file the run would end with the
  // "installation directory not found" error of the next test. The map archive stays deleted.
  testkit::write_file(h.game / "game/citadel/gameinfo.gi", "");
  auto again = run_hideout_check(h.env);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *report);
}

TEST(HideoutCheck, FailsEarlyWithoutTheGameOrWithoutToolAndCache) {
  {
    Home h;
    fs::remove_all(h.game);
    auto r = run_hideout_check(h.env);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Deadlock installation directory not found");
  }
  {
    // The game is present here, but install_tool() was not called, so neither a tool nor a data
    // folder exists and the last expectation can show that the check created nothing.
    Home h;
    auto r = run_hideout_check(h.env);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Source2Viewer-CLI.exe not found and chunks_v5 cache not populated");
    EXPECT_FALSE(fs::exists(h.data)) << "nothing is made before the check fails";
  }
}

TEST(HideoutCheck, CountsOfAChunkDocument) {
  testkit::TempDir tmp("vv_chunk_counts_");
  // Positions without indices count 9 / 3, indices 7 / 3 (whole triangles), neither counts 0;
  // no scene extras: decimated.
  testkit::write_file(tmp / "a.gltf", R"({"asset":{"version":"2.0"},
    "accessors":[{"componentType":5126,"count":9,"type":"VEC3"},{"componentType":5125,"count":7,"type":"SCALAR","bufferView":0}],
    "buffers":[{"byteLength":28,"uri":"a.bin"}],"bufferViews":[{"buffer":0,"byteLength":28}],
    "meshes":[{"primitives":[{"attributes":{"POSITION":0}},{"attributes":{"POSITION":0},"indices":1},
                             {"attributes":{}}]}],
    "materials":[{"pbrMetallicRoughness":{"baseColorFactor":[0.01,0.049,0.02,1]}},
                 {"pbrMetallicRoughness":{"baseColorFactor":[0.05,0,0,1]},"emissiveFactor":[0,0.02,0]},
                 {"emissiveFactor":[0.01,0.01,0.01]}],
    "scenes":[{"nodes":[]}]})");
  auto counts = inspect_stage_chunk(tmp / "a.gltf");
  ASSERT_TRUE(counts) << counts.error();
  // 9 / 3 = 3 for the bare positions, 7 / 3 = 2 for the indices and 0 for the empty primitive, 5
  // together.
  EXPECT_EQ(counts->triangle_count, 5u);
  EXPECT_TRUE(counts->decimated);
  // Just the first material is black, with its largest channel at 0.049; a red of 0.05 is already
  // too bright, and the third has no base colour factor at all.
  EXPECT_EQ(counts->black_base_color_count, 1u);
  // An emissive channel of 0.02 counts, while 0.01 in all three channels does not.
  EXPECT_EQ(counts->emissive_material_count, 1u);

  testkit::write_file(tmp / "b.gltf", R"({"asset":{"version":"2.0"},"scenes":[{"extras":{"decimated":false}}]})");
  EXPECT_FALSE(inspect_stage_chunk(tmp / "b.gltf").value().decimated);
  // Only a real boolean false clears the flag: text in its place is treated like a missing entry,
  // and the chunk counts as decimated.
  testkit::write_file(tmp / "c.gltf", R"({"asset":{"version":"2.0"},"scenes":[{"extras":{"decimated":"no"}}]})");
  EXPECT_TRUE(inspect_stage_chunk(tmp / "c.gltf").value().decimated);

  // Only the start of the error is compared, up to the path; the reason after it is shown if the
  // test fails.
  auto missing = inspect_stage_chunk(tmp / "none.glb");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Failed inspecting " + (tmp / "none.glb").string() + ": ")) << missing.error();
}

}  // namespace
}  // namespace vv
