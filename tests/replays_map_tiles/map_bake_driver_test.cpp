// The map bake driver against a fake Source2Viewer-CLI: the cache test and its re-bakes, the
// world export with its marker, logs and texts, the BakeMap job's single event and one bake per
// map at a time. The world tile bake is stood in for by the fixture atlas here.
#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "src/backend/replays.h"
#include "src/core/atomic_file.h"
#include "src/core/text.h"
#include "src/platform/folder_lock.h"
#include "src/replays/map_tiles/atlas_folder.h"
#include "src/replays/map_tiles/atlas_loader.h"
#include "src/replays/map_tiles/entity_lump.h"
#include "src/replays/map_tiles/map_bake.h"
#include "src/replays/map_tiles/map_manifest.h"
#include "src/replays/map_tiles/tile_layer.h"
#include "src/replays/map_tiles/vanilla_sandbox.h"
#include "src/replays/map_tiles/world_export.h"
#include "src/replays/vpk_assets/asset_failure_cause.h"
#include "src/replays/vpk_assets/game_build.h"
#include "tests/support/damage_kit.h"
#include "tests/support/fake_s2v.h"
#include "tests/support/files.h"
#include "tests/support/game_build_kit.h"
#include "tests/support/map_atlas_tool/atlas_fixture.h"
#include "tests/support/small_disk.h"

namespace vv {
namespace map_bake_driver_test {

namespace fs = std::filesystem;
using testkit::read_file;
using testkit::write_file;

constexpr std::string_view kMap = "dl_midtown";
const std::string kNoPathsText = "No Deadlock folder is set";

// A data folder, a game folder with the map's archive, a fake tool whose world export copies a
// prepared world.gltf, and the real bake steps around a recording stand-in for the tile bake.
struct Driver {
  testkit::TempDir tmp;
  fs::path data = tmp / "data";
  fs::path game = tmp / "game";
  fs::path tool = tmp / "s2v";
  fs::path log = tmp / "s2v.log";
  fs::path prepared = tmp / "prepared";
  fs::path atlas;
  fs::path export_dir;
  fs::path world;
  std::optional<unsigned> processors = 8;
  std::mutex calls_mutex;
  std::vector<std::string> calls;
  MapBakeSteps steps;

  Driver() {
    write_file(game / "game/citadel/maps/dl_midtown.vpk", "vpk");
    write_file(game / "game/citadel/pak01_dir.vpk", "vpk");
    atlas = map_atlas_dir(data, kMap, game_map_build(game, kMap));
    export_dir = world_export_dir(data, kMap, game_map_build(game, kMap));
    world = world_gltf_path(export_dir, kMap);
    write_file(prepared / "maps/dl_midtown/world.gltf", "{}");
    script({.f_pattern = "maps/*/world.vwrld_c", .prepared = prepared});
    const MapBakeSteps real = default_map_bake_steps();
    steps.export_world = [this](std::string_view map, const OptionalPath& g, const OptionalPath& s,
                                const fs::path& d, const std::function<void()>& tool_starts) {
      record("export");
      WorldExportOptions options{processors};
      options.tool_starts = tool_starts;
      options.free_room = [](const fs::path&) { return std::optional<uint64_t>(uint64_t{1} << 30); };
      return export_world_gltf(map, g, s, d, options);
    };
    steps.world_tiles = [this](const fs::path& w, const fs::path&,
                               const fs::path& a) -> ResultOf<std::optional<uint32_t>, AssetFailure> {
      record(w == world ? "tiles" : "tiles:" + w.string());
      if (auto st = testkit::write_fixture_atlas(a); !st) return std::unexpected(AssetFailure{{}, st.error()});
      return std::optional<uint32_t>(1);
    };
    steps.ziplines = [this, real](std::string_view m, const fs::path& d, const OptionalPath& g, const OptionalPath& s,
                                  const fs::path& a, std::optional<uint32_t> texture) {
      record(texture ? "ziplines:" + std::to_string(*texture) : "ziplines:none");
      return real.ziplines(m, d, g, s, a, texture);
    };
    steps.ropes = [this, real](std::string_view m, const fs::path& d, const OptionalPath& g, const OptionalPath& s,
                               const fs::path& a) {
      record("ropes");
      return real.ropes(m, d, g, s, a);
    };
    steps.rope_texture = [this, real](const fs::path& d, const OptionalPath& g, const OptionalPath& s,
                                      const fs::path& a) {
      record("rope_texture");
      return real.rope_texture(d, g, s, a);
    };
    steps.world_props = [this, real](std::string_view m, const fs::path& d, const OptionalPath& g,
                                     const OptionalPath& s, const fs::path& a) {
      record("world_props");
      real.world_props(m, d, g, s, a);
    };
  }
  void record(std::string name) {
    std::lock_guard lock(calls_mutex);
    calls.push_back(std::move(name));
  }
  // The export rule; every other run writes and prints nothing (a listing without a match).
  void script(testkit::FakeToolRule export_rule) {
    testkit::write_fake_tool(tool, {.log = log, .rules = {std::move(export_rule)}});
  }
  std::vector<std::string> runs_of(std::string_view entry) const {
    std::vector<std::string> out;
    const std::string text = read_file(log);
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      if (text.substr(start, end - start).find(entry) != std::string::npos)
        out.push_back(text.substr(start, end - start));
    return out;
  }
  std::vector<std::string> export_runs() const { return runs_of("world.vwrld_c"); }
  MapBakeResult bake(bool with_paths) {
    return bake_map_atlas(kMap, data, with_paths ? OptionalPath(game) : std::nullopt,
                          with_paths ? OptionalPath(tool) : std::nullopt, steps);
  }
  // A complete folder with every optional layer in place.
  void complete_atlas() {
    ASSERT_TRUE(testkit::write_fixture_atlas(atlas));
    ASSERT_TRUE(write_tile_layer(atlas / kZiplinesFile, std::vector<MapMesh>{testkit::fan_mesh(3, 0)}));
    ASSERT_TRUE(write_tile_layer(atlas / kRopesFile, std::vector<MapMesh>{testkit::fan_mesh(4, 0)}));
    const std::vector<uint8_t> png = testkit::fixture_png();
    ASSERT_TRUE(write_rope_texture(atlas, png));
  }
  // What a finished export leaves: the world, its checksums and the marker.
  void finished_export() {
    write_file(world, "{}");
    const std::string_view names[] = {"world.gltf"};
    ASSERT_TRUE(stamp_cache_folder(world.parent_path(), game_map_build(game, kMap), names));
    write_file(export_dir / ".export_v2_ok", "dl_midtown\n" + game_map_build(game, kMap).value() + "\n");
  }
};

const std::vector<std::string> kFullBake = {"export", "tiles", "ziplines:1", "ropes", "rope_texture", "world_props"};

TEST(MapBakeDriver, Scenarios) {
  struct Case {
    const char* name;
    std::function<void(Driver&)> setup;
    bool paths = true;
    std::string error;  // empty: the bake succeeds
    std::vector<std::string> calls;
    size_t export_runs = 0;
    std::function<void(Driver&, const MapAtlas*)> check{};
    std::optional<unsigned> processors = 8;
  };
  std::string accents;
  for (int i = 0; i < 300; ++i) accents += "\u00E9";
  std::string cut_accents;
  for (int i = 0; i < 276; ++i) cut_accents += "\u00E9";

  const Case cases[] = {
      {"a complete folder runs no tool and no tile bake", [](Driver& d) { d.complete_atlas(); }, true, "", {}, 0,
       [](Driver& d, const MapAtlas* a) {
         EXPECT_EQ(a->ziplines.size(), 1u);
         EXPECT_TRUE(a->rope_texture);
         EXPECT_EQ(read_file(d.log), "");
       }},
      {"world props are baked first",
       [](Driver& d) {
         d.complete_atlas();
         fs::remove(d.atlas / kWorldPropsFile);
         write_file(map_entity_lump_path(d.data, kMap),
                    "====\nclassname citadel_breakable_prop\nsubclass_name citadel_breakable_prop_wooden_crate\n"
                    "origin 1 2 3\n");
       },
       false, "", {"world_props"}, 0, [](Driver&, const MapAtlas* a) { EXPECT_EQ(a->props.size(), 1u); }},
      {"untextured ziplines are baked again with the last texture",
       [](Driver& d) {
         d.complete_atlas();
         const std::vector<std::vector<uint8_t>> seven(7, testkit::fixture_png());
         ASSERT_TRUE(write_map_manifest(d.atlas / kManifestFile, std::vector<TileCell>{{0, 0}}, seven, {}));
         ASSERT_TRUE(write_tile_layer(d.atlas / kZiplinesFile, std::vector<MapMesh>{testkit::fan_mesh(3, {})}));
       },
       false, "", {"ziplines:6"}, 0, [](Driver&, const MapAtlas* a) { EXPECT_EQ(a->ziplines.size(), 1u); }},
      {"missing optional layers are made again",
       [](Driver& d) {
         d.complete_atlas();
         fs::remove(d.atlas / kZiplinesFile);
         fs::remove(d.atlas / kRopesFile);
         fs::remove(d.atlas / kRopeTextureFile);
         fs::create_directory(d.atlas / kRopeTextureFile);
       },
       false, "", {"ziplines:1", "ropes", "rope_texture"}, 0,
       [](Driver&, const MapAtlas* a) { EXPECT_FALSE(a->rope_texture); }},
      {"a manifest without overview is baked in full",
       [](Driver& d) {
         d.complete_atlas();
         fs::remove(d.atlas / kOverviewFile);
         d.finished_export();
       },
       true, "", kFullBake, 0},
      {"a damaged manifest is baked in full",
       [](Driver& d) {
         d.complete_atlas();
         write_file(d.atlas / kManifestFile, "VTTM0005 broken");
         d.finished_export();
       },
       false, "", kFullBake, 0, nullptr},
      {"an unmarked world glTF without paths is never baked",
       [](Driver& d) {
         write_file(d.world, "{}");  // what an interrupted export leaves
       },
       false, kNoPathsText, {"export"}, 0, [](Driver& d, const MapAtlas*) { EXPECT_FALSE(fs::exists(d.atlas / kManifestFile)); }},
      {"a finished world glTF without paths is used", [](Driver& d) { d.finished_export(); }, false, "", kFullBake, 0,
       [](Driver& d, const MapAtlas* a) {
         EXPECT_EQ(a->cells.size(), 2u);
         EXPECT_FALSE(a->rope_texture);
         EXPECT_EQ(read_file(d.log), "");
       }},
      {"no world glTF and no paths", nullptr, false, kNoPathsText, {"export"}, 0, nullptr},
      {"an export: marker, logs gone, arguments", nullptr, true, "", kFullBake, 1,
       [](Driver& d, const MapAtlas*) {
         const fs::path link = vanilla_game_dir(d.data, d.game) / "maps";
         EXPECT_EQ(d.export_runs(), std::vector<std::string>{"-i " + (link / "dl_midtown.vpk").string() +
                                                             " -f maps/dl_midtown/world.vwrld_c -d -o " +
                                                             d.export_dir.string() +
                                                             " --gltf_export_format gltf --gltf_export_materials "
                                                             "--threads 8"});
         EXPECT_EQ(read_file(testkit::fake_refusal_log(d.log)), "");
         EXPECT_EQ(read_file(d.export_dir / ".export_v2_ok"), "dl_midtown\n" + *game_map_build(d.game, kMap) + "\n");
         EXPECT_FALSE(fs::exists(d.export_dir / "s2v_stdout.log"));
         EXPECT_FALSE(fs::exists(d.export_dir / "s2v_stderr.log"));
       }},
      {"a world glTF without marker is exported again",
       [](Driver& d) {
         write_file(d.world, "partial");
         write_file(d.world.parent_path() / "stale.bin", "x");
       },
       true, "", kFullBake, 1,
       [](Driver& d, const MapAtlas*) {
         EXPECT_EQ(read_file(d.world), "{}");
         EXPECT_FALSE(fs::exists(d.world.parent_path() / "stale.bin"));
       }},
      {"a finished export is not run again", [](Driver& d) { d.finished_export(); }, true, "", kFullBake, 0},
      {"exit 0 without world glTF", [](Driver& d) { d.script({.f_pattern = "maps/*/world.vwrld_c"}); }, true,
       "Failed extracting dl_midtown: exit code 0", {"export"}, 1,
       [](Driver& d, const MapAtlas*) {
         EXPECT_TRUE(fs::exists(d.export_dir / "s2v_stdout.log"));
         EXPECT_TRUE(fs::exists(d.export_dir / "s2v_stderr.log"));
         EXPECT_FALSE(fs::exists(d.export_dir / ".export_v2_ok"));
       }},
      {"the failure text is cut at 280 characters",
       [accents](Driver& d) {
         d.script({.f_pattern = "maps/*/world.vwrld_c", .exit_code = 3, .stdout_text = "a\x1b" "b",
                   .stderr_text = accents});
         write_file(d.export_dir / "exceptions.txt", "never reached");
       },
       true, "Failed extracting dl_midtown: a\uFFFDb\n" + cut_accents, {"export"}, 1,
       [accents](Driver& d, const MapAtlas*) {
         EXPECT_EQ(read_file(d.export_dir / "s2v_stdout.log"), "a\x1b" "b");
         EXPECT_EQ(read_file(d.export_dir / "s2v_stderr.log"), accents);
       }},
      {"exceptions.txt ends the text",
       [](Driver& d) {
         d.script({.f_pattern = "maps/*/world.vwrld_c", .exit_code = 1, .stdout_text = "out", .stderr_text = "err"});
         write_file(d.export_dir / "exceptions.txt", "Boom\tat x");
       },
       true, "Failed extracting dl_midtown: out\nerr\nBoom\tat x", {"export"}, 1, nullptr},
      {"2 processors give 4 threads", nullptr, true, "", kFullBake, 1,
       [](Driver& d, const MapAtlas*) { EXPECT_TRUE(d.export_runs().at(0).ends_with(" --threads 4")); }, 2},
      {"32 processors give 16 threads", nullptr, true, "", kFullBake, 1,
       [](Driver& d, const MapAtlas*) { EXPECT_TRUE(d.export_runs().at(0).ends_with(" --threads 16")); }, 32},
      {"no map archive", [](Driver& d) { fs::remove(d.game / "game/citadel/maps/dl_midtown.vpk"); }, true,
       "Deadlock map VPK not found: ", {"export"}, 0, nullptr},
      {"a tool that is a folder", [](Driver& d) {
         fs::remove(d.tool);
         fs::create_directory(d.tool);
       },
       true, "Source2Viewer-CLI is not at ", {"export"}, 0, nullptr},
      {"no game folder", [](Driver& d) { fs::remove_all(d.game); }, true, "No game files at ", {"export"}, 0,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Driver d;
    d.processors = c.processors;
    if (c.setup) c.setup(d);
    // Without the paths the build is not known: a new atlas goes to the folder without one.
    const fs::path expected_dir = c.paths || fs::exists(d.atlas) ? d.atlas : map_atlas_dir(d.data, kMap);
    auto atlas = d.bake(c.paths);
    if (c.error.empty()) {
      ASSERT_TRUE(atlas) << atlas.error().detail;
      EXPECT_EQ(atlas->dir, expected_dir);
    } else {
      ASSERT_FALSE(atlas);
      // Texts that end with a path are compared up to it.
      if (c.error.ends_with(": ") || c.error.ends_with(" at "))
        EXPECT_TRUE(atlas.error().detail.starts_with(c.error)) << atlas.error().detail;
      else
        EXPECT_EQ(atlas.error().detail, c.error);
    }
    EXPECT_EQ(d.calls, c.calls);
    EXPECT_EQ(d.export_runs().size(), c.export_runs);
    if (c.check) c.check(d, atlas ? &*atlas : nullptr);
  }
}

// The steps the card shows are the steps that run: the world export only while the tool runs,
// so a bake without the tool (or the game's archive) shows the cache check and then its cause.
// A full disk under the tile bake reaches the answer as it came, not as a damaged file.
TEST(MapBakeDriver, TheStepsShownAreTheStepsThatRun) {
  using S = MapBakeStep;
  struct Case {
    const char* name;
    std::function<void(Driver&)> setup;
    bool paths;
    std::vector<MapBakeStep> steps;
    std::optional<AssetFailureCause> cause;  // none: baked
  } cases[] = {
      {"an export run", nullptr, true, {S::CacheCheck, S::WorldExport, S::Tiles, S::Layers, S::Load}, {}},
      {"a finished export", [](Driver& d) { d.finished_export(); }, true, {S::CacheCheck, S::Tiles, S::Layers, S::Load},
       {}},
      {"a complete atlas", [](Driver& d) { d.complete_atlas(); }, true, {S::CacheCheck, S::Load}, {}},
      {"no tool", nullptr, false, {S::CacheCheck}, AssetFailureCause::NoGameFolder},
      {"no tool located", [](Driver& d) { d.tool.clear(); }, true, {S::CacheCheck},
       AssetFailureCause::ToolNotInstalled},
      // The folder is set and holds the game: the card names the map it lacks, where the player
      // would look for it (not in the sandbox that links it).
      {"no map archive", [](Driver& d) { fs::remove(d.game / "game/citadel/maps/dl_midtown.vpk"); }, true,
       {S::CacheCheck}, AssetFailureCause::MapMissing},
      {"a full disk under the tiles",
       [](Driver& d) {
         d.finished_export();
         d.steps.world_tiles = [](auto&&...) -> ResultOf<std::optional<uint32_t>, AssetFailure> {
           return std::unexpected(cache_write_failure(true, "/data/maps", 7759462, "Failed creating tile tmp: x"));
         };
       },
       true, {S::CacheCheck, S::Tiles}, AssetFailureCause::DiskFull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Driver d;
    if (c.setup) c.setup(d);
    std::vector<MapBakeStep> steps;
    MapBakeSinks sinks;
    sinks.progress = [&](MapBakeStep s) { steps.push_back(s); };
    const OptionalPath tool = d.tool.empty() ? OptionalPath() : OptionalPath(d.tool);
    auto atlas = bake_map_atlas(kMap, d.data, c.paths ? OptionalPath(d.game) : std::nullopt,
                                c.paths ? tool : std::nullopt, d.steps, sinks);
    EXPECT_EQ(steps, c.steps);
    ASSERT_EQ(atlas.has_value(), !c.cause) << (atlas ? "" : atlas.error().detail);
    if (!c.cause) continue;
    EXPECT_EQ(atlas.error().cause, *c.cause) << atlas.error().detail;
    if (c.cause == AssetFailureCause::DiskFull) {
      EXPECT_EQ(atlas.error().disk, (DiskShortfall{"/data/maps", 7759462}));
    }
    if (c.cause == AssetFailureCause::MapMissing) {
      EXPECT_EQ(atlas.error().map, kMap);
      EXPECT_EQ(atlas.error().detail,
                "Deadlock map VPK not found: " + (d.game / "game/citadel/maps/dl_midtown.vpk").string());
    }
  }
}

// The export's own checksums on a full disk: the bake names the disk, not the tool, and the next
// bake after room returns exports and bakes.
TEST(MapBakeDriver, AFullDiskUnderTheExportIsNamed) {
  Driver d;
  bool full = true;
  set_atomic_write_fault(
      [&](const fs::path& t) { return full && t == build_stamp_inside(d.world.parent_path()) ? ENOSPC : 0; });
  auto atlas = d.bake(true);
  ASSERT_FALSE(atlas);
  EXPECT_EQ(atlas.error().cause, AssetFailureCause::DiskFull) << atlas.error().detail;
  ASSERT_TRUE(atlas.error().disk);
  EXPECT_EQ(atlas.error().disk->folder, d.data.string()) << "the data folder, not the export's own";
  EXPECT_GE(atlas.error().disk->needed_bytes, fs::file_size(d.world)) << "the export is made again";
  EXPECT_TRUE(atlas.error().detail.starts_with("Failed checking the export of dl_midtown: Failed writing "))
      << atlas.error().detail;
  full = false;
  EXPECT_TRUE(d.bake(true));
  set_atomic_write_fault(nullptr);
}

// A run of the tool that met a full disk: named as a full disk of the data folder, with what
// it had written removed, whether its words say so or the disk has no room left after it. The
// details keep the tool's words without our folders. The first export on the machine has no
// whole export to measure: it asks at least kToolExportRoomBytes.
TEST(MapBakeDriver, AFullDiskUnderTheToolIsNamedAsOne) {
  struct Case {
    const char* name;
    std::string stderr_text;  // "{dir}" stands for the export folder
    std::string exceptions;   // written to the export folder's exceptions.txt when not empty
    uint64_t room;
    bool disk_full;
    std::string detail;
  } cases[] = {
      {"the tool says so", "Unhandled exception. System.IO.IOException: No space left on device : '{dir}/exceptions.txt'\n",
       "", uint64_t{1} << 30, true,
       "Failed extracting dl_midtown: Unhandled exception. System.IO.IOException: No space left on device : "
       "'exceptions.txt'"},
      {"a quota", "Disk quota exceeded : '{dir}/maps/dl_midtown/world.gltf'", "", uint64_t{1} << 30, true,
       "Failed extracting dl_midtown: Disk quota exceeded : 'maps/dl_midtown/world.gltf'"},
      {"no room left after the run", "Unhandled exception.", "", 4096, true,
       "Failed extracting dl_midtown: Unhandled exception."},
      {"room left, other words", "File: maps/dl_midtown/world.vwrld_c", "Exception: at '{dir}/maps/a.bin'",
       uint64_t{1} << 30, false,
       "Failed extracting dl_midtown: File: maps/dl_midtown/world.vwrld_c\nException: at 'maps/a.bin'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Driver d;
    const auto with_dir = [&](std::string text) {
      replace_all(text, "{dir}", d.export_dir.string());
      return text;
    };
    // What the tool wrote before it stopped.
    write_file(d.prepared / "maps/dl_midtown/world_0.bin", std::string(100, 'x'));
    fs::remove(d.prepared / "maps/dl_midtown/world.gltf");
    d.script({.f_pattern = "maps/*/world.vwrld_c", .exit_code = 134, .stderr_text = with_dir(c.stderr_text),
              .prepared = d.prepared});
    if (!c.exceptions.empty()) write_file(d.export_dir / "exceptions.txt", with_dir(c.exceptions));
    WorldExportOptions options{8};
    options.free_room = [&](const fs::path& folder) {
      EXPECT_EQ(folder, d.export_dir);
      return std::optional<uint64_t>(c.room);
    };
    auto world = export_world_gltf(kMap, d.game, d.tool, d.data, options);
    ASSERT_FALSE(world);
    EXPECT_EQ(world.error().detail, c.detail);
    EXPECT_EQ(world.error().cause, c.disk_full ? AssetFailureCause::DiskFull : AssetFailureCause::ToolFailed);
    EXPECT_EQ(fs::exists(d.export_dir / "maps/dl_midtown/world_0.bin"), !c.disk_full) << "the room given back";
    const std::optional<DiskShortfall> disk =
        c.disk_full ? std::optional(DiskShortfall{d.data.string(), kToolExportRoomBytes}) : std::nullopt;
    EXPECT_EQ(world.error().disk, disk);
  }
}

// A bake whose export met a full disk asks the room a whole bake of the map takes: the export it
// replaced or another map's when larger than what it wrote, and the largest atlas beside its own
// (the map's last build's, another map's) for the tiles after it.
TEST(MapBakeDriver, AFullDiskAsksTheRoomAWholeBakeTakes) {
  struct Case {
    const char* name;
    uint64_t previous, other_map, written, other_atlas;
    uint64_t needed;
  } cases[] = {
      {"the export it replaced", 7000, 5000, 100, 3000, 7000 + 3000},
      {"another map's export", 0, 5000, 100, 0, 5000},
      {"more written than a whole export", 0, 50, 900, 2500, 900 + 2500},
      {"nothing whole to measure", 0, 0, 100, 0, kToolExportRoomBytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Driver d;
    if (c.previous) write_file(d.export_dir / "maps/dl_midtown/world_1.bin", std::string(c.previous, 'p'));
    if (c.other_map)
      write_file(world_export_dir(d.data, "dl_other") / "maps/dl_other/world.gltf", std::string(c.other_map, 'o'));
    if (c.other_atlas) write_file(map_atlas_dir(d.data, kMap, "5900") / kManifestFile, std::string(c.other_atlas, 'a'));
    write_file(d.prepared / "maps/dl_midtown/world_0.bin", std::string(c.written, 'x'));
    fs::remove(d.prepared / "maps/dl_midtown/world.gltf");
    d.script({.f_pattern = "maps/*/world.vwrld_c", .exit_code = 134,
              .stderr_text = "Unhandled exception. System.IO.IOException: No space left on device",
              .prepared = d.prepared});
    auto atlas = d.bake(true);
    ASSERT_FALSE(atlas);
    EXPECT_EQ(atlas.error().cause, AssetFailureCause::DiskFull) << atlas.error().detail;
    EXPECT_EQ(atlas.error().disk, (DiskShortfall{d.data.string(), c.needed}));
  }
}

TEST(MapBakeDriver, ExportThreadCount) {
  const std::pair<unsigned, unsigned> cases[] = {{0, 8}, {1, 4}, {2, 4}, {4, 4}, {12, 12}, {16, 16}, {32, 16}};
  for (const auto& [processors, threads] : cases) EXPECT_EQ(export_thread_count(processors), threads) << processors;
}

TEST(MapBakeDriver, ExportTimeOut) {
  Driver d;
  d.script({.f_pattern = "maps/*/world.vwrld_c", .stdout_text = "started", .sleep_seconds = 5});
  auto world = export_world_gltf(kMap, d.game, d.tool, d.data, {8, std::chrono::seconds(1)});
  ASSERT_FALSE(world);
  EXPECT_EQ(world.error(), (AssetFailure{AssetFailureCause::TimedOut, "Failed extracting dl_midtown: timed out after 1 s"}));
}

// An export that another run still writes is not run beside it, and what it has written stays.
TEST(MapBakeDriver, AnExportHeldElsewhereIsLeftAlone) {
  Driver d;
  write_file(d.world, "partial");
  {
    auto other = platform::FolderLock::take(d.export_dir, true, kWorldExportLockFile);
    ASSERT_TRUE(other);
    auto world = export_world_gltf(kMap, d.game, d.tool, d.data, {8});
    ASSERT_FALSE(world);
    EXPECT_EQ(world.error().detail, "Map dl_midtown is being exported by another run; try again when it ends");
    EXPECT_EQ(read_file(d.world), "partial");
    EXPECT_TRUE(d.export_runs().empty());
  }
  auto world = export_world_gltf(kMap, d.game, d.tool, d.data, {8});
  ASSERT_TRUE(world) << world.error().detail;
  EXPECT_EQ(read_file(*world), "{}");
}

// The lock is the exporting run's alone: a tool that starts a child of its own (a wrapper
// script), which outlives the export in a session of its own, leaves it free for the next run.
TEST(MapBakeDriver, NoChildOfTheToolKeepsTheExportLock) {
  Driver d;
  const fs::path wrapper = d.tmp / "wrapper", child_pid = d.tmp / "child.pid";
  write_file(wrapper, "#!/bin/sh\nif [ \"$1\" != --version ]; then setsid sleep 30 </dev/null >/dev/null 2>&1 &\n"
                      "echo $! >" + testkit::shell_quoted(child_pid.string()) + "; fi\nexec " +
                          testkit::shell_quoted(d.tool.string()) + " \"$@\"\n");
  fs::permissions(wrapper, fs::perms::owner_all);
  auto world = export_world_gltf(kMap, d.game, wrapper, d.data, {8});
  ASSERT_TRUE(world) << world.error().detail;
  const pid_t child = std::stoi(read_file(child_pid));
  const bool child_running = ::kill(child, 0) == 0;
  auto next = platform::FolderLock::take(d.export_dir, false, kWorldExportLockFile);
  ::kill(child, SIGKILL);
  EXPECT_TRUE(child_running);
  EXPECT_TRUE(next) << next.error().text;
}

// A world export cut short, with a byte changed or emptied, in the glTF, its buffer or a texture,
// is exported again before any bake reads it; without the paths it is refused, never baked. An
// export without checksums counts only while no new one can be made.
TEST(MapBakeDriver, ADamagedWorldExportIsExportedAgain) {
  const std::string_view files[] = {"world.gltf", "world.bin", "textures/rock.png"};
  auto prepare = [](Driver& d) {
    write_file(d.prepared / "maps/dl_midtown/world.bin", std::string(64, 'b'));
    write_file(d.prepared / "maps/dl_midtown/textures/rock.png", std::string(48, 'p'));
  };
  for (std::string_view file : files)
    for (testkit::Damage damage : testkit::kDamages) {
      SCOPED_TRACE(std::string(file) + ", " + testkit::damage_name(damage));
      Driver d;
      prepare(d);
      ASSERT_TRUE(export_world_gltf(kMap, d.game, d.tool, d.data, {8}));
      const fs::path damaged = d.world.parent_path() / file;
      testkit::damage_file(damaged, damage);

      ASSERT_FALSE(d.bake(false));
      EXPECT_EQ(d.calls, std::vector<std::string>{"export"}) << "never baked";
      auto refused = export_world_gltf(kMap, std::nullopt, std::nullopt, d.data);
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().detail,
                "Map dl_midtown world.gltf is damaged and Deadlock / Source2Viewer-CLI paths are missing");

      ASSERT_TRUE(d.bake(true));
      EXPECT_EQ(d.export_runs().size(), 2u);
      EXPECT_EQ(read_file(damaged), read_file(d.prepared / "maps/dl_midtown" / file));
      ASSERT_TRUE(d.bake(true));
      EXPECT_EQ(d.export_runs().size(), 2u) << "exported again once";
    }

  Driver d;
  prepare(d);
  ASSERT_TRUE(export_world_gltf(kMap, d.game, d.tool, d.data, {8}));
  fs::remove(build_stamp_inside(d.world.parent_path()));
  EXPECT_TRUE(export_world_gltf(kMap, std::nullopt, std::nullopt, d.data));
  EXPECT_TRUE(export_world_gltf(kMap, d.game, d.tool, d.data, {8}));
  EXPECT_TRUE(export_world_gltf(kMap, d.game, d.tool, d.data, {8}));
  EXPECT_EQ(d.export_runs().size(), 2u);
}

TEST(MapBakeDriver, NamesOutsideTheKeyAreRefused) {
  Driver d;
  std::string long_name(70, 'a');
  const std::pair<std::string, std::string> cases[] = {
      {"../x", "Invalid map name: ../x"},
      {"a\nb\x01", "Invalid map name: a\uFFFDb\uFFFD"},
      {long_name + "/", "Invalid map name: " + std::string(64, 'a')},
      {"", "Invalid map name: "},
  };
  for (const auto& [name, text] : cases) {
    auto atlas = bake_map_atlas(name, d.data, d.game, d.tool, d.steps);
    ASSERT_FALSE(atlas);
    EXPECT_EQ(atlas.error(), (AssetFailure{AssetFailureCause::Other, text}));
  }
  EXPECT_TRUE(d.calls.empty());
  EXPECT_FALSE(fs::exists(d.data));
}

TEST(MapBakeDriver, TheJobSendsExactlyOneEvent) {
  struct Case {
    const char* name;
    std::function<void(Driver&)> setup;
    std::string failure;  // empty: MapBaked
  };
  const Case cases[] = {
      {"baked", [](Driver& d) { d.finished_export(); }, ""},
      {"failed", [](Driver& d) { fs::remove(d.game / "game/citadel/maps/dl_midtown.vpk"); },
       "Deadlock map VPK not found: "},
      {"a step throws",
       [](Driver& d) {
         d.finished_export();
         d.steps.ropes = [](auto&&...) -> std::optional<std::vector<MapMesh>> {
           throw std::runtime_error("rope worker ended");
         };
       },
       "Map bake failed: rope worker ended"},
      {"a step throws something else",
       [](Driver& d) { d.steps.export_world = [](auto&&...) -> WorldExportResult { throw 7; }; },
       "Map bake failed: unknown error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Driver d;
    c.setup(d);
    auto [tx, rx] = make_channel<AssetEvent>();
    platform::FakeGuiContext gui;
    bake_map_atlas_task(tx, &gui, replay_jobs::BakeMap{"dl_midtown", d.game, d.tool}, d.data, d.steps);
    // The steps as they start, then the one answer.
    std::vector<uint8_t> steps;
    auto event = rx.try_recv();
    for (; event && event->get_if<asset_events::MapBakeProgress>(); event = rx.try_recv())
      steps.push_back(event->get_if<asset_events::MapBakeProgress>()->step);
    ASSERT_TRUE(event);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front(), 1);
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
    if (c.failure.empty()) {
      const auto* baked = event->get_if<asset_events::MapBaked>();
      ASSERT_TRUE(baked && baked->atlas);
      EXPECT_EQ(baked->atlas->dir, d.atlas);
      EXPECT_FALSE(baked->stale);
    } else {
      const auto* failed = event->get_if<asset_events::MapBakeFailed>();
      ASSERT_TRUE(failed);
      EXPECT_TRUE(failed->failure.detail.starts_with(c.failure)) << failed->failure.detail;
    }
    EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);
    EXPECT_EQ(gui.repaint_requests.load(), int(steps.size()) + 1);
  }
}

// A game update: the next bake exports the world and the entities once and bakes the tiles once,
// handing the old build's atlas over meanwhile; the old folder goes, and the bake after runs nothing.
TEST(MapBakeDriver, AGameUpdateRebuildsOnceWhileTheOldAtlasServes) {
  for (testkit::BuildChange change : {testkit::BuildChange::ClientVersion, testkit::BuildChange::Archive}) {
    SCOPED_TRACE(change == testkit::BuildChange::ClientVersion ? "ClientVersion" : "archive");
    Driver d;
    auto tiles = [&d] {
      return std::count_if(d.calls.begin(), d.calls.end(), [](const std::string& c) { return c.starts_with("tiles"); });
    };
    auto bake = [&d](std::optional<fs::path>* stale) {
      MapBakeSinks sinks;
      sinks.stale = [stale](MapAtlas old) { *stale = old.dir; };
      return bake_map_atlas(kMap, d.data, d.game, d.tool, d.steps, sinks);
    };
    std::optional<fs::path> stale;
    ASSERT_TRUE(bake(&stale));
    ASSERT_TRUE(bake(&stale));
    const size_t entity_runs = d.runs_of("default_ents.vents_c").size();
    EXPECT_EQ(d.export_runs().size(), 1u);
    EXPECT_EQ(tiles(), 1);
    EXPECT_FALSE(stale);

    const fs::path old = d.atlas;
    testkit::change_game_build(d.game, change);
    const fs::path fresh = map_atlas_dir(d.data, kMap, game_map_build(d.game, kMap));
    ASSERT_NE(fresh, old);
    auto rebuilt = bake(&stale);
    ASSERT_TRUE(rebuilt) << rebuilt.error().detail;
    EXPECT_EQ(rebuilt->dir, fresh);
    EXPECT_EQ(stale, old) << "the old build's atlas is drawn meanwhile";
    EXPECT_FALSE(fs::exists(old));
    EXPECT_EQ(d.export_runs().size(), 2u);
    EXPECT_EQ(d.runs_of("default_ents.vents_c").size(), 2 * entity_runs);
    EXPECT_EQ(tiles(), 2);

    stale.reset();
    ASSERT_TRUE(bake(&stale));
    EXPECT_EQ(d.export_runs().size(), 2u) << "the second start after it exports nothing";
    EXPECT_EQ(d.runs_of("default_ents.vents_c").size(), 2 * entity_runs);
    EXPECT_EQ(tiles(), 2);
    EXPECT_FALSE(stale);
  }
}

// The window asks for the map it draws again as the next replay opens: while the atlas is the
// game build's the answer is one MapBaked without an atlas, and nothing is loaded or run; after
// a game update the drawn atlas is not sent back meanwhile, and the new build's comes last.
TEST(MapBakeDriver, TheMapDrawnIsKeptWhileCurrentAndFollowsAGameUpdate) {
  Driver d;
  ASSERT_TRUE(d.bake(true));
  const size_t runs = d.calls.size();
  auto task = [&d](const fs::path& drawn) {
    auto [tx, rx] = make_channel<AssetEvent>();
    bake_map_atlas_task(tx, nullptr, replay_jobs::BakeMap{"dl_midtown", d.game, d.tool, false, drawn}, d.data, d.steps);
    std::vector<asset_events::MapBaked> baked;
    while (auto e = rx.try_recv())
      if (auto* b = e->get_if<asset_events::MapBaked>()) baked.push_back(std::move(*b));
    return baked;
  };
  auto kept = task(d.atlas);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_FALSE(kept[0].atlas);
  EXPECT_FALSE(kept[0].stale);
  EXPECT_EQ(d.calls.size(), runs) << "no step runs";

  const fs::path old = d.atlas;
  testkit::change_game_build(d.game, testkit::BuildChange::ClientVersion);
  auto updated = task(old);
  ASSERT_EQ(updated.size(), 2u);
  EXPECT_TRUE(updated[0].stale);
  EXPECT_FALSE(updated[0].atlas) << "the window keeps what it draws meanwhile";
  ASSERT_TRUE(updated[1].atlas);
  EXPECT_EQ(updated[1].atlas->dir, map_atlas_dir(d.data, kMap, game_map_build(d.game, kMap)));
  EXPECT_EQ(d.export_runs().size(), 2u);
}

// A damaged atlas file (cut short, a byte changed, empty) is never loaded: the bake makes it
// again, as for a missing one. A tile is found so once a tile that did not load asks for the
// check; the required files fail the load and bake the atlas in full.
TEST(MapBakeDriver, DamagedAtlasFilesAreMadeAgainNotLoaded) {
  struct Case {
    std::string_view file;
    bool check_tiles;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {kManifestFile, false, kFullBake},       {kOverviewFile, false, kFullBake},
      {"tile_0_0.vtt", true, kFullBake},       {kWorldPropsFile, false, {"world_props"}},
      {kZiplinesFile, false, {"ziplines:1"}},  {kRopesFile, false, {"ropes"}},
      {kRopeTextureFile, false, {"rope_texture"}},
  };
  for (const Case& c : cases)
    for (testkit::Damage damage : testkit::kDamages) {
      SCOPED_TRACE(std::string(c.file) + ", " + testkit::damage_name(damage));
      Driver d;
      d.complete_atlas();
      d.finished_export();
      testkit::damage_file(d.atlas / c.file, damage);
      MapBakeResult atlas = bake_map_atlas(kMap, d.data, d.game, d.tool, d.steps, {}, c.check_tiles);
      ASSERT_TRUE(atlas) << atlas.error().detail;
      EXPECT_EQ(d.calls, c.calls);
      if (c.file == "tile_0_0.vtt") {
        EXPECT_EQ(load_tile_cell(d.atlas, 0, 0), testkit::fixture_tile_0_0());
      }
    }
  // Without the check, a whole atlas with a damaged tile loads: the tile itself is refused.
  Driver d;
  d.complete_atlas();
  testkit::damage_file(d.atlas / "tile_0_0.vtt", testkit::Damage::FlippedByte);
  ASSERT_TRUE(d.bake(false));
  EXPECT_TRUE(d.calls.empty());
  EXPECT_FALSE(load_tile_cell(d.atlas, 0, 0));
  EXPECT_FALSE(tiles_intact(d.atlas));
}

TEST(MapBakeDriver, TwoBakesOfOneMapExportOnce) {
  Driver d;
  d.script({.f_pattern = "maps/*/world.vwrld_c", .prepared = d.prepared, .sleep_seconds = 0.5});
  MapBakeResult first = std::unexpected(AssetFailure{}), second = std::unexpected(AssetFailure{});
  std::thread a([&] { first = d.bake(true); });
  std::thread b([&] { second = d.bake(true); });
  a.join();
  b.join();
  ASSERT_TRUE(first) << first.error().detail;
  ASSERT_TRUE(second) << second.error().detail;
  EXPECT_EQ(d.export_runs().size(), 1u);
  EXPECT_EQ(std::count(d.calls.begin(), d.calls.end(), "tiles"), 1);
  EXPECT_EQ(std::count(d.calls.begin(), d.calls.end(), "export"), 1);
}

// Two installs of different builds, the folder setting moved to the second while the first one's
// bake runs: the second's finished atlas loads at once meanwhile, the first bake ends in its own
// install's folders and leaves the second's alone, and going back and forth exports nothing more.
// A game update of one install then replaces that install's atlas alone.
TEST(MapBakeDriver, ABakeAcrossAFolderSwitchKeepsEachInstallsOwn) {
  Driver d;  // install A is d.game
  const fs::path b = d.tmp / "game_b";
  write_file(b / "game/citadel/maps/dl_midtown.vpk", "the other build's map");
  write_file(b / "game/citadel/pak01_dir.vpk", "the other build's pak");
  const fs::path a_atlas = d.atlas, b_atlas = map_atlas_dir(d.data, kMap, game_map_build(b, kMap));
  ASSERT_NE(a_atlas, b_atlas);
  // A's export waits until the switch has been answered.
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  MapBakeSteps steps = d.steps;
  bool gated = false;  // A's first export only
  steps.export_world = [&d, &entered, &gated, released, inner = d.steps.export_world](
                           std::string_view map, const OptionalPath& g, const OptionalPath& s, const fs::path& data,
                           const std::function<void()>& starts) {
    if (g == d.game && !std::exchange(gated, true)) {
      entered.set_value();
      released.wait();
    }
    return inner(map, g, s, data, starts);
  };
  auto bake = [&](const fs::path& game) { return bake_map_atlas(kMap, d.data, game, d.tool, steps); };

  ASSERT_TRUE(bake(b)) << "B's map is made first";
  ASSERT_EQ(d.export_runs().size(), 1u);
  MapBakeResult a_result = std::unexpected(AssetFailure{});
  std::thread a_bake([&] { a_result = bake(d.game); });
  entered.get_future().wait();
  auto b_again = bake(b);  // the setting moved to B while A's bake runs
  ASSERT_TRUE(b_again) << b_again.error().detail;
  EXPECT_EQ(b_again->dir, b_atlas);
  EXPECT_EQ(d.export_runs().size(), 1u) << "B's finished map is loaded, not made again";
  release.set_value();
  a_bake.join();
  ASSERT_TRUE(a_result) << a_result.error().detail;
  EXPECT_EQ(a_result->dir, a_atlas) << "the bake ends in the install it started on";
  EXPECT_EQ(std::count(d.calls.begin(), d.calls.end(), "tiles"), 1) << "A's tiles are cut from A's own world";
  EXPECT_TRUE(tiles_intact(b_atlas)) << "B's finished map is not removed";
  EXPECT_TRUE(fs::exists(world_export_dir(d.data, kMap, game_map_build(b, kMap))));
  EXPECT_TRUE(fs::exists(d.export_dir));

  for (const fs::path& game : {d.game, b, d.game, b}) {
    auto loaded = bake(game);
    ASSERT_TRUE(loaded) << loaded.error().detail;
    EXPECT_EQ(loaded->dir, game == b ? b_atlas : a_atlas);
  }
  EXPECT_EQ(d.export_runs().size(), 2u) << "a switch back draws the map made before";

  testkit::change_game_build(d.game, testkit::BuildChange::ClientVersion);
  auto updated = bake(d.game);
  ASSERT_TRUE(updated) << updated.error().detail;
  EXPECT_NE(updated->dir, a_atlas);
  EXPECT_FALSE(fs::exists(a_atlas)) << "A's old build is no install's any more";
  EXPECT_FALSE(fs::exists(d.export_dir));
  EXPECT_TRUE(tiles_intact(b_atlas));
  EXPECT_EQ(d.export_runs().size(), 3u);
}

// A full disk while a new install's game sandbox is written is a full disk of the data folder,
// with room asked for the export after it, and the map is made once there is room.
TEST(MapBakeDriver, AFullDiskAtTheSandboxIsNamedAndTheMapComesBackWithRoom) {
  testkit::SmallDisk disk(256 * 1024);
  NEED_SMALL_DISK(disk);
  Driver d;
  d.data = disk / "data";
  d.atlas = map_atlas_dir(d.data, kMap, game_map_build(d.game, kMap));
  fs::create_directories(d.data);
  {  // nothing but the folders fits any more
    std::ofstream filler(disk / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
    }
  }
  auto full = d.bake(true);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().cause, AssetFailureCause::DiskFull) << full.error().detail;
  ASSERT_TRUE(full.error().disk);
  EXPECT_EQ(full.error().disk->folder, d.data.string());
  EXPECT_GT(full.error().disk->needed_bytes, kToolExportRoomBytes) << "the export after it asks its room too";
  EXPECT_TRUE(d.export_runs().empty()) << "the tool never ran";

  ASSERT_TRUE(disk.grow(64 << 20));
  auto made = d.bake(true);
  ASSERT_TRUE(made) << made.error().detail;
  EXPECT_EQ(made->dir, d.atlas);
  EXPECT_EQ(d.export_runs().size(), 1u);
}

}  // namespace map_bake_driver_test
}  // namespace vv
