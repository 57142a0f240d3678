// The export jobs' choice of archive model, in one table over small paks and a fake tool.
#include <gtest/gtest.h>

#include <functional>

#include "src/replays/models_cache/model_export.h"
#include "tests/support/model_export_kit.h"

namespace vv::export_jobs_test {

namespace fs = std::filesystem;
using model_export_kit::box_glb;
using model_export_kit::exported_paths;
using model_export_kit::make_game_dir;

// One row of the table: what the archive holds, how the tool behaves, which job runs, and what
// must be left behind afterwards.
struct JobCase {
  const char* name;
  // No value means the game folder itself is absent, which is different from an archive without a
  // matching entry.
  std::optional<std::vector<std::string>> pak;  // none: no archive at all
  // A rule with exit code 1 makes the tool fail for that one model.
  std::vector<testkit::FakeToolRule> rules;     // per "-f"; other runs write the model
  std::function<Result<bool>(ModelExportPaths)> job;
  bool want;
  // Compared as a whole and in order, so an extra run or a swapped one fails the case.
  std::vector<std::string> exported;  // the "-f" of every run
  // No value means the marker file must not exist.
  std::optional<std::string> marker;
};

TEST(ExportJobs, ChoiceOfArchiveModel) {
  const std::vector<std::string> three = {"models/x.vmdl_c", "models/y.vmdl_c", "models/z.vmdl_c"};
  // Two pairs of rows are best read together. With one candidate in the archive, just that one is
  // tried, but with none there each candidate is run in turn. And when a first candidate fails and
  // the second exports, model_export_job leaves a marker while the world prop job leaves none,
  // although both answer true.
  const JobCase cases[] = {
      {"an entry differing in case is exported as the archive writes it",
       std::vector<std::string>{"Models/Items/Item_Crate.vmdl_c"}, {},
       [](ModelExportPaths p) { return world_prop_extract_job(p, WorldPropModelKind::BreakableBox); }, true,
       {"Models/Items/Item_Crate.vmdl_c"}, std::nullopt},
      {"NPC keyword fallback: only an entry under models/npc ending .vmdl_c counts",
       std::vector<std::string>{"models/npc/trooper_amber_old.vmdl_c", "models/props/amber_trooper_prop.vmdl_c",
                                "models/npc_units/amber_trooper_v9.vmdl", "models/npc_units/new/Amber_Trooper_v9.vmdl_c"},
       {}, [](ModelExportPaths p) { return npc_extract_job(p, NpcModelKind::TrooperAmber); }, true,
       {"models/npc_units/new/Amber_Trooper_v9.vmdl_c"}, std::nullopt},
      {"NPC candidates before keywords, the second candidate found",
       std::vector<std::string>{"models/npc/trooper/Trooper.vmdl_c", "models/npc/amber_trooper.vmdl_c"}, {},
       [](ModelExportPaths p) { return npc_extract_job(p, NpcModelKind::TrooperAmber); }, true,
       {"models/npc/trooper/Trooper.vmdl_c"}, std::nullopt},
      {"no archive: the NPC's first candidate, and nothing starts",
       std::nullopt, {}, [](ModelExportPaths p) { return npc_extract_job(p, NpcModelKind::Midboss); }, false, {},
       std::nullopt},
      {"neutral: the kind's path as the archive writes it",
       std::vector<std::string>{"models/abilities/Rabbit/rabbit.vmdl_c"}, {},
       [](ModelExportPaths p) { return neutral_extract_job(p, NeutralModelKind::HideoutRabbit); }, true,
       {"models/abilities/Rabbit/rabbit.vmdl_c"}, std::nullopt},
      {"world prop kind 3 with only its third candidate present",
       std::vector<std::string>{"models/abilities/bat.vmdl_c"},
       {{.f_pattern = "models/abilities/bat.vmdl_c", .exit_code = 1}},
       [](ModelExportPaths p) { return world_prop_extract_job(p, WorldPropModelKind::HealingBat); }, false,
       {"models/abilities/bat.vmdl_c"}, std::nullopt},
      {"world prop with none present: every candidate in turn",
       std::vector<std::string>{"models/unrelated.vmdl_c"},
       {{.f_pattern = "models/items/item_crate_tough_2.vmdl_c", .exit_code = 1}},
       [](ModelExportPaths p) { return world_prop_extract_job(p, WorldPropModelKind::HeavyBox); }, true,
       {"models/items/item_crate_tough_2.vmdl_c", "models/items/item_crate_tough.vmdl_c"}, std::nullopt},
      {"export job: the first fails, the second exports, the marker names the first",
       std::vector<std::string>(three), {{.f_pattern = "models/x.vmdl_c", .exit_code = 1}},
       [three](ModelExportPaths p) { return model_export_job(p, three); }, true,
       {"models/x.vmdl_c", "models/y.vmdl_c"}, "models/x.vmdl_c"},
      {"export job: every candidate fails, no marker",
       std::vector<std::string>{"models/x.vmdl_c"}, {{.f_pattern = "models/x.vmdl_c", .exit_code = 1}},
       [](ModelExportPaths p) { return model_export_job(p, {"models/x.vmdl_c"}); }, false, {"models/x.vmdl_c"},
       std::nullopt},
      {"export job with no candidates runs nothing", std::vector<std::string>(three), {},
       [](ModelExportPaths p) { return model_export_job(p, {}); }, false, {}, std::nullopt},
  };
  for (const JobCase& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempDir dir;
    // Without a pak the path points at a folder that nothing creates.
    const fs::path game = c.pak ? make_game_dir(dir.path(), *c.pak) : dir / "game";
    testkit::FakeToolScript script;
    script.log = dir / "s2v.log";
    // The fake tool hands out this box as its exported model wherever no rule makes it fail.
    script.output_file = box_glb(dir.path());
    script.rules = c.rules;
    const fs::path tool = testkit::write_fake_tool(dir / "s2v", script);
    // Neither this folder nor its parents are made here; creating them is up to the job.
    const fs::path src = dir / "models" / "src" / "kind";
    auto answer = c.job({src, game, tool, src / "model.glb"});
    // Two layers of outcome: an error means the job could not do its work, while a plain false
    // means it ran and ended without a model. Every row expects the second layer, even where the
    // tool fails or never starts.
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, c.want);
    EXPECT_EQ(exported_paths(script.log), c.exported);
    // Holds for the false answers too, so the folder is made even when nothing is exported.
    EXPECT_TRUE(fs::is_directory(src));
    if (c.marker) {
      // The marker holds the first candidate and not the one that worked: x fails, y exports, and
      // the file says models/x.vmdl_c.
      EXPECT_EQ(testkit::read_file(src / ".vmdl_src"), *c.marker);
    } else {
      EXPECT_FALSE(fs::exists(src / ".vmdl_src"));
    }
  }
}

// Here the jobs must return an error and not false, since the folder they export into cannot be
// made.
TEST(ExportJobs, SourceFolderThatIsAFile) {
  testkit::TempDir dir;
  const fs::path src = dir / "src";
  testkit::write_file(src, "a file");
  // Neither the game folder nor the tool exists. The expected messages are all about the source
  // folder, so that failure has to be reported ahead of anything concerning the other two.
  const ModelExportPaths p{src, dir / "game", dir / "s2v", src / "model.glb"};
  // All four jobs run while this array is built, against the same blocked path. Each has its own
  // wording, which shows which job failed.
  const std::pair<Result<bool>, std::string> answers[] = {
      {npc_extract_job(p, NpcModelKind::Guardian), "Failed creating npc src dir: "},
      {neutral_extract_job(p, NeutralModelKind::Bug), "Failed creating neutral src dir: "},
      {world_prop_extract_job(p, WorldPropModelKind::GoldenStatue), "Failed creating world prop src dir: "},
      {model_export_job(p, {"models/x.vmdl_c"}), "Failed creating model src dir: "},
  };
  for (const auto& [answer, prefix] : answers) {
    ASSERT_FALSE(answer) << prefix;
    EXPECT_TRUE(answer.error().starts_with(prefix)) << answer.error();
    // Something must follow the prefix, so an error that leaves out the reason does not pass.
    EXPECT_GT(answer.error().size(), prefix.size());
  }
}

}  // namespace vv::export_jobs_test
