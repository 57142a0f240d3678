// Each way a 3D job can fail, from the install and the tool as they stand and the job's own
// failure (its cause made where it failed), to the cause shown and the words the views show for
// it; and a tool's run that failed, by what the run tells.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "src/records/asset_failure.h"
#include "src/replays/vpk_assets/asset_failure_cause.h"
#include "tests/support/fake_s2v.h"
#include "tests/support/files.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using C = AssetFailureCause;

struct Install {
  testkit::TempDir tmp{"vv_asset_failure_"};
  fs::path game = tmp / "Deadlock";
  fs::path tool = tmp / "s2v";
  std::optional<fs::path> game_arg = game;
  std::optional<fs::path> tool_arg = tool;
  Install() {
    testkit::write_file(game / "game/citadel/pak01_dir.vpk", "vpk");
    testkit::write_fake_tool(tool, {.log = tmp / "s2v.log"});
  }
};

const std::string kNoSpaceText =
    "Source2Viewer-CLI replay export failed for models/heroes/x.vmdl_c: Unhandled exception. "
    "System.IO.IOException: No space left on device : 'x.exporting.glb'";

TEST(AssetFailureCause, EachCauseFromTheInstallWithItsWords) {
  struct Case {
    const char* name;
    std::function<void(Install&)> setup;
    AssetFailure job;  // what the failed job answered
    C cause;
    std::string detail;  // a prefix when it ends with a space
    std::string reason, action;
    std::optional<ExportPlace> wrote_to{};  // where the failed export wrote
    std::string map{};                      // the map a MapMissing names
  };
  const std::string kMapMissingAction =
      "The replay still plays on the minimap. If the game should have the map, let Steam verify the game's files, "
      "then press Try again.";
  const std::string settings_paths = "Settings \u2192 Paths & Launch";
  const std::string rebuild = "Rebuild 3D data in Settings \u2192 Replays & Storage";
  const Case cases[] = {
      {"no game folder set", [](Install& i) { i.game_arg.reset(); }, {C::Other, "HTTP 404 Not Found downloading hero GLB"},
       C::NoGameFolder, "No Deadlock folder is set", "The Deadlock game folder is not set, or holds no game files.",
       "Set the Deadlock folder in " + settings_paths + "."},
      {"a game folder without game files", [](Install& i) { fs::remove_all(i.game / "game"); }, {C::ToolFailed, "x"},
       C::NoGameFolder,
       "No game files at ", "The Deadlock game folder is not set, or holds no game files.",
       "Set the Deadlock folder in " + settings_paths + "."},
      {"no tool located", [](Install& i) { i.tool_arg.reset(); }, {C::Other, "HTTP 404 Not Found downloading hero GLB"},
       C::ToolNotInstalled, "No Source2Viewer-CLI is set or installed",
       "Source2Viewer-CLI, the tool that reads the game's 3D files, is not installed.",
       "Install Source2Viewer-CLI in " + settings_paths + "."},
      {"nothing at the tool's path", [](Install& i) { fs::remove(i.tool); }, {C::ToolFailed, "x"}, C::ToolMissing,
       "Source2Viewer-CLI is not at ", "Source2Viewer-CLI is not where its path points.",
       "Set Source2Viewer-CLI in " + settings_paths + ", or install it there."},
      {"a tool too old",
       [](Install& i) { testkit::write_fake_tool(i.tool, {.log = i.tmp / "s2v.log", .version = "19.2.0"}); },
       {C::Other, "x"}, C::ToolTooOld, "Source2Viewer-CLI 19.2 is too old: version 20.0 or newer is needed ",
       "This Source2Viewer-CLI is too old to read the game's files.",
       "Install Source2Viewer-CLI in " + settings_paths + " to get the newest."},
      {"a tool that fails every call, --version too",
       [](Install& i) {
         testkit::write_file(i.tool, "#!/bin/sh\necho 'Unhandled exception: System.IO.IOException' >&2\nexit 134\n");
       },
       {C::Other, "x"}, C::ToolSilent, "Source2Viewer-CLI at ",
       "Source2Viewer-CLI did not tell its version, so it was not used on the game's files.",
       "Its message is below. Mend or reinstall it in " + settings_paths + "; " + rebuild + " then asks it again."},
      {"a tool that answers --version without a number",
       [](Install& i) { testkit::write_fake_tool(i.tool, {.log = i.tmp / "s2v.log", .version = "unknown"}); },
       {C::Other, "x"}, C::ToolSilent, "Source2Viewer-CLI at ",
       "Source2Viewer-CLI did not tell its version, so it was not used on the game's files.",
       "Its message is below. Mend or reinstall it in " + settings_paths + "; " + rebuild + " then asks it again."},
      {"a tool whose run failed", nullptr, {C::ToolFailed, "Failed extracting dl_midtown: Argument '-q' is not recognized."},
       C::ToolFailed, "Failed extracting dl_midtown: Argument '-q' is not recognized.",
       "Source2Viewer-CLI failed on the game's files.", "Its message is below. " + rebuild + " tries again."},
      // The folder is set and right: what it lacks is the one map, and the card names it.
      {"a map archive the game folder lacks", nullptr,
       {C::MapMissing, "Deadlock map VPK not found: /g/game/citadel/maps/new_player_basics.vpk", std::nullopt,
        "new_player_basics"},
       C::MapMissing,
       "Deadlock map VPK not found: /g/game/citadel/maps/new_player_basics.vpk",
       "The game's files do not have the map new_player_basics.", kMapMissingAction, std::nullopt,
       "new_player_basics"},
      {"a game without a maps folder", nullptr, {C::MapMissing, "Deadlock maps directory not found: /g/game/citadel/maps"},
       C::MapMissing, "Deadlock maps directory not found: /g/game/citadel/maps",
       "The game's files do not have this map.", kMapMissingAction},
      {"the first export of its kind met a full disk", nullptr, {C::DiskFull, kNoSpaceText}, C::DiskFull, kNoSpaceText,
       "The disk that holds /data is full.",
       "Free some room there (it may take up to 64 MB); the 3D data is tried again by itself as room is made.",
       ExportPlace{"/data/models/replay_heroes/hero_7", "/data"}},
      {"a full disk without a folder to name", nullptr, {C::DiskFull, kNoSpaceText}, C::DiskFull, kNoSpaceText,
       "The disk is full, so the 3D data could not be written.",
       "Free some room on it; the 3D data is made again by itself once there is room."},
      {"a full disk the job named keeps its folder", nullptr,
       cache_write_failure(true, "/data", 512, "Failed writing lights.json: No space left on device"), C::DiskFull,
       "Failed writing lights.json: No space left on device", "The disk that holds /data is full.",
       "Free 512 B or more there; the 3D data is made again by itself once there is room.",
       ExportPlace{"/data/studio/maps/chunks_v5/k", "/data"}},
      // The sandbox the tool reads the game through could not be made: the tool never ran.
      {"the game sandbox could not be written", nullptr, {C::Other, "Failed writing vanilla gameinfo.gi: Permission denied"},
       C::Other, "Failed writing vanilla gameinfo.gi: Permission denied", "The 3D data could not be made.",
       "The reason is below."},
      {"no model of the hero in the game's files", nullptr, {C::Other, "No vmdl_c mapping for Paradox"}, C::Other,
       "No vmdl_c mapping for Paradox", "The 3D data could not be made.", "The reason is below."},
      {"an export past its time limit", nullptr, {C::TimedOut, "Failed extracting dl_midtown: timed out after 1800 s"},
       C::TimedOut,
       "Failed extracting dl_midtown: timed out after 1800 s",
       "Source2Viewer-CLI did not finish within its time limit.", rebuild + " to try again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Install install;
    if (c.setup) c.setup(install);
    const AssetFailure f = tool_job_failure(install.game_arg, install.tool_arg, c.job, c.wrote_to);
    EXPECT_EQ(f.cause, c.cause) << f.detail;
    EXPECT_EQ(f.map, c.map);
    if (c.detail.ends_with(' '))
      EXPECT_TRUE(f.detail.starts_with(c.detail)) << f.detail;
    else
      EXPECT_EQ(f.detail, c.detail);
    const AssetFailureNotice n = asset_failure_notice("3D map", f);
    EXPECT_EQ(n.title, "3D map unavailable");
    EXPECT_EQ(n.reason, c.reason);
    EXPECT_EQ(n.action, c.action);
    EXPECT_EQ(n.detail, f.detail) << "the tool's own line, as it came";
  }
  // A usable install has no cause of its own.
  Install fine;
  EXPECT_EQ(asset_sources_failure(fine.game_arg, fine.tool_arg), std::nullopt);
}

// A hero export that met a full disk names the data folder the player knows, not the export's
// own folder, and asks for the room an export of its kind takes: the largest one beside it, or
// what it wrote itself when that is more.
TEST(AssetFailureCause, AFullDiskAsksTheRoomItsKindTakes) {
  testkit::TempDir tmp;
  const fs::path data = tmp.path() / "veltrane-live", heroes = data / "studio" / "heroes";
  testkit::write_file(heroes / "hero_1" / "hero.glb", std::string(3000, 'g'));
  testkit::write_file(heroes / "hero_1" / "textures" / "a.png", std::string(2000, 'p'));
  testkit::write_file(heroes / "hero_2" / "hero.glb", std::string(1000, 'g'));
  testkit::write_file(heroes / "hero_13" / "part.glb", std::string(700, 'g'));
  Install install;
  const AssetFailure f =
      tool_job_failure(install.game_arg, install.tool_arg, {C::DiskFull, kNoSpaceText}, ExportPlace{heroes / "hero_13", data});
  ASSERT_EQ(f.cause, C::DiskFull);
  ASSERT_TRUE(f.disk);
  EXPECT_EQ(f.disk->folder, data.string());
  EXPECT_EQ(f.disk->needed_bytes, 5000u);
  testkit::write_file(heroes / "hero_13" / "more.bin", std::string(6000, 'm'));
  EXPECT_EQ(export_room_needed(heroes / "hero_13"), 6700u) << "what it wrote itself is more";
  // Exports that lie one level down are measured there, and a folder beside without one counts nothing.
  const fs::path maps = data / "studio" / "maps";
  testkit::write_file(maps / "dl_a" / "world_gltf" / "world.bin", std::string(4000, 'w'));
  testkit::write_file(maps / "dl_a" / "vents" / "ents.txt", std::string(9000, 'v'));
  testkit::write_file(maps / "skyboxes" / "sky.png", std::string(8000, 's'));
  EXPECT_EQ(largest_beside(maps / "dl_b", "world_gltf"), 4000u);
  EXPECT_EQ(largest_beside(maps / "dl_a", "world_gltf"), 0u) << "its own export is not beside it";
}

// The first hero export on a full disk asks for the room a model of this tool and game takes
// (the largest model of another kind made there), not for the 64 MB a first world export might,
// so that its card goes once that much room is made; with no model anywhere, the guess stays.
TEST(AssetFailureCause, TheFirstModelExportOfItsKindAsksTheRoomAModelTakes) {
  testkit::TempDir tmp;
  const fs::path root = tmp.path() / "game_builds" / "6001-0123456789abcdef";
  const fs::path hero = root / "replays" / "models" / "hero_src" / "hero_7";
  const fs::path studio = root / "studio" / "heroes" / "hero_7";
  EXPECT_EQ(export_room_needed(hero), kToolExportRoomBytes) << "nothing to measure";
  testkit::write_file(root / "replays" / "models" / "npc_src" / "trooper_amber" / "model.glb", std::string(1916, 'b'));
  testkit::write_file(root / "replays" / "models" / "prop_src" / "heavy_box" / "model.glb", std::string(700, 'b'));
  testkit::write_file(root / "studio" / "maps" / "dl_hideout" / "world_gltf" / "world.bin", std::string(9000, 'w'));
  for (const fs::path& folder : {hero, studio}) EXPECT_EQ(export_room_needed(folder), 1916u) << folder;
  Install install;
  const AssetFailure f = tool_job_failure(install.game_arg, install.tool_arg, {C::DiskFull, kNoSpaceText},
                                          ExportPlace{hero, tmp.path()});
  ASSERT_TRUE(f.disk);
  EXPECT_EQ(f.disk->needed_bytes, 1916u);
}

// A full disk is named by the data folder where the write lies in it, path element by element.
TEST(AssetFailureCause, AFullDiskNamesTheDataFolderWhereTheWriteLiesInIt) {
  const struct {
    const char* wrote_in;
    const char* data;
    const char* shown;
  } cases[] = {
      {"/home/u/.local/share/veltrane-live/replays/map_atlas/dl_midtown_v9_1", "/home/u/.local/share/veltrane-live",
       "/home/u/.local/share/veltrane-live"},
      {"/d/studio/maps/x/world_gltf", "/d/", "/d/"},
      {"/d", "/d", "/d"},
      {"/dx/atlas", "/d", "/dx/atlas"},
      {"/mnt/other/atlas", "/d", "/mnt/other/atlas"},
      {"/d/../e/atlas", "/d", "/d/../e/atlas"},
      {"/d/atlas", "", "/d/atlas"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_folder(c.wrote_in, c.data), c.shown) << c.wrote_in << " in " << c.data;
}

// A cache write that failed reads as a damaged file unless the disk had no room: then it names
// the disk by its folder and the room needed, and promises no Rebuild (nothing is damaged).
TEST(AssetFailureCause, CacheWritesAndOtherFailuresHaveTheirWords) {
  struct Case {
    AssetFailure failure;
    std::string reason, action;
  };
  const Case cases[] = {
      {cache_write_failure(false, "/d/maps", 4096, "Invalid VTRG0003 header"),
       "A 3D cache file is damaged and could not be made again.",
       "Rebuild 3D data in Settings \u2192 Replays & Storage."},
      {cache_write_failure(true, "/home/p/.local/share/veltrane-live/maps", 7759462,
                           "Failed creating tile tmp: No space left on device"),
       "The disk that holds /home/p/.local/share/veltrane-live/maps is full.",
       "Free 7 MB or more there; the 3D data is made again by itself once there is room."},
      {{C::Other, "Invalid map name: ../x"}, "The 3D data could not be made.", "The reason is below."},
  };
  for (const Case& c : cases) {
    const AssetFailureNotice n = asset_failure_notice("Hero models", c.failure);
    EXPECT_EQ(n.title, "Hero models unavailable");
    EXPECT_EQ(n.reason, c.reason);
    EXPECT_EQ(n.action, c.action);
    EXPECT_EQ(n.detail, c.failure.detail);
  }
  const AssetFailure full = cache_write_failure(true, "/d/maps", 12, "x");
  EXPECT_EQ(full.cause, C::DiskFull);
  EXPECT_EQ(full.disk, (DiskShortfall{"/d/maps", 12}));
  EXPECT_EQ(cache_write_failure(false, "/d/maps", 12, "x"), (AssetFailure{C::DamagedFile, "x"}));
}

// A tool's run that failed: its time limit, its own words of a full disk, else a failure on the
// game's files.
TEST(AssetFailureCause, AToolsFailedRunByWhatTheRunTells) {
  struct Case {
    platform::SpawnResult run;
    C cause;
  } cases[] = {
      {{.exit_code = 1, .stderr_text = "Argument '-q' is not recognized."}, C::ToolFailed},
      {{.signal = 9, .timed_out = true, .stderr_text = "No space left on device"}, C::TimedOut},
      {{.exit_code = 134, .stderr_text = "System.IO.IOException: No space left on device : 'x.glb'"}, C::DiskFull},
      {{.exit_code = 1, .stdout_text = "Disk quota exceeded"}, C::DiskFull},
  };
  for (const Case& c : cases) {
    const AssetFailure f = tool_run_failure(c.run, "the run's text");
    EXPECT_EQ(f.cause, c.cause) << c.run.stderr_text << c.run.stdout_text;
    EXPECT_EQ(f.detail, "the run's text");
    EXPECT_FALSE(f.disk) << "the caller names the folder";
  }
}

}  // namespace
}  // namespace vv
