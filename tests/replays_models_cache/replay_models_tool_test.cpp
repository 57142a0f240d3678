// The developer tool end to end: a placeholder written through the cache writer, dump, convert,
// bake and rig.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "src/platform/spawn.h"
#include "src/replays/models_cache/model_cache_file.h"
#include "tests/support/fake_s2v.h"
#include "tests/support/files.h"
#include "tests/support/vpk_fixture/vpk_fixture.h"

namespace vv::replay_models_tool_test {

namespace fs = std::filesystem;

// Starts the built replay_models_tool as a child process and checks its exit code, its exact
// output text and the files it leaves. Every launch goes through run, whether tool passes it kTool
// or a test passes it kFixtures to produce an input GLB. Each test owns a temporary directory, and
// its steps build on each other: a file is written, dumped, then cut short and dumped again, so
// their order matters. In the cases here exit code 2 answers a malformed command line, while 1
// answers a well-formed request that cannot be carried out.
const fs::path kTool = fs::path(VV_BINARY_DIR) / "bin" / "replay_models_tool";
const fs::path kFixtures = fs::path(VV_BINARY_DIR) / "bin" / "gltf_fixture";

// A launch that fails is recorded as a test failure and gives a default SpawnResult, so the caller
// carries on. A child that exits with a non-zero code is an ordinary result, which the error cases
// below rely on.
platform::SpawnResult run(const fs::path& program, const std::vector<std::string>& args) {
  platform::SpawnOptions options;
  options.time_limit = std::chrono::seconds(30);
  auto r = platform::run_process(program, args, options);
  EXPECT_TRUE(r) << r.error();
  return r ? *r : platform::SpawnResult{};
}

platform::SpawnResult tool(const std::vector<std::string>& args) { return run(kTool, args); }

TEST(ReplayModelsTool, PlaceholderThenDump) {
  testkit::TempDir dir;
  const std::string out = (dir / "p.vtm").string();
  auto written = tool({"placeholder", "npc", "0", out});
  ASSERT_EQ(written.exit_code, 0) << written.stderr_text;
  EXPECT_EQ(fs::file_size(out), 1162u + 4);
  auto model = read_model_cache_v2(out);
  ASSERT_TRUE(model) << model.error();
  EXPECT_EQ(model->meshes.size(), 1u);

  auto dumped = tool({"dump", out});
  EXPECT_EQ(dumped.exit_code, 0);
  EXPECT_EQ(dumped.stdout_text, "VTMD0004 meshes=1 vertices=17 indices=72 textures=0\n");

  // The uncut file has 1166 bytes, so 600 keeps its beginning intact. The dump must still refuse
  // it on the checksum, not print counts from a partial file.
  fs::resize_file(out, 600);
  auto cut = tool({"dump", out});
  EXPECT_EQ(cut.exit_code, 1);
  EXPECT_EQ(cut.stderr_text, "Damaged model cache " + out + ": cache file checksum mismatch\n");

  // 17 is a readable number and hero a readable word, so these two fail with 1; x cannot be read
  // as a number and fails with 2, as does an unknown command.
  EXPECT_EQ(tool({"placeholder", "npc", "17", out}).exit_code, 1);
  EXPECT_EQ(tool({"placeholder", "hero", "1", out}).exit_code, 1);
  EXPECT_EQ(tool({"placeholder", "npc", "x", out}).exit_code, 2);
  EXPECT_EQ(tool({"frobnicate"}).exit_code, 2);
}

// The hero fixture baked into a rig file, its head, its dump and a cut copy.
TEST(ReplayModelsTool, RigOfTheHeroFixture) {
  testkit::TempDir dir;
  const std::string glb = (dir / "h.glb").string(), out = (dir / "r.vtrg").string();
  ASSERT_EQ(run(kFixtures, {"hero", glb}).exit_code, 0);
  auto baked = tool({"rig", glb, "7", out});
  ASSERT_EQ(baked.exit_code, 0) << baked.stderr_text;
  EXPECT_EQ(baked.stdout_text, "joints=5 skins=1 meshes=1 clips=2 slot0=idle slot1=weapon_run_n\n");
  const std::string bytes = testkit::read_file(out);
  ASSERT_GE(bytes.size(), 16u);
  // The length 16 is passed because the literal holds zero bytes; without it the string would end
  // after \x07. The expected head is eight tag characters, then the hero id 7 and seven zero
  // bytes.
  EXPECT_EQ(bytes.substr(0, 16), std::string("VTRG0003\x07\0\0\0\0\0\0\0", 16));

  auto dumped = tool({"dump", out});
  EXPECT_EQ(dumped.exit_code, 0) << dumped.stderr_text;
  EXPECT_EQ(dumped.stdout_text,
            "VTRG0003 hero=7 joints=5 skins=1 meshes=1 vertices=8 indices=36 textures=1 clips=2\n");
  fs::resize_file(out, 100);
  auto cut = tool({"dump", out});
  EXPECT_EQ(cut.exit_code, 1);
  EXPECT_EQ(cut.stderr_text, "Damaged model cache " + out + ": cache file checksum mismatch\n");
  EXPECT_EQ(tool({"rig", glb, "x", out}).exit_code, 2);
  EXPECT_EQ(tool({"rig", (dir / "none.glb").string(), "7", out}).exit_code, 1);
}

TEST(ReplayModelsTool, ConvertAndBakeThroughAFakeExporter) {
  testkit::TempDir t;
  const std::string box = (t / "box.glb").string();
  ASSERT_EQ(run(kFixtures, {"box", box}).exit_code, 0);
  auto converted = tool({"convert", box});
  EXPECT_EQ(converted.stdout_text, "meshes=1 vertices=24 indices=36 y=[0.0000,4.5720]\n") << converted.stderr_text;

  const fs::path game = t / "g";
  test::VpkFixture pak;
  // The entry can be empty because the fake exporter delivers the box GLB instead. Its mixed-case
  // name must come back unchanged in the -f argument checked below.
  pak.entries.push_back(test::vpk_file("Models/Items/Item_Crate.vmdl_c", ""));
  testkit::write_file(game / "game" / "citadel" / "pak01_dir.vpk", test::write_vpk_fixture(pak));
  testkit::write_fake_gameinfo(game / "game" / "citadel");
  testkit::FakeToolScript script;
  script.log = t / "s2v.log";
  script.output_file = box;
  const fs::path s2v = testkit::write_fake_tool(t / "s2v", script);
  const std::vector<std::string> bake = {"bake", "prop", "0", "--data-dir", (t / "d").string(), "--deadlock-dir",
                                         game.string(), "--s2v", s2v.string()};
  // Both rounds must print the same line, and the log read after them must equal a single command
  // line.
  for (int round = 0; round < 2; ++round) {
    auto baked = tool(bake);
    EXPECT_EQ(baked.stdout_text, "meshes=1 placeholder=0 cache=prop_breakable_box_v1.vtm\n") << baked.stderr_text;
  }
  const std::string citadel = (game / "game" / "citadel").string();
  EXPECT_EQ(testkit::read_file(script.log),
            "-i " + citadel + "/pak01_dir.vpk --game " + citadel +
                "/gameinfo.gi -f Models/Items/Item_Crate.vmdl_c -d --gltf_export_format glb --gltf_export_materials "
                "--gltf_textures_adapt -o " +
                (t / "d" / "replays" / "models" / "prop_src" / "breakable_box" / "model.exporting.glb").string() +
                "\n");

  // Without a game directory the bake still reports one mesh, but as a placeholder, and it must
  // leave no cache file behind.
  auto npc = tool({"bake", "npc", "0", "--data-dir", (t / "e").string()});
  EXPECT_EQ(npc.stdout_text, "meshes=1 placeholder=1 cache=none\n") << npc.stderr_text;
  EXPECT_FALSE(fs::exists(t / "e" / "replays" / "models" / "npc_trooper_amber_v2.vtm"));

  // The first two lack --data-dir or its value and end with 2. The third is complete but names a
  // kind that bake does not take, so it ends with 1.
  EXPECT_EQ(tool({"bake", "npc", "0"}).exit_code, 2);
  EXPECT_EQ(tool({"bake", "npc", "0", "--data-dir"}).exit_code, 2);
  EXPECT_EQ(tool({"bake", "hero", "0", "--data-dir", (t / "e").string()}).exit_code, 1);
  EXPECT_EQ(tool({"convert", (t / "missing.glb").string()}).exit_code, 1);
}

}  // namespace vv::replay_models_tool_test
