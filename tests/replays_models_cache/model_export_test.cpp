// The shared game pak, one model export through a fake Source2Viewer-CLI, and the source
// marker check.
#include "src/replays/models_cache/model_export.h"

#include <gtest/gtest.h>

#include "src/replays/models_cache/game_pak.h"
#include "src/replays/models_cache/model_bake_tasks.h"
#include "src/replays/vpk_assets/game_build.h"
#include "tests/support/model_export_kit.h"

namespace vv::model_export_test {

namespace fs = std::filesystem;
using model_export_kit::box_glb;
using model_export_kit::log_lines;
using model_export_kit::make_game_dir;

// A cache entry is good only once the pak has opened. A failure must not be remembered, or an
// archive that appears later would never be found.
TEST(ModelExport, SharedPakOpensOncePerDirectoryAndRetriesFailures) {
  int opens = 0;
  bool fail_next = true;
  GamePakCache cache([&](const fs::path& dir) -> std::optional<GamePak> {
    ++opens;
    // The flag is flipped only for the broken directory, because the exchange is not reached for
    // any other. The first open there fails and later ones succeed.
    if (dir == "broken" && std::exchange(fail_next, false)) return std::nullopt;
    return GamePak{dir, {"models/a.vmdl_c"}};
  });
  const auto first = cache.get("game");
  // Equal pointers together with a count still at 1 show that the second call did not open the pak
  // again.
  EXPECT_EQ(cache.get("game"), first);
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(cache.get("broken"), nullptr);
  ASSERT_NE(cache.get("broken"), nullptr);
  // One open for "game", one failed and one successful for "broken" make 3. The last call below is
  // answered from the cache and leaves the count alone.
  EXPECT_EQ(opens, 3);
  EXPECT_NE(cache.get("broken"), nullptr);
  EXPECT_EQ(opens, 3);

  // The process-wide cache over a real archive, found with the archive's own spelling.
  testkit::TempDir dir;
  const fs::path game = dir / "game";
  // The archive first exists with unusable content and is then replaced at the same path, so the
  // second lookup repeats the retry rule against real files.
  testkit::write_file(game / "game" / "citadel" / "pak01_dir.vpk", "not a pak");
  EXPECT_EQ(shared_game_pak(game), nullptr);
  make_game_dir(dir.path(), {"Models/Items/Item_Crate.vmdl_c", "models/other.vmdl_c"});
  const auto pak = shared_game_pak(game);
  ASSERT_NE(pak, nullptr);
  EXPECT_EQ(pak->entries.size(), 2u);
  // The lookup ignores case but returns the name as the archive spells it. It needs the whole
  // name, so leaving off "_c" finds nothing.
  EXPECT_EQ(find_pak_entry(*pak, "models/items/item_crate.vmdl_c"), "Models/Items/Item_Crate.vmdl_c");
  EXPECT_EQ(find_pak_entry(*pak, "models/items/item_crate.vmdl"), std::nullopt);
  EXPECT_EQ(shared_game_pak(game), pak);
}

// One export and what it must leave behind: want is the returned answer, runs is how often the
// tool was started, and file_after says whether a regular file is at the output path in the end.
struct ExportCase {
  const char* name;
  bool pak;
  int exit_code;
  bool writes_model;
  // What is at the output path before the export starts: nothing, an older model or a folder.
  enum { None, StaleFile, Folder } before;
  std::string model_path;
  bool want;
  size_t runs;
  bool file_after;
};

TEST(ModelExport, ExportOutcomes) {
  const ExportCase cases[] = {
      {"no pak: the tool is not started", false, 0, true, ExportCase::None, "models/a.vmdl_c", false, 0, false},
      {"exit 0 with the model written", true, 0, true, ExportCase::None, "models/a.vmdl_c", true, 1, true},
      {"exit 0 with the model elsewhere", true, 0, false, ExportCase::None, "models/a.vmdl_c", false, 1, false},
      {"a folder at the output", true, 0, true, ExportCase::Folder, "models/a.vmdl_c", false, 1, false},
      {"exit 1 after writing: the output is removed", true, 1, true, ExportCase::None,
       "models/a.vmdl_c", false, 1, false},
      // A failed export keeps the last good model: the tool writes to a temporary name.
      {"exit 0 without a model keeps the last one", true, 0, false, ExportCase::StaleFile, "models/a.vmdl_c", false, 1,
       true},
      {"exit 1 after writing keeps the last one", true, 1, true, ExportCase::StaleFile, "models/a.vmdl_c", false, 1,
       true},
      {"a finished export replaces the last one", true, 0, true, ExportCase::StaleFile, "models/a.vmdl_c", true, 1,
       true},
      {"a path the entry rule refuses is not passed on", true, 0, true, ExportCase::None, "-o/../x.vmdl_c", false, 0,
       false},
  };
  for (const ExportCase& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempDir dir;
    // Without a pak the game folder is named but never created, so opening it fails before the
    // tool comes into play.
    const fs::path game = c.pak ? make_game_dir(dir.path(), {"models/a.vmdl_c"}) : dir / "game";
    testkit::FakeToolScript script;
    script.log = dir / "s2v.log";
    script.exit_code = c.exit_code;
    // Without an output file the tool can still exit with 0, which shows that the exit code alone
    // does not make an export succeed.
    if (c.writes_model) script.output_file = box_glb(dir.path());
    const fs::path tool = testkit::write_fake_tool(dir / "s2v", script);
    const fs::path src = dir / "src", out = src / "model.glb";
    fs::create_directories(src);
    if (c.before == ExportCase::StaleFile) testkit::write_file(out, "stale");
    if (c.before == ExportCase::Folder) fs::create_directories(out);
    EXPECT_EQ(export_model_gltf(game, tool, src, out, c.model_path), c.want);
    EXPECT_EQ(log_lines(script.log).size(), c.runs);
    EXPECT_EQ(fs::is_regular_file(out), c.file_after);
    // The temporary output has to be gone after every outcome, including a tool that wrote it and
    // then failed.
    EXPECT_FALSE(fs::exists(export_temp_path(out)));
    EXPECT_EQ(testkit::read_file(testkit::fake_refusal_log(script.log)), "");
    if (c.before == ExportCase::StaleFile) {
      // One comparison covers both directions: the old text is still there exactly when the export
      // did not succeed.
      EXPECT_EQ(testkit::read_file(out) == "stale", !c.want) << "only a finished export replaces the model";
    }
    if (c.before == ExportCase::Folder) {
      EXPECT_TRUE(fs::is_directory(out));
    }
  }
}

TEST(ModelExport, ArgumentsInOrderRunInTheSourceFolder) {
  testkit::TempDir dir;
  const fs::path game = make_game_dir(dir.path(), {"models/a.vmdl_c"});
  testkit::FakeToolScript script;
  script.log = dir / "s2v.log";
  // Output on stdout must not change how the run is judged.
  script.stdout_text = "chatter";
  script.output_file = box_glb(dir.path());
  const fs::path tool = testkit::write_fake_tool(dir / "s2v", script);
  const fs::path src = dir / "src";
  fs::create_directories(src);
  // The pak stores this name in lower case. The request is still accepted, and the tool gets the
  // spelling it was asked for.
  ASSERT_TRUE(export_model_gltf(game, tool, src, src / "model.glb", "Models/A.vmdl_c"));
  const std::string citadel = (game / "game" / "citadel").string();
  // The tool is told to write to model.exporting.glb and never sees the final name, which is what
  // keeps an older model intact while it runs.
  EXPECT_EQ(log_lines(script.log), (std::vector<std::string>{
                                       "-i " + citadel + "/pak01_dir.vpk --game " + citadel +
                                       "/gameinfo.gi -f Models/A.vmdl_c -d --gltf_export_format glb "
                                       "--gltf_export_materials --gltf_textures_adapt -o " +
                                       (src / "model.exporting.glb").string()}));
}

// One starting state of a source folder and whether an export must follow. A marker without a
// value means that the marker file does not exist, which differs from one naming another model.
struct MarkerCase {
  const char* name;
  bool model;
  std::optional<std::string> marker;
  std::vector<std::string> candidates;
  bool tool;
  bool runs;
  bool other_build = false;  // the model's stamp names another game build
};

TEST(ModelExport, SourceIsCurrentByItsMarker) {
  // The order matters: the first candidate is the one a marker has to name, so one naming the
  // second counts as stale.
  const std::vector<std::string> two = {"models/a.vmdl_c", "models/b.vmdl_c"};
  const MarkerCase cases[] = {
      {"the first candidate and a line feed: current", true, "models/a.vmdl_c\n", two, true, false},
      {"a marker naming another model: exported again", true, "models/b.vmdl_c", two, true, true},
      {"no model.glb: exported whatever the marker says", false, "models/a.vmdl_c", two, true, true},
      {"no marker with candidates: stale", true, std::nullopt, two, true, true},
      {"no marker and no candidates: current", true, std::nullopt, {}, true, false},
      {"stale without a tool: nothing happens", false, std::nullopt, two, false, false},
      {"a model of another game build: exported again", true, "models/a.vmdl_c", two, true, true, true},
      {"another build without a tool: kept", true, "models/a.vmdl_c", two, false, false, true},
  };
  for (const MarkerCase& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempDir dir;
    const fs::path game = make_game_dir(dir.path(), {"models/a.vmdl_c", "models/b.vmdl_c"});
    testkit::FakeToolScript script;
    script.log = dir / "s2v.log";
    script.output_file = box_glb(dir.path());
    const fs::path tool = testkit::write_fake_tool(dir / "s2v", script);
    const fs::path src = dir / "orb_src" / "creep_soul", model = src / "model.glb";
    if (c.model) {
      testkit::write_file(model, testkit::read_file(box_glb(dir.path())));
      // Unless the case asks for another build, the stamp matches the archive. The marker and the
      // presence of the model then decide alone.
      const GameBuild build = c.other_build ? GameBuild("0-0000000000000000") : game_archive_build(game);
      ASSERT_TRUE(write_build_stamp(build_stamp_beside(model), build));
    }
    // The text is written as given, with or without a line feed at its end, and the line feed must
    // not count as a difference.
    if (c.marker) testkit::write_file(src / ".vmdl_src", *c.marker);
    BlockingPool pool;
    const std::optional<fs::path> tool_given = c.tool ? std::optional(tool) : std::nullopt;
    bool answer = false;
    // The lambda captures nothing and takes paths and candidates by value, so the coroutine owns
    // its copies across each suspension. The pool and the answer are references, which hold
    // because both live in the loop body until block_on has returned.
    BackendRuntime::block_on([](BlockingPool& pool, fs::path game, std::optional<fs::path> tool, fs::path src,
                                fs::path model, std::vector<std::string> candidates,
                                bool& out) -> asio::awaitable<void> {
      out = co_await ensure_model_source(pool, std::move(game), std::move(tool), std::move(src), std::move(model),
                                         std::move(candidates));
    }(pool, game, tool_given, src, model, c.candidates, answer));
    EXPECT_EQ(log_lines(script.log).size(), c.runs ? 1u : 0u);
    // The answer is checked against a separate look at the files afterwards, so it must be right
    // when nothing was run as well as after an export. The tool passed here is the same optional
    // one, since a model of another build counts as current when no tool is given.
    EXPECT_EQ(answer, model_file_current(model, game, tool_given)) << "the answer is whether the source is current";
    if (c.runs) {
      // After an export the marker names the first candidate, without a line feed, whatever it
      // held before.
      EXPECT_EQ(testkit::read_file(src / ".vmdl_src"), "models/a.vmdl_c");
      EXPECT_TRUE(model_file_current(model, game, tool)) << "the new export carries the build";
    }
  }
}

}  // namespace vv::model_export_test
