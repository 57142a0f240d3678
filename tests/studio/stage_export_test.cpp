// The stage export job against a fake Source2Viewer-CLI: what runs, what is reused, and the
// failure texts; dir_file_stats.
#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "src/core/atomic_file.h"
#include "src/replays/map_tiles/world_export.h"
#include "src/replays/vpk_assets/game_build.h"
#include "src/studio/stage_export.h"
#include "tests/support/fake_s2v.h"
#include "tests/support/damage_kit.h"
#include "tests/support/files.h"
#include "tests/support/game_build_kit.h"
#include "tests/support/gltf_builder/gltf_builder.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

namespace stage_export_test {

// The entity text the fake tool prints for the map's entity lump: three blocks, each opened by
// "====". Two sit at the same origin, one of them with startdisabled 1, and the third is at the
// map's zero point. At least one light must end up in lights.json, because the reuse scenario
// expects that file to differ from "[]".
constexpr std::string_view kLump =
    "====\nclassname light_omni2\norigin \"[11600, -6140, -300]\"\nbrightness 2\n"
    "====\nclassname light_barn\norigin \"[0, 0, 0]\"\n"
    "====\nclassname light_rect\norigin \"[11600, -6140, -300]\"\nstartdisabled 1\n";

// A game folder with the hideout's map archive, a data folder and the tool's world export.
struct Scene {
  // The members below are initialised before this body runs, so the paths are ready here. The
  // archive is an empty file: the tests take its contents from the fake tool's answers, and its
  // presence and build are what the job looks at.
  Scene() {
    fs::create_directories(game / "game/citadel/maps");
    testkit::write_file(game / "game/citadel/maps/dl_hideout.vpk", "");
    testkit::write_file(game / "game/citadel/gameinfo.gi", "");
    testkit::write_stage_fixture(prepared / "maps/dl_hideout");
  }
  // Answers the world export from the prepared folder. A rule without .prepared leaves no
  // world.gltf behind, which one scenario uses to get a run that exits 0 yet fails.
  testkit::FakeToolRule world_rule() const {
    return {.f_pattern = "maps/*/world.vwrld_c", .prepared = prepared};
  }
  // Answers the entity run with kLump. The sleep holds that run open so that a second job can
  // overlap it.
  static testkit::FakeToolRule entity_rule(double sleep = 0) {
    return {.f_pattern = "*/default_ents.vents_c", .listing = false, .sleep_seconds = sleep,
            .output_text = std::string(kLump)};
  }
  // Must be called before the job, since it writes the executable that request() points to. Its
  // log is the file runs() reads.
  void tool(std::vector<testkit::FakeToolRule> rules) { testkit::write_fake_tool(s2v, {.log = log, .rules = std::move(rules)}); }
  StageExportRequest request() const { return stage_export_request(default_stage_preset(), data, game, s2v, {}); }
  // One entry per logged tool run. A missing log means the tool was not started, so the result is
  // empty rather than an error.
  std::vector<std::string> runs() const {
    std::vector<std::string> out;
    if (!fs::exists(log)) return out;
    std::istringstream in(testkit::read_file(log));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // The stage's and the world's folders of the game build now.
  fs::path chunk_dir() const {
    // The build is read from the game folder at each call, so the path changes once the archive or
    // version does. Tests that need the earlier folder keep the path, or delete the folder, before
    // touching the game.
    return stage_chunk_dir(data, "hideout_main_lounge_-156.1_-8.9_294.6_y0_r28", game_map_build(game, "dl_hideout"));
  }
  fs::path export_dir() const { return world_export_dir(data, "dl_hideout", game_map_build(game, "dl_hideout")); }

  // Declared first because the paths below are built from it in their initialisers.
  testkit::TempDir tmp{"vv_stage_export_"};
  std::optional<AssetFailure> no_room;  // what the job told of a full disk
  fs::path data = tmp / "data", game = tmp / "game", prepared = tmp / "prepared", log = tmp / "s2v.log",
           s2v = tmp / "Source2Viewer-CLI";
};

// Counts entries, not occurrences: a line that holds the part twice still adds one.
size_t count_with(const std::vector<std::string>& runs, std::string_view part) {
  size_t n = 0;
  for (const auto& r : runs) n += r.find(part) != std::string::npos;
  return n;
}

}  // namespace stage_export_test

using stage_export_test::count_with;
using stage_export_test::Scene;

// Each row gets its own Scene: setup prepares the tool and may alter or replace the request, the
// job runs once, and check judges the outcome and what is left on disk. An ASSERT inside a check
// leaves that lambda alone, so the remaining rows still run.
TEST(StageExport, Scenarios) {
  using Outcome = StageExportOutcome;
  struct Case {
    const char* name;
    std::function<void(Scene&, StageExportRequest&)> setup;
    std::function<void(Scene&, const Outcome&)> check;
  };
  // A full disk under one of the job's own writes: its text, and DiskFull named by the data folder.
  const auto full_disk_under = [](const char* file, const char* text_head) {
    // The lambdas copy the two pointers, which point to string literals, so they stay valid after
    // this helper has returned.
    return Case{file,
                [file](Scene& s, StageExportRequest& r) {
                  s.tool({s.world_rule(), Scene::entity_rule()});
                  // Matches on the file name alone: the named file gets ENOSPC, while 0 lets the
                  // job's other writes through.
                  set_atomic_write_fault([file](const fs::path& t) { return t.filename() == file ? ENOSPC : 0; });
                  r.no_room = [&s](const AssetFailure& f) { s.no_room = f; };
                },
                [file, text_head](Scene& s, const Outcome& o) {
                  // Cleared before the first ASSERT, which could return early and leave the fault
                  // set for the rows that follow.
                  set_atomic_write_fault(nullptr);
                  ASSERT_FALSE(o);
                  EXPECT_EQ(o.error().detail, text_head + (s.chunk_dir() / file).string() + ": No space left on device");
                  ASSERT_TRUE(s.no_room);
                  EXPECT_EQ(s.no_room->cause, AssetFailureCause::DiskFull);
                  ASSERT_TRUE(s.no_room->disk);
                  EXPECT_EQ(s.no_room->disk->folder, s.data.string()) << "not the stage's own folder";
                  EXPECT_GT(s.no_room->disk->needed_bytes, 0u) << "the file's size";
                  EXPECT_EQ(s.no_room->detail, o.error().detail);
                }};
  };
  const Case cases[] = {
      {"a sky-only preset starts no tool and makes no stage folder",
       [](Scene& s, StageExportRequest& r) {
         // The tool would answer properly if it were asked, so the empty log below shows that the
         // job did not ask.
         s.tool({s.world_rule(), Scene::entity_rule()});
         // Picked by position; the preset_id check fails if the list is reordered and another
         // preset lands at index 12.
         r = stage_export_request(stage_presets()[12], s.data, s.game, s.s2v, {});
       },
       [](Scene& s, const Outcome& o) {
         ASSERT_TRUE(o) << o.error().detail;
         EXPECT_EQ(o->preset_id, "sky_dusk");
         EXPECT_FALSE(o->chunk_high || o->chunk_low || o->skybox_exr || o->skybox_preview_png);
         EXPECT_TRUE(s.runs().empty());
         EXPECT_FALSE(fs::exists(s.data / "studio/maps/chunks_v5"));
       }},
      {"a built stage is cached and reused with the game folder gone",
       [](Scene& s, StageExportRequest&) { s.tool({s.world_rule(), Scene::entity_rule()}); },
       [](Scene& s, const Outcome& o) {
         ASSERT_TRUE(o) << o.error().detail;
         EXPECT_EQ(o->chunk_high, s.chunk_dir() / "chunk_high.glb");
         EXPECT_EQ(o->chunk_low, s.chunk_dir() / "chunk_low.glb");
         EXPECT_TRUE(fs::exists(*o->chunk_high) && fs::exists(*o->chunk_low));
         EXPECT_NE(testkit::read_file(s.chunk_dir() / "lights.json"), "[]");
         // One world export plus one entity run.
         ASSERT_EQ(s.runs().size(), 2u);
         EXPECT_EQ(count_with(s.runs(), "world.vwrld_c"), 1u);
         // With the game gone its build can't be read any more, yet the second job must return the
         // same chunk and leave the log at two runs. The expected path comes from the first
         // outcome, as chunk_dir() would now work from a missing folder.
         fs::remove_all(s.game);
         auto again = run_stage_export_job(s.request());
         ASSERT_TRUE(again) << again.error().detail;
         EXPECT_EQ(again->chunk_high, o->chunk_high);
         EXPECT_EQ(s.runs().size(), 2u);
       }},
      {"a world.gltf without the marker is exported again",
       [](Scene& s, StageExportRequest&) {
         s.tool({s.world_rule(), Scene::entity_rule()});
         // Puts an export in place by hand but leaves out the marker, so the files alone must not
         // count as a finished export.
         testkit::write_stage_fixture(s.export_dir() / "maps/dl_hideout");
       },
       [](Scene& s, const Outcome& o) {
         ASSERT_TRUE(o) << o.error().detail;
         EXPECT_EQ(count_with(s.runs(), "world.vwrld_c"), 1u);
       }},
      {"the marker without world.gltf is exported again",
       [](Scene& s, StageExportRequest&) {
         s.tool({s.world_rule(), Scene::entity_rule()});
         // The opposite half: the marker is there but the export it vouches for is not. Reuse
         // needs both.
         testkit::write_file(s.export_dir() / ".export_v2_ok", "dl_hideout\n\n");
       },
       [](Scene& s, const Outcome& o) {
         ASSERT_TRUE(o) << o.error().detail;
         EXPECT_EQ(count_with(s.runs(), "world.vwrld_c"), 1u);
       }},
      {"exit 0 without world.gltf fails",
       [](Scene& s, StageExportRequest&) { s.tool({{.f_pattern = "maps/*/world.vwrld_c"}}); },
       [](Scene&, const Outcome& o) {
         ASSERT_FALSE(o);
         EXPECT_TRUE(o.error().detail.starts_with("Failed extracting dl_hideout: ")) << o.error().detail;
       }},
      {"the failure detail is cut after 280 characters",
       [](Scene& s, StageExportRequest&) {
         s.tool({{.f_pattern = "maps/*/world.vwrld_c", .exit_code = 1, .stderr_text = std::string(400, 'x')}});
       },
       [](Scene&, const Outcome& o) {
         ASSERT_FALSE(o);
         // The limit covers the tool's text and not the prefix: 400 characters go in, 280 come
         // out, with nothing added to show the cut.
         EXPECT_EQ(o.error().detail, "Failed extracting dl_hideout: " + std::string(280, 'x'));
       }},
      {"with no output at all the detail is the exit status",
       [](Scene& s, StageExportRequest&) { s.tool({{.f_pattern = "maps/*/world.vwrld_c", .exit_code = 1}}); },
       [](Scene&, const Outcome& o) {
         ASSERT_FALSE(o);
         EXPECT_EQ(o.error().detail, "Failed extracting dl_hideout: exit code 1");
       }},
      {"a map without an entity lump has no lights",
       [](Scene& s, StageExportRequest&) {
         // The listing gives no output and the other entity rule exits with 1. The job must still
         // succeed and write an empty light list.
         s.tool({s.world_rule(),
                 {.f_pattern = "*/default_ents.vents_c", .listing = true},
                 {.f_pattern = "*/default_ents.vents_c", .exit_code = 1}});
       },
       [](Scene& s, const Outcome& o) {
         ASSERT_TRUE(o) << o.error().detail;
         EXPECT_EQ(testkit::read_file(s.chunk_dir() / "lights.json"), "[]");
       }},
      {"the map archive is tested before a finished export is reused",
       [](Scene& s, StageExportRequest&) { s.tool({s.world_rule(), Scene::entity_rule()}); },
       [](Scene& s, const Outcome& o) {
         ASSERT_TRUE(o) << o.error().detail;
         // Removing the stage forces the job past the chunk cache to the world export, which is
         // still complete. This has to come before the archive is removed, because chunk_dir()
         // depends on the archive's build.
         fs::remove_all(s.chunk_dir());
         fs::remove(s.game / "game/citadel/maps/dl_hideout.vpk");
         auto again = run_stage_export_job(s.request());
         ASSERT_FALSE(again);
         EXPECT_EQ(again.error(), (AssetFailure{AssetFailureCause::MapMissing,
                                                "Deadlock map VPK not found: " +
                                                    (s.game / "game/citadel/maps/dl_hideout.vpk").string(),
                                                std::nullopt, "dl_hideout"}));
       }},
      full_disk_under("lights.json", "Failed writing "),
      full_disk_under("chunk_low.glb", "Failed writing GLB "),
      {"a crop that fails otherwise tells no full disk",
       [](Scene& s, StageExportRequest& r) {
         s.tool({s.world_rule(), Scene::entity_rule()});
         // A regular file at the folder's path makes the crop fail for a reason other than ENOSPC,
         // so no_room must stay silent.
         testkit::write_file(s.chunk_dir(), "a file where the folder goes");
         r.no_room = [&s](const AssetFailure& f) { s.no_room = f; };
       },
       [](Scene& s, const Outcome& o) {
         ASSERT_FALSE(o);
         // The message is evaluated just when the check fails, which is when no_room holds a value
         // to read.
         EXPECT_FALSE(s.no_room) << s.no_room->detail;
       }},
      {"no tool: the export cannot start",
       [](Scene&, StageExportRequest& r) { r.s2v_cli.clear(); },
       [](Scene&, const Outcome& o) {
         ASSERT_FALSE(o);
         EXPECT_TRUE(o.error().detail.starts_with("Failed spawning Source2Viewer-CLI for dl_hideout: ")) << o.error().detail;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    StageExportRequest r = s.request();
    c.setup(s, r);
    c.check(s, run_stage_export_job(r));
  }
}

TEST(StageExport, TwoJobsForOneStageCropItOnce) {
  Scene s;
  // A slow entity run: a second job that did not wait for the first would run it again.
  s.tool({s.world_rule(), Scene::entity_rule(1.0)});
  std::optional<StageExportOutcome> a, b;
  // Both jobs share the data folder and the log, so a duplicated crop would show up as extra runs.
  std::thread other([&] { a = run_stage_export_job(s.request()); });
  b = run_stage_export_job(s.request());
  // Joined before the assertions: a is written by the other thread, and an early return with the
  // thread still joinable would end the process.
  other.join();
  // The outer optional is merely a slot filled when the job returns; the inner value tells success
  // from failure.
  ASSERT_TRUE(*a) << a->error().detail;
  ASSERT_TRUE(*b) << b->error().detail;
  EXPECT_EQ(s.runs().size(), 2u) << "one world export and one entity run";
}

// A game update: the stage is exported once again, its old chunk offered meanwhile; the run
// after exports nothing.
TEST(StageExport, AGameUpdateExportsTheStageOnceAgain) {
  for (testkit::BuildChange change : {testkit::BuildChange::ClientVersion, testkit::BuildChange::Archive}) {
    SCOPED_TRACE(change == testkit::BuildChange::ClientVersion ? "ClientVersion" : "archive");
    Scene s;
    s.tool({s.world_rule(), Scene::entity_rule()});
    ASSERT_TRUE(run_stage_export_job(s.request()));
    ASSERT_TRUE(run_stage_export_job(s.request()));
    EXPECT_EQ(count_with(s.runs(), "world.vwrld_c"), 1u);
    EXPECT_FALSE(stale_stage_chunk(s.request()));

    // Kept before the build changes, since chunk_dir() names the new folder afterwards.
    const fs::path old = s.chunk_dir();
    testkit::change_game_build(s.game, change);
    EXPECT_EQ(stale_stage_chunk(s.request()), old / "chunk_high.glb");
    std::vector<fs::path> offered;
    StageExportRequest r = s.request();
    r.stale = [&](const fs::path& chunk) {
      offered.push_back(chunk);
      // Checked inside the callback: a count of 1 is the first build's export, so the new one has
      // not run yet.
      EXPECT_EQ(count_with(s.runs(), "world.vwrld_c"), 1u) << "offered before the export";
    };
    auto rebuilt = run_stage_export_job(r);
    ASSERT_TRUE(rebuilt) << rebuilt.error().detail;
    EXPECT_EQ(offered, std::vector<fs::path>{old / "chunk_high.glb"});
    EXPECT_EQ(rebuilt->chunk_high, s.chunk_dir() / "chunk_high.glb");
    EXPECT_FALSE(fs::exists(old)) << "the install's old build goes once the new one stands";
    EXPECT_EQ(count_with(s.runs(), "world.vwrld_c"), 2u);
    EXPECT_EQ(count_with(s.runs(), "default_ents.vents_c"), 2u);
    EXPECT_FALSE(stage_chunk_stale(s.request()));
    ASSERT_TRUE(run_stage_export_job(r));
    // Two builds with two runs each make 4; this last job adds none.
    EXPECT_EQ(s.runs().size(), 4u) << "the second start after it exports nothing";
    EXPECT_EQ(offered.size(), 1u) << "a current stage is not offered";
  }
}

// Two installs of different builds keep their own stages: going back and forth between them
// exports nothing more, and neither one's stage goes when the other's is made.
TEST(StageExport, EachInstallKeepsItsOwnStage) {
  Scene s;
  s.tool({s.world_rule(), Scene::entity_rule()});
  const fs::path other = s.tmp / "other_game";
  // Scene's own archive is empty, so this text is what makes the second install a different build.
  testkit::write_file(other / "game/citadel/maps/dl_hideout.vpk", "the other build's map");
  testkit::write_file(other / "game/citadel/gameinfo.gi", "");
  const StageExportRequest a = s.request();
  const StageExportRequest b = stage_export_request(default_stage_preset(), s.data, other, s.s2v, {});
  auto first_a = run_stage_export_job(a);
  auto first_b = run_stage_export_job(b);
  ASSERT_TRUE(first_a) << first_a.error().detail;
  ASSERT_TRUE(first_b) << first_b.error().detail;
  EXPECT_NE(first_a->chunk_high, first_b->chunk_high);
  EXPECT_EQ(count_with(s.runs(), "world.vwrld_c"), 2u);
  // Holds pointers rather than copies, so that r == &b below can pick the expected stage.
  for (const StageExportRequest* r : {&a, &b, &a}) {
    auto again = run_stage_export_job(*r);
    ASSERT_TRUE(again) << again.error().detail;
    EXPECT_EQ(again->chunk_high, (r == &b ? first_b : first_a)->chunk_high);
  }
  EXPECT_EQ(count_with(s.runs(), "world.vwrld_c"), 2u) << "a switch back draws the stage made before";
  EXPECT_TRUE(fs::exists(*first_a->chunk_high)) << *first_a->chunk_high;
  EXPECT_TRUE(fs::exists(*first_b->chunk_high)) << *first_b->chunk_high;
}

// A damaged stage file is never offered: the stage is made again, and no stale chunk is given.
TEST(StageExport, ADamagedStageIsMadeAgain) {
  for (const char* file : {"chunk_high.glb", "chunk_low.glb", "lights.json"})
    for (testkit::Damage damage : testkit::kDamages) {
      SCOPED_TRACE(std::string(file) + ", " + testkit::damage_name(damage));
      Scene s;
      s.tool({s.world_rule(), Scene::entity_rule()});
      ASSERT_TRUE(run_stage_export_job(s.request()));
      const std::string before = testkit::read_file(s.chunk_dir() / file);
      testkit::damage_file(s.chunk_dir() / file, damage);
      // Damage does not make a stage stale: the build is unchanged, and there is no older chunk to
      // offer.
      EXPECT_FALSE(stale_stage_chunk(s.request()));
      StageExportRequest r = s.request();
      r.stale = [](const fs::path&) { ADD_FAILURE() << "a damaged stage is offered"; };
      auto again = run_stage_export_job(r);
      ASSERT_TRUE(again) << again.error().detail;
      // Compared with the bytes saved before the damage, so the rebuild must give identical
      // output.
      EXPECT_EQ(testkit::read_file(s.chunk_dir() / file), before) << "made again";
      // Still the first job's single run, so the entity text is kept apart from the three damaged
      // files.
      EXPECT_EQ(count_with(s.runs(), "default_ents.vents_c"), 1u) << "the entity text was whole";
    }
}

TEST(StageExport, DirFileStatsCountsOnlyTheFoldersOwnRegularFiles) {
  testkit::TempDir tmp("vv_dir_stats_");
  testkit::write_file(tmp / "a.bin", "12345");
  testkit::write_file(tmp / "b.bin", "123");
  testkit::write_file(tmp / "sub/c.bin", "1234567");
  // Following the link would give 3 files and 13 bytes, and entering sub would add 7 more bytes.
  // The expected 2 and 8 are a.bin's 5 plus b.bin's 3.
  ASSERT_EQ(::symlink((tmp / "a.bin").c_str(), (tmp / "link.bin").c_str()), 0);
  EXPECT_EQ(dir_file_stats(tmp.path()), (DirFileStats{2, 8}));
  // A missing folder counts as empty instead of raising an error.
  EXPECT_EQ(dir_file_stats(tmp / "missing"), (DirFileStats{0, 0}));
}

}  // namespace
}  // namespace vv
