// The hero groups and the studio's hero export run against a fake tool and small paks.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "src/core/text.h"
#include "src/replays/models_cache/hero_export.h"
#include "src/studio/hero_export_job.h"
#include "src/studio/hero_groups.h"
#include "src/replays/vpk_assets/hero_models.h"
#include "tests/studio/hero_test_kit.h"
#include "tests/support/damage_kit.h"
#include "tests/support/game_build_kit.h"

namespace vv::hero_export_job_test {

namespace fs = std::filesystem;
using hero_test_kit::kNurseModel;

// The table shows the order of the rows: id 87 or class hero_nurse gives Nurse, then id 85 or
// hero_chessmaster gives Solomon, and what is left gets Showcase. 87 with hero_chessmaster fits
// both and stays Nurse. Class names match by letter case, so Hero_Nurse with id 3 falls through to
// Showcase.
TEST(HeroGroups, FirstMatchingRowDecides) {
  struct Case {
    uint32_t id;
    const char* class_name;
    StudioHeroGroup group;
    const char* tag;
    size_t clips;
  } cases[] = {
      {87, "hero_inferno", StudioHeroGroup::Nurse, "local_vmdl_nurse_v4", 34},
      {1, "hero_nurse", StudioHeroGroup::Nurse, "local_vmdl_nurse_v4", 34},
      {87, "hero_chessmaster", StudioHeroGroup::Nurse, "local_vmdl_nurse_v4", 34},
      {85, "hero_inferno", StudioHeroGroup::Solomon, "local_vmdl_solomon_v3", 21},
      {2, "hero_chessmaster", StudioHeroGroup::Solomon, "local_vmdl_solomon_v3", 21},
      {3, "Hero_Nurse", StudioHeroGroup::Showcase, "local_vmdl_showcase_v3", 14},
      {86, "", StudioHeroGroup::Showcase, "local_vmdl_showcase_v3", 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " " << c.class_name);
    HeroAsset hero;
    hero.id = c.id;
    hero.class_name = c.class_name;
    const StudioHeroSource s = studio_hero_source(hero);
    EXPECT_EQ(s.group, c.group);
    EXPECT_EQ(s.tag, c.tag);
    // The names are separated by commas, so n names have n - 1 of them: 33 commas make the 34
    // nurse clips. A trailing comma would count an empty name, which the last check in this loop
    // rules out.
    EXPECT_EQ(std::count(s.animation_list.begin(), s.animation_list.end(), ',') + 1, c.clips);
    EXPECT_EQ(s.animation_list.find_first_of(" \t"), std::string_view::npos);
    EXPECT_TRUE(s.animation_list.starts_with("ui_hero_select,"));
    EXPECT_NE(s.animation_list.back(), ',');
  }
}

// error and exported are independent. Both set means that the tool ran and failed; error alone
// that the job stopped before any model export; exported alone that the run succeeded.
struct ExportCase {
  const char* name;
  // An empty list is not the same as none: it still makes a game folder, whose archive the
  // unreadable_pak case then overwrites, while none leaves the game folder missing.
  std::optional<std::vector<std::string>> pak;  // none: no archive
  std::optional<std::string> url_rest;          // after the bucket prefix; none: no address
  int exit_code = 0;
  std::string stderr_text;
  bool writes_output = true;
  bool stale_output = false;
  bool tool_missing = false;
  bool unreadable_pak = false;
  // The error (exact), or the "-f" value of the one run.
  std::optional<std::string> error;
  std::optional<std::string> exported;
};

TEST(HeroExportJob, RunsTheToolOnceWithTheArchivePath) {
  const std::string wide(500, 'x');
  std::string accents;
  // Each character takes two bytes, so 500 of them are 1,000 bytes and the 240 kept are 480.
  // Counting bytes instead would keep 120 characters, and an odd byte limit would split one.
  for (int i = 0; i < 500; ++i) accents += "\xC3\xA9";  // U+00E9
  std::string accents_240;
  for (int i = 0; i < 240; ++i) accents_240 += "\xC3\xA9";
  const std::string nurse_rest = "models/heroes/nurse/nurse/hero_select.glb";
  const std::string failed = std::string("Source2Viewer-CLI export failed for ") + kNurseModel + ": ";
  // The address gives a derived path, here models/heroes/nurse/nurse.vmdl_c, which is looked up in
  // the archive. An entry may differ from it in letter case, or share just the file name if it
  // lies under models/heroes, so models/props/nurse.vmdl_c is passed over though listed first. The
  // tool gets the entry in its stored spelling. Without an address the class name chooses.
  const ExportCase cases[] = {
      {.name = "an entry differing in letter case is passed as stored",
       .pak = std::vector<std::string>{"Models/Heroes/Nurse/Nurse.vmdl_c"}, .url_rest = nurse_rest,
       .exported = "Models/Heroes/Nurse/Nurse.vmdl_c"},
      {.name = "a file-name match under models/heroes is passed as stored",
       .pak = std::vector<std::string>{"models/props/nurse.vmdl_c", "models/heroes/Nurse_v2/nurse.vmdl_c"},
       .url_rest = nurse_rest, .exported = "models/heroes/Nurse_v2/nurse.vmdl_c"},
      {.name = "an unreadable archive passes the derived path", .pak = std::vector<std::string>{}, .url_rest = nurse_rest,
       .unreadable_pak = true, .exported = kNurseModel},
      {.name = "a derived path the archive check refuses starts nothing",
       .url_rest = "models/heroes/../../etc/hero_select.glb", .error = "No vmdl_c mapping for Nurse"},
      {.name = "without an address the class name finds the archive's model", .pak = std::vector<std::string>{kNurseModel},
       .exported = kNurseModel},
      {.name = "no address and no model of the class starts nothing",
       .pak = std::vector<std::string>{"models/heroes/other/other.vmdl_c"}, .error = "No vmdl_c mapping for Nurse"},
      {.name = "an exit-0 run that writes nothing fails and keeps the last model",
       .pak = std::vector<std::string>{kNurseModel}, .url_rest = nurse_rest, .stderr_text = "warn",
       .writes_output = false, .stale_output = true, .error = failed + "warn", .exported = kNurseModel},
      {.name = "a failed run keeps 240 characters of standard error",
       .pak = std::vector<std::string>{kNurseModel}, .url_rest = nurse_rest, .exit_code = 3, .stderr_text = wide,
       .error = failed + wide.substr(0, 240), .exported = kNurseModel},
      {.name = "multi-byte characters are never cut",
       .pak = std::vector<std::string>{kNurseModel}, .url_rest = nurse_rest, .exit_code = 1,
       .stderr_text = accents, .error = failed + accents_240, .exported = kNurseModel},
  };
  for (const ExportCase& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempDir dir;
    const fs::path game = c.pak ? model_export_kit::make_game_dir(dir.path(), *c.pak) : dir / "game";
    if (c.unreadable_pak) testkit::write_file(game / "game" / "citadel" / "pak01_dir.vpk", "not a vpk");
    testkit::FakeToolScript script;
    script.log = dir / "s2v.log";
    script.exit_code = c.exit_code;
    script.stderr_text = c.stderr_text;
    // An unset output_file makes the fake tool write nothing, which with exit code 0 is the case
    // that must still count as a failure.
    if (c.writes_output) script.output_file = hero_test_kit::hero_glb(dir.path());
    const fs::path tool = testkit::write_fake_tool(dir / "s2v", script);
    const fs::path work = dir / "hero";
    fs::create_directories(work);
    const fs::path out = work / "model.glb";
    if (c.stale_output) testkit::write_file(out, "stale");
    const auto url = c.url_rest ? std::optional(hero_asset_bucket_prefix() + *c.url_rest) : std::nullopt;

    const ExportStatus done =
        run_s2v_gltf_export_job(game, hero_test_kit::nurse(url), tool, work, "idle,run", out, dir / "data");
    std::vector<std::string> f;  // the exports, after the read of the game's hero data
    // The job asks for the game's hero data first, and no rule in this script supplies it, so the
    // model is found by the address or the class name. That request is dropped here to leave the
    // model exports alone.
    for (const std::string& path : model_export_kit::exported_paths(script.log))
      if (path != "scripts/heroes.vdata_c") f.push_back(path);
    EXPECT_EQ(testkit::read_file(testkit::fake_refusal_log(script.log)), "");
    if (c.error) {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error().detail, *c.error);
      EXPECT_TRUE(is_valid_utf8(done.error().detail));
      // The rows with exit code 1 or 3 still let the tool write its output; model.glb must be
      // absent all the same, since a non-zero exit code keeps the new file from taking that name.
      if (c.stale_output) EXPECT_EQ(testkit::read_file(out), "stale") << "a failed run keeps the last model";
      else EXPECT_FALSE(fs::exists(out));
    } else {
      EXPECT_TRUE(done) << done.error().detail;
      EXPECT_EQ(testkit::read_file(out), testkit::read_file(hero_test_kit::hero_glb(dir.path())));
    }
    // Comparing the whole list also counts the runs: a second attempt at the same export would add
    // an entry and fail here.
    EXPECT_EQ(f, c.exported ? std::vector<std::string>{*c.exported} : std::vector<std::string>{});
  }
}

// The decompiled hero data as the tool writes it.
constexpr std::string_view kHeroesVdata =
    "<!-- kv3 encoding:text:version{e21c7f3c-8a33-41c5-9977-a76d3a32aa0d} "
    "format:generic:version{7412167c-06e9-4698-aff2-e63eb59037e7} -->\n{\n"
    "\thero_base = \n\t{\n\t\t_class = \"CitadelHeroData\"\n\t\tm_strModelName = \"\"\n\t}\n"
    "\thero_nurse = \n\t{\n\t\t_class = \"CitadelHeroData\"\n\t\t_base = \"hero_base\"\n\t\tm_HeroID = 87\n"
    "\t\tm_strModelName = resource_name:\"models/heroes_staging/nurse_v3/nurse.vmdl\"\n\t}\n"
    "\thero_nurse_old = \n\t{\n\t\tm_strModelName = \"models\\heroes\\nurse_old\\nurse_old.vmdl\"\n\t}\n}\n";

TEST(HeroModels, FromTheGameDataElseByClassName) {
  // The value loses its resource_name: prefix and quotes, and the file name gains the _c of
  // compiled entries. hero_nurse must match the whole key, or hero_nurse_old beside it could
  // answer instead.
  EXPECT_EQ(hero_vdata_model_path(kHeroesVdata, "hero_nurse"), "models/heroes_staging/nurse_v3/nurse.vmdl_c");
  // Backslashes become slashes, the form in which the archive's entries are written.
  EXPECT_EQ(hero_vdata_model_path(kHeroesVdata, "hero_nurse_old"), "models/heroes/nurse_old/nurse_old.vmdl_c");
  EXPECT_EQ(hero_vdata_model_path(kHeroesVdata, "hero_base"), std::nullopt) << "an empty value names nothing";
  EXPECT_EQ(hero_vdata_model_path(kHeroesVdata, "hero_inferno"), std::nullopt);
  EXPECT_EQ(hero_vdata_model_path(kHeroesVdata, ""), std::nullopt);

  const std::vector<std::string> entries = {"models/props/inferno.vmdl_c",
                                            "models/heroes_staging/inferno_v4/inferno_arms.vmdl_c",
                                            "Models/Heroes_Staging/Inferno_V4/Inferno.vmdl_c",
                                            "models/heroes_wip/gigawatt_v2/gigawatt_body.vmdl_c"};
  // Three entries contain the name. The one under models/props lies outside the hero folders, and
  // inferno_arms comes earlier but only begins with it, so the file named exactly after the class
  // wins, matched without regard to letter case and returned as stored.
  EXPECT_EQ(hero_model_entry_by_class(entries, "hero_inferno"), "Models/Heroes_Staging/Inferno_V4/Inferno.vmdl_c");
  EXPECT_EQ(hero_model_entry_by_class(entries, "hero_gigawatt"), "models/heroes_wip/gigawatt_v2/gigawatt_body.vmdl_c");
  EXPECT_EQ(hero_model_entry_by_class(entries, "hero_atlas"), std::nullopt);
  // Nothing is left after the prefix. An empty name would fit the start of any file name, so it
  // must find nothing.
  EXPECT_EQ(hero_model_entry_by_class(entries, "hero_"), std::nullopt);
}

// The hero's model comes from the game's own hero data, ahead of what the community address maps to.
TEST(HeroExportJob, TheGameDataModelWinsOverTheAddress) {
  testkit::TempDir dir;
  const std::string staged = "models/heroes_staging/nurse_v3/nurse.vmdl_c";
  // Both models are in the archive, so either could be exported and the choice of staged can only
  // come from the hero data.
  const fs::path game = model_export_kit::make_game_dir(dir.path(), {kNurseModel, staged});
  testkit::write_file(dir / "vdata" / "scripts" / "heroes.vdata", kHeroesVdata);
  testkit::FakeToolScript script;
  script.log = dir / "s2v.log";
  script.output_file = hero_test_kit::hero_glb(dir.path());
  // For this one entry the fake tool delivers the prepared folder instead of the GLB, so the job
  // finds kHeroesVdata under scripts/heroes.vdata in its cache folder.
  script.rules = {{.f_pattern = "scripts/heroes.vdata_c", .prepared = dir / "vdata"}};
  const fs::path tool = testkit::write_fake_tool(dir / "s2v", script);
  const fs::path work = dir / "hero";
  fs::create_directories(work);
  const HeroAsset hero = hero_test_kit::nurse(hero_asset_bucket_prefix() + "models/heroes/nurse/nurse/hero_select.glb");
  // Two rounds separate what is cached from what is not: the model is exported in each, the hero
  // data in the first alone, which makes three exports.
  for (int round = 0; round < 2; ++round)
    ASSERT_TRUE(run_s2v_gltf_export_job(game, hero, tool, work, "idle", work / "model.glb", dir / "data"));
  const std::string citadel = (game / "game" / "citadel").string();
  EXPECT_EQ(model_export_kit::exported_paths(script.log),
            (std::vector<std::string>{"scripts/heroes.vdata_c", staged, staged}))
      << "the hero data is decompiled once and kept";
  EXPECT_EQ(model_export_kit::log_lines(script.log).front(),
            "-i " + citadel + "/pak01_dir.vpk -f scripts/heroes.vdata_c -d -o " +
                hero_models_cache_dir(dir / "data").string() + " --threads 4");
  EXPECT_EQ(testkit::read_file(testkit::fake_refusal_log(script.log)), "");

  // A game update decompiles the hero data once again.
  testkit::change_game_build(game, testkit::BuildChange::ClientVersion);
  for (int round = 0; round < 2; ++round)
    ASSERT_TRUE(run_s2v_gltf_export_job(game, hero, tool, work, "idle", work / "model.glb", dir / "data"));
  EXPECT_EQ(model_export_kit::exported_paths(script.log),
            (std::vector<std::string>{"scripts/heroes.vdata_c", staged, staged, "scripts/heroes.vdata_c", staged,
                                      staged}));

  // A copy cut short, changed or empty is decompiled again, once.
  const fs::path copy = hero_models_cache_dir(dir / "data") / "scripts" / "heroes.vdata";
  const auto vdata_runs = [&] {
    const auto paths = model_export_kit::exported_paths(script.log);
    return std::count(paths.begin(), paths.end(), "scripts/heroes.vdata_c");
  };
  for (testkit::Damage damage : testkit::kDamages) {
    SCOPED_TRACE(testkit::damage_name(damage));
    // The count covers the whole log, so each damage is measured against the runs before it: one
    // more after the first round, none after the second. The final comparison shows the copy whole
    // again, the state the next damage starts from.
    const auto before = vdata_runs();
    testkit::damage_file(copy, damage);
    for (int round = 0; round < 2; ++round)
      ASSERT_TRUE(run_s2v_gltf_export_job(game, hero, tool, work, "idle", work / "model.glb", dir / "data"));
    EXPECT_EQ(vdata_runs(), before + 1);
    EXPECT_EQ(testkit::read_file(copy), kHeroesVdata);
  }
}

// The whole command line, the working folder and closed standard input.
TEST(HeroExportJob, CommandLineAndWorkingFolder) {
  testkit::TempDir dir;
  const fs::path game = hero_test_kit::nurse_game_dir(dir.path());
  const fs::path glb = hero_test_kit::hero_glb(dir.path());
  const fs::path tool = dir / "s2v";
  // A script of its own records the model export alone: it answers --version and the hero data
  // request and leaves before the lines that write args, cwd and stdin. The loop ends with o
  // holding the last argument, the output path, where the GLB is copied. cat returns only when
  // standard input ends, so an open one would hang the test.
  testkit::write_file(tool, "#!/bin/sh\n[ \"$1\" = --version ] && echo 'Version: 20.0.0' && exit 0\n"
                            "case \"$*\" in *heroes.vdata_c*) exit 0;; esac\n"
                            "echo \"$@\" >" + testkit::shell_quoted((dir / "args").string()) +
                                "\npwd >" + testkit::shell_quoted((dir / "cwd").string()) +
                                "\ncat >" + testkit::shell_quoted((dir / "stdin").string()) +
                                "\nfor a in \"$@\"; do o=\"$a\"; done\ncp " +
                                testkit::shell_quoted(glb.string()) + " \"$o\"\n");
  ::chmod(tool.c_str(), 0755);
  const fs::path work = dir / "hero";
  fs::create_directories(work);
  const HeroAsset hero = hero_test_kit::nurse(hero_asset_bucket_prefix() + "models/heroes/nurse/nurse/hero_select.glb");
  const std::string list = std::string(studio_hero_source(hero).animation_list);

  ASSERT_TRUE(run_s2v_gltf_export_job(game, hero, tool, work, list, work / "model.glb", dir / "data"));
  const std::string citadel = (game / "game" / "citadel").string();
  // echo puts single blanks between the arguments and a line feed at the end. The output goes to
  // model.exporting.glb and not to model.glb, so a run that fails leaves the last model alone.
  EXPECT_EQ(testkit::read_file(dir / "args"),
            "-i " + citadel + "/pak01_dir.vpk --game " + citadel + "/gameinfo.gi -f " + kNurseModel +
                " -d --gltf_export_format glb --gltf_export_materials --gltf_textures_adapt "
                "--gltf_export_animations --gltf_animation_list " +
                list + " -o " + (work / "model.exporting.glb").string() + "\n");
  // pwd may print the path with symbolic links resolved, which canonical() does for the expected
  // one too.
  EXPECT_EQ(testkit::read_file(dir / "cwd"), fs::canonical(work).string() + "\n");
  EXPECT_EQ(testkit::read_file(dir / "stdin"), "");

  const ExportStatus missing =
      run_s2v_gltf_export_job(game, hero, dir / "no-such-tool", work, list, work / "model.glb", dir / "data");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().detail.starts_with("Source2Viewer-CLI is not at ")) << missing.error().detail;
}

}  // namespace vv::hero_export_job_test
