// Every argument list the program hands Source2Viewer-CLI, run through the fake tool that checks
// them as the released tool (20.0) does; the fake's own refusals; and the version gate.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "src/platform/spawn.h"
#include "src/replays/map_tiles/map_entities.h"
#include "src/replays/map_tiles/rope_layer.h"
#include "src/replays/map_tiles/world_export.h"
#include "src/replays/models_cache/hero_export.h"
#include "src/replays/models_cache/model_export.h"
#include "src/replays/vpk_assets/asset_cache.h"
#include "src/replays/vpk_assets/s2v_version.h"
#include "src/studio/stage_sky.h"
#include "tests/support/fake_s2v.h"
#include "tests/support/files.h"
#include "tests/support/vpk_fixture/vpk_fixture.h"

namespace vv::s2v_calls_test {

namespace fs = std::filesystem;

// A game install of archives with one entry each, a gameinfo.gi, a working folder and the tool.
struct Install {
  // Takes the script by value because the log path is filled in here: whatever a test passes, the
  // calls are logged where refusals() and the tests look for them.
  explicit Install(testkit::FakeToolScript script = {}) {
    test::VpkFixture pak;
    pak.entries.push_back(test::vpk_file("models/a.vmdl_c", ""));
    // Both archives get the same bytes. Calls may name entries the archives do not hold, since the
    // answers come from the fake tool's script.
    const std::string bytes = test::write_vpk_fixture(pak);
    testkit::write_file(citadel / "pak01_dir.vpk", bytes);
    testkit::write_file(citadel / "maps" / "m1.vpk", bytes);
    testkit::write_fake_gameinfo(citadel);
    // The folder has to exist before the first run, as each process is started inside it.
    fs::create_directories(work);
    script.log = log;
    testkit::write_fake_tool(tool, script);
  }
  // Runs the tool in `work`, so relative output paths end up there. The check is an EXPECT because
  // a gtest ASSERT cannot be used in a function that returns a value; when the process cannot be
  // run, the caller gets a default result after the recorded failure.
  platform::SpawnResult run(const std::vector<std::string>& args) const {
    platform::SpawnOptions options;
    options.working_dir = work;
    options.time_limit = std::chrono::seconds(30);
    auto done = platform::run_process(tool, args, options);
    EXPECT_TRUE(done) << done.error();
    return done ? *done : platform::SpawnResult{};
  }
  // The text of the fake's refusal log, which stays empty as long as it accepted the calls.
  std::string refusals() const { return testkit::read_file(testkit::fake_refusal_log(log)); }

  // `tmp` comes first because the paths below are built from it during initialisation, and being
  // destroyed last it outlives them.
  testkit::TempDir tmp{"vv_s2v_calls_"};
  fs::path citadel = tmp / "Deadlock" / "game" / "citadel";
  fs::path work = tmp / "work";
  fs::path log = tmp / "s2v.log";
  fs::path tool = tmp / "Source2Viewer-CLI";
};

// The argument lists come from the program's own builder functions and are not copied out here, so
// a change to a builder is checked against the tool's rules without touching this test.
TEST(S2vCalls, EveryCallOfTheProgramIsAcceptedByTheReleasedRules) {
  Install g;
  const fs::path pak = g.citadel / "pak01_dir.vpk", map = g.citadel / "maps" / "m1.vpk";
  const std::string entry = "maps/m1/entities/default_ents.vents_c";
  const struct {
    const char* name;
    std::vector<std::string> args;
  } calls[] = {
      {"world export", world_export_args(map, "m1", g.work / "world_gltf", 8)},
      {"model export", s2v_export_args(g.citadel, "models/a.vmdl_c", std::nullopt, export_temp_path(g.work / "model.glb"))},
      {"hero export with its clips",
       s2v_export_args(g.citadel, "models/a.vmdl_c", kReplayHeroAnimationList, export_temp_path(g.work / "hero.glb"))},
      {"entity text", map_entities_args(map, g.citadel / "gameinfo.gi", entry, g.work / kEntityToolOutputFile)},
      {"entity listing", map_entities_listing_args(map, entry)},
      {"asset extraction", asset_extraction_args(pak, "panorama/images/a_psd.vtex_c,scripts/heroes.vdata_c", g.work)},
      {"sky texture", sky_export_args(pak, "materials/skybox/sky_day.vtex_c", g.work / "sky")},
      {"rope physics bounds", rope_bounds_args(pak, "models/a.vmdl_c")},
      {"version", {"--version"}},
  };
  // Exit code 0 alone is not enough: the error output must be empty too, and after the loop the
  // refusal log as well.
  for (const auto& call : calls) {
    SCOPED_TRACE(call.name);
    const platform::SpawnResult done = g.run(call.args);
    EXPECT_EQ(done.exit_code, 0) << done.stderr_text;
    EXPECT_EQ(done.stderr_text, "");
  }
  EXPECT_EQ(g.refusals(), "");
  // Nine calls are made and eight appear in this log, the version question being the ninth.
  EXPECT_EQ(testkit::fake_log_lines(g.log).size(), std::size(calls) - 1) << "--version is logged apart";
}

// The fake refuses what the released tool refuses, with its exit code and text: each earlier
// form of the program's calls would fail so.
TEST(S2vCalls, TheFakeRefusesWhatTheReleasedToolRefuses) {
  // Each case expects one particular complaint. The order of the checks matters as well: the "-q"
  // case also has a glTF option without "-d", yet the unknown argument is what gets reported.
  Install g;
  const std::string map = (g.citadel / "maps" / "m1.vpk").string();
  const std::string out = (g.work / "o.glb").string();
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {"-q has never existed",
       {"-i", map, "-f", "maps/m1/world.vwrld_c", "-o", g.work.string(), "--gltf_export_format", "gltf", "-q"},
       "Argument '-q' is not recognized."},
      {"--quiet neither", {"-i", map, "-l", "--quiet"}, "Argument '--quiet' is not recognized."},
      {"a glTF option without -d", {"-i", map, "-f", "x.vmdl_c", "--gltf_export_format", "glb", "-o", out},
       "Exporting to glTF requires specifying -d argument."},
      {"an animation list without the animations",
       {"-i", map, "-f", "x.vmdl_c", "-d", "--gltf_export_format", "glb", "--gltf_animation_list", "idle", "-o", out},
       "glTF animation filter is only valid when exporting animations."},
      {"a --game file that is not there", {"-i", map, "--game", (g.tmp / "none.gi").string(), "-l"},
       "Game \"" + (g.tmp / "none.gi").string() + "\" does not exist."},
      {"an input that is not there", {"-i", (g.tmp / "none.vpk").string(), "-l"},
       "Input \"" + (g.tmp / "none.vpk").string() + "\" does not exist."},
      {"an option without its value", {"-i", map, "-o"}, "Argument '-o' requires a value."},
      {"no input", {"-l"}, "Required argument 'input' was not specified."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::SpawnResult done = g.run(c.args);
    EXPECT_EQ(done.exit_code, 1);
    EXPECT_EQ(done.stderr_text, c.error + "\n");
  }
  // One refusal line per case, eight in all, so none was turned down without being logged.
  EXPECT_EQ(testkit::fake_log_lines(testkit::fake_refusal_log(g.log)).size(), std::size(cases));
}

TEST(S2vCalls, DashOutputIsAFileAndAListingOfNothingPrintsNothing) {
  // The rule is marked as not meant for listings. It therefore supplies the text for the "-d"
  // call, while the "-l" call for the same entry has nothing to print and still exits with 0.
  Install g({.rules = {{.f_pattern = "*/default_ents.vents_c", .listing = false,
                        .output_text = std::string(testkit::kFakeEntityText)}}});
  const std::string map = (g.citadel / "maps" / "m1.vpk").string();
  const platform::SpawnResult dash = g.run({"-i", map, "-f", "maps/m1/entities/default_ents.vents_c", "-d", "-o", "-"});
  EXPECT_EQ(dash.exit_code, 0);
  EXPECT_EQ(dash.stdout_text, "") << "the released tool prints no decompiled text for \"-o -\"";
  // The dash was taken as a plain file name, relative to the working folder that run() sets.
  EXPECT_EQ(testkit::read_file(g.work / "-"), testkit::kFakeEntityText);
  const platform::SpawnResult listing = g.run({"-i", map, "-l", "-f", "maps/m1/entities/default_ents.vents_c"});
  EXPECT_EQ(listing.exit_code, 0);
  EXPECT_EQ(listing.stdout_text, "");
}

// Only the first two numbers are kept, so 20.0.5234 gives {20, 0} and the build number and commit
// are ignored. The "Version:" label may be missing, as in "21.3.1", but the digit in the name
// "Source2Viewer-CLI" of a usage text must not pass for a version.
TEST(S2vVersion, TheNumbersOfTheAnswer) {
  const struct {
    const char* text;
    std::optional<S2vVersion> want;
  } cases[] = {
      {"Version: 20.0.5234+a06886f7d06049052d32a7381ec05523064a2ca0\nOS: Ubuntu 24.04 (X64)\nWebsite: https://s2v.app",
       S2vVersion{20, 0}},
      {"Version: 19.2.0+1f2e3d\n", S2vVersion{19, 2}},
      {"Version: 20.1.0-dev.12+f503e9ff\n", S2vVersion{20, 1}},
      {"  21.3.1\n", S2vVersion{21, 3}},
      {"Version: unknown\n", std::nullopt},
      {"", std::nullopt},
      {"Usage: Source2Viewer-CLI [options]", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_s2v_version(c.text), c.want) << c.text;
}

// A tool older than 20.0 is refused before any export, with one text; 20.0 and a main-branch
// build pass. The version is asked once while the file stays as it is.
TEST(S2vVersion, ATooOldToolIsRefusedBeforeAnyExport) {
  const std::string too_old =
      "Source2Viewer-CLI 19.2 is too old: version 20.0 or newer is needed (Install Source2Viewer-CLI in Settings puts "
      "in the newest)";
  const struct {
    const char* version;
    std::string error;  // empty: usable
  } cases[] = {
      {"19.2.0+8b2c0f1", too_old},
      {"20.0.0+a06886f7d", ""},
      {"20.1.0-dev.12+f503e9ff", ""},
  };
  // Each round has its own Install and so its own tool path; an answer remembered for one case
  // cannot serve the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    Install g({.version = c.version});
    const Status usable = s2v_tool_usable(g.tool);
    EXPECT_EQ(usable ? std::string() : usable.error(), c.error);
    (void)s2v_tool_usable(g.tool);
    // The second call's result is dropped on purpose. What counts is that the log of version
    // questions still holds one line after two calls.
    EXPECT_EQ(testkit::fake_log_lines(fs::path(g.log.string() + ".version")).size(), 1u) << "asked once";
    // Usable versions stop here, as the exports below are expected to be refused.
    if (c.error.empty()) continue;

    // The map's world export, the hideout's hero export and the pictures all stop at it.
    testkit::TempDir data("vv_s2v_old_data_");
    // The three exports are called directly, without an earlier usability check by the caller, and
    // each must bring back the same text in its error detail.
    auto world = export_world_gltf("m1", g.tmp / "Deadlock", g.tool, data.path());
    ASSERT_FALSE(world);
    EXPECT_EQ(world.error().detail, c.error);
    const ExportStatus hero = run_hero_gltf_export(g.tmp / "Deadlock", g.tool, g.work, "models/a.vmdl_c", "idle",
                                                   g.work / "hero.glb", "export");
    ASSERT_FALSE(hero);
    EXPECT_EQ(hero.error().detail, c.error);
    const auto pictures = extract_with_s2v(g.tool, g.citadel / "pak01_dir.vpk", g.work, {"a.vtex_c"});
    ASSERT_FALSE(pictures);
    EXPECT_EQ(pictures.error().detail, c.error);
    // Calls other than "--version" would be written to this log, so its absence shows that the
    // three exports stopped before running the tool for their own work.
    EXPECT_FALSE(fs::exists(g.log)) << "no call but --version ran";
  }
}

// A tool that fails "--version" is asked once for every caller, the ones waiting meanwhile
// included, while another tool file is asked on its own; once the file changes it is asked again.
TEST(S2vVersion, AFailedAnswerIsKeptPerToolFile) {
  // The script waits until a file named after the tool plus ".gate" appears, then fails with
  // "boom". This lets the test hold the version question open for as long as it needs.
  Install broken({.version_prelude = "while [ ! -e \"$0.gate\" ]; do sleep 0.02; done\necho boom >&2; exit 1"});
  const fs::path asked = broken.log.string() + ".version";
  const fs::path gate = broken.tool.string() + ".gate";
  const std::string failure =
      "Source2Viewer-CLI at " + broken.tool.string() + " did not tell its version (exit code 1): boom";
  // Sized before the threads start, so the references they hold stay valid. Each thread writes its
  // own element and the texts are read after the joins, which is why no lock is needed; `answered`
  // is read while they run and has to be atomic.
  std::vector<std::string> got(6);
  std::atomic<int> answered = 0;
  std::vector<std::thread> callers;
  for (auto& text : got)
    callers.emplace_back([&] {
      const Status usable = s2v_tool_usable(broken.tool);
      text = usable ? "usable" : usable.error();
      ++answered;
    });
  // Waits up to 500 x 10 ms = 5 s for the first question to reach the tool, so that the checks
  // below run while it is still unanswered.
  for (int i = 0; i < 500 && testkit::fake_log_lines(asked).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(testkit::fake_log_lines(asked).size(), 1u);

  Install other;
  EXPECT_TRUE(s2v_tool_usable(other.tool)) << "another file does not wait for the one being asked";
  // Still 0 after the other tool has answered: the six callers are all held back by the closed
  // gate.
  EXPECT_EQ(answered, 0);

  // Opening the gate must come before the joins, since the callers are waiting for the answer it
  // holds back.
  testkit::write_file(gate, "");
  for (auto& t : callers) t.join();
  for (const auto& text : got) EXPECT_EQ(text, failure);
  // A caller that arrives after the failure gets the remembered text too, and the count of
  // questions stays at one.
  const Status again = s2v_tool_usable(broken.tool);
  EXPECT_EQ(again ? std::string() : again.error(), failure);
  EXPECT_EQ(testkit::fake_log_lines(asked).size(), 1u) << "asked once";

  // The new script has no prelude, so it answers at once. It keeps the same log, which is why the
  // count goes from 1 to 2.
  testkit::write_fake_tool(broken.tool, {.log = broken.log});
  EXPECT_TRUE(s2v_tool_usable(broken.tool)) << "a changed file is asked again";
  EXPECT_EQ(testkit::fake_log_lines(asked).size(), 2u);
  const Status gone = s2v_tool_usable(broken.tmp / "nothing-here");
  EXPECT_EQ(gone ? std::string() : gone.error(), "Source2Viewer-CLI is not at " + (broken.tmp / "nothing-here").string());
}

}  // namespace vv::s2v_calls_test
