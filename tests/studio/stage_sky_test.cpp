// The stage sky with a fake Source2Viewer-CLI and a fake Blender, the job file's bytes, and the
// Blender script itself run under Python with stand-ins for Blender's modules.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "src/studio/stage_sky.h"
#include "tests/support/fake_s2v.h"
#include "tests/support/files.h"
#include "tests/support/image_kit/image_kit.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

namespace stage_sky_test {

constexpr std::string_view kSky = "materials/skybox/sky_dl_hideout_sunset_clouds_01_exr_6e1e34e1.vtex_c";
// The file name of kSky without its extension; the names of the EXR, the preview and the job are
// all built from it.
constexpr std::string_view kStem = "sky_dl_hideout_sunset_clouds_01_exr_6e1e34e1";

// A complete set of paths in its own temporary folder. Each block makes a new one, so files and
// logs of one scenario cannot satisfy another.
struct Sky {
  Sky() {
    // The archive may be empty because the tool that would read it is a fake; what counts is that
    // it exists.
    testkit::write_file(game / "game/citadel/pak01_dir.vpk", "");
    // The folders under prepared mirror those that exr() expects below the skyboxes folder.
    testkit::write_file(prepared / "materials/skybox" / (std::string(kStem) + ".exr"), "exr");
    testkit::write_fake_tool(s2v, {.log = s2v_log, .prepared = prepared});
    const auto png = testkit::encode_png(1024, 512, std::vector<uint8_t>(1024 * 512 * 4, 128));
    testkit::write_file(tmp / "preview.png", std::string(png.begin(), png.end()));
    // The fake logs its arguments, takes the one after "--" as the job file, reads the preview
    // path from it with sed and copies the PNG there. The sed pattern needs the two-space indent
    // and the trailing comma, so a change to the job's layout leaves the fake without an output
    // path.
    testkit::write_file(blender,
                        "#!/bin/sh\necho \"$@\" >>" + testkit::shell_quoted(blender_log.string()) +
                            "\njob=; prev=\nfor a in \"$@\"; do [ \"$prev\" = -- ] && job=\"$a\"; prev=\"$a\"; done\n"
                            "out=$(sed -n 's/^  \"skybox_preview_png\": \"\\(.*\\)\",$/\\1/p' \"$job\")\ncp " +
                            testkit::shell_quoted((tmp / "preview.png").string()) + " \"$out\"\n");
    ::chmod(blender.c_str(), 0755);
  }
  // Reads the paths from the members at each call, so a test can clear or change one of them
  // first.
  StageSkyPaths prepare(std::string_view sky = kSky) const { return prepare_stage_sky(sky, data, game, s2v, blender); }
  fs::path skyboxes() const { return data / "studio/maps/skyboxes"; }
  // The EXR keeps the archive's folders below skyboxes, while the preview and the job lie directly
  // in it.
  fs::path exr() const { return skyboxes() / "materials/skybox" / (std::string(kStem) + ".exr"); }
  fs::path preview() const { return skyboxes() / (std::string(kStem) + "_preview.png"); }
  fs::path job() const { return skyboxes() / (std::string(kStem) + "_preview_job.json"); }
  fs::path script() const { return data / "studio/scripts/crop_map_chunk.py"; }
  // A missing file reads as empty, so a tool that never ran shows up as a plain mismatch in the
  // comparison.
  static std::string text(const fs::path& p) { return fs::exists(p) ? testkit::read_file(p) : ""; }

  // Must stay the first member: the paths below are built from it, and members are initialised in
  // the order of their declaration.
  testkit::TempDir tmp{"vv_stage_sky_"};
  fs::path data = tmp / "data", game = tmp / "game", prepared = tmp / "prepared", s2v = tmp / "s2v",
           blender = tmp / "blender", s2v_log = tmp / "s2v.log", blender_log = tmp / "blender.log";
};

// std::system returns a wait status, not an exit code: on Linux an exit with 1 arrives as 256. A
// command ended by a signal gives -1, which matches no exit code.
int run_shell(const std::string& cmd) {
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace stage_sky_test

using stage_sky_test::Sky;

TEST(StageSky, TheToolsRunOnlyForWhatIsMissing) {
  {
    SCOPED_TRACE("both tools: the EXR, then the preview through the written script and job");
    Sky s;
    const StageSkyPaths got = s.prepare();
    EXPECT_EQ(got.exr, s.exr());
    EXPECT_EQ(got.preview_png, s.preview());
    EXPECT_EQ(Sky::text(s.s2v_log), "-i " + (s.game / "game/citadel/pak01_dir.vpk").string() + " -f " +
                                        std::string(stage_sky_test::kSky) + " -d -o " + s.skyboxes().string() + "\n");
    // The fake appends to its log, so equality with a single line also shows that Blender ran
    // once.
    EXPECT_EQ(Sky::text(s.blender_log), "--background --factory-startup --python " + s.script().string() + " -- " +
                                            s.job().string() + "\n");
    EXPECT_EQ(Sky::text(s.script()), crop_map_chunk_script());
    // Compared byte for byte: absent paths are null, whole floats keep their ".0", and no newline
    // follows the last brace.
    EXPECT_EQ(Sky::text(s.job()), "{\n  \"world_glb\": null,\n  \"stage_mode\": \"sky_only\",\n"
                                  "  \"chunk_high_glb\": null,\n  \"chunk_low_glb\": null,\n"
                                  "  \"skybox_exr\": \"" + s.exr().string() + "\",\n"
                                  "  \"skybox_preview_png\": \"" + s.preview().string() + "\",\n"
                                  "  \"center_x\": 0.0,\n  \"center_y\": 0.0,\n  \"center_z\": 0.0,\n"
                                  "  \"radius\": 20.0,\n  \"auto_floor\": false\n}");
    // With the logs gone, any log found after the second call must come from that call.
    fs::remove(s.s2v_log);
    fs::remove(s.blender_log);
    const StageSkyPaths again = s.prepare();
    EXPECT_TRUE(again.exr && again.preview_png);
    EXPECT_FALSE(fs::exists(s.s2v_log) || fs::exists(s.blender_log)) << "nothing runs once both files exist";
  }
  {
    SCOPED_TRACE("an empty skybox touches nothing");
    Sky s;
    const StageSkyPaths got = s.prepare("");
    EXPECT_FALSE(got.exr || got.preview_png);
    // Not even the data folder is created, so the early return comes before any directory is made.
    EXPECT_FALSE(fs::exists(s.data));
  }
  {
    SCOPED_TRACE("the EXR present, no Blender: no script, no job");
    Sky s;
    testkit::write_file(s.exr(), "exr");
    // An empty path stands for no Blender. The EXR is still returned, as it does not depend on the
    // preview.
    s.blender.clear();
    const StageSkyPaths got = s.prepare();
    EXPECT_EQ(got.exr, s.exr());
    EXPECT_FALSE(got.preview_png);
    EXPECT_FALSE(fs::exists(s.script()) || fs::exists(s.job()) || fs::exists(s.s2v_log));
  }
  {
    SCOPED_TRACE("the preview present: Blender does not run for a newer EXR");
    Sky s;
    testkit::write_file(s.preview(), "png");
    // Written after the preview, so a check by file time would render again; only existence
    // counts.
    testkit::write_file(s.exr(), "newer exr");
    EXPECT_TRUE(s.prepare().preview_png);
    EXPECT_FALSE(fs::exists(s.blender_log));
  }
  {
    SCOPED_TRACE("no game archive: no tool runs");
    Sky s;
    // Without the archive there is no EXR to extract, and without an EXR Blender has nothing to
    // render.
    fs::remove(s.game / "game/citadel/pak01_dir.vpk");
    const StageSkyPaths got = s.prepare();
    EXPECT_FALSE(got.exr || got.preview_png);
    EXPECT_FALSE(fs::exists(s.s2v_log) || fs::exists(s.blender_log));
  }
}

TEST(StageSky, StemsAndTheJobOfAnyCrop) {
  const std::pair<std::string_view, std::string_view> stems[] = {
      {"materials/skybox/dl_midtown_dusk_03_exr_903c7234.vtex_c", "dl_midtown_dusk_03_exr_903c7234"},
      {"a/b.c.vtex_c", "b.c"}, {".vtex_c", ".vtex_c"}, {"", "sky"}, {"a/", "sky"}, {"a/..", "sky"},
  };
  // Only the last extension goes, so b.c.vtex_c gives b.c. A name that is nothing but the
  // extension is kept whole, and a path without a usable file name falls back to "sky".
  for (const auto& [path, stem] : stems) EXPECT_EQ(skybox_stem(path), stem) << path;

  // The fields not set here show the defaults: null paths, center_y 0.0 and the world_crop mode.
  StageCropJob job;
  // The backslashes must be doubled in the JSON, or the script would read them as escapes.
  job.world_glb = "C:\\w\\world.glb";
  job.chunk_high_glb = "h.glb";
  // 0.1f is not exactly 0.1: widened to double it would print as 0.10000000149, so the writer has
  // to use the shortest text for a float.
  job.center_x = 0.1f;
  job.center_z = -156.1f;
  job.radius = 24.0f;
  job.auto_floor = true;
  EXPECT_EQ(write_crop_job_json(job).value(),
            "{\n  \"world_glb\": \"C:\\\\w\\\\world.glb\",\n  \"stage_mode\": \"world_crop\",\n"
            "  \"chunk_high_glb\": \"h.glb\",\n  \"chunk_low_glb\": null,\n  \"skybox_exr\": null,\n"
            "  \"skybox_preview_png\": null,\n  \"center_x\": 0.1,\n  \"center_y\": 0.0,\n  \"center_z\": -156.1,\n"
            "  \"radius\": 24.0,\n  \"auto_floor\": true\n}");
}

// The script under Python with do-nothing stand-ins for bpy, bmesh and mathutils.
TEST(StageSky, TheScriptCompilesAndRunsASkyJob) {
  if (stage_sky_test::run_shell("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not installed";
  testkit::TempDir tmp("vv_crop_script_");
  testkit::write_file(tmp / "crop_map_chunk.py", crop_map_chunk_script());
  // Any attribute or call yields another _Any, and the module-level __getattr__ does the same for
  // names taken from the module, so the script runs through its Blender calls without effect.
  const std::string stub =
      "class _Any:\n"
      "    def __init__(self, *a, **k): pass\n"
      "    def __getattr__(self, name): return _Any()\n"
      "    def __setattr__(self, name, value): object.__setattr__(self, name, value)\n"
      "    def __call__(self, *a, **k): return _Any()\n"
      "def __getattr__(name): return _Any()\n";
  for (const char* m : {"bpy", "bmesh", "mathutils"}) testkit::write_file(tmp / "stubs" / (std::string(m) + ".py"), stub);
  testkit::write_file(tmp / "sky.exr", "exr");
  StageCropJob job = sky_only_crop_job(tmp / "sky.exr", tmp / "out/sky_preview.png");
  // The job starts with a UTF-8 byte order mark, which Python's json rejects in text decoded as
  // plain UTF-8, so the script has to strip it.
  testkit::write_file(tmp / "job.json", "\xEF\xBB\xBF" + write_crop_job_json(job).value());

  const std::string py = "PYTHONDONTWRITEBYTECODE=1 PYTHONPATH=" + testkit::shell_quoted((tmp / "stubs").string()) +
                         " python3 " + testkit::shell_quoted((tmp / "crop_map_chunk.py").string());
  // Compiled on its own first, so a syntax error is told apart from a failure while running.
  EXPECT_EQ(stage_sky_test::run_shell("python3 -m py_compile " + testkit::shell_quoted((tmp / "crop_map_chunk.py").string())),
            0);
  // Run without "--" and a job: the script must exit with an error and say what it expected on
  // stderr.
  EXPECT_NE(stage_sky_test::run_shell(py + " >" + (tmp / "o1").string() + " 2>" + (tmp / "e1").string()), 0);
  EXPECT_NE(testkit::read_file(tmp / "e1").find("Expected -- <crop_job.json>"), std::string::npos)
      << testkit::read_file(tmp / "e1");
  EXPECT_EQ(stage_sky_test::run_shell(py + " -- " + testkit::shell_quoted((tmp / "job.json").string()) + " >" +
                                      (tmp / "o2").string() + " 2>&1"),
            0)
      << testkit::read_file(tmp / "o2");
  // Both streams go to one file and must match exactly, so a warning or a traceback fails the test
  // too.
  EXPECT_EQ(testkit::read_file(tmp / "o2"), "[CropMap] Exported sky preview=" + (tmp / "out/sky_preview.png").string() +
                                                "\n[CropMap] Sky preview only complete.\n");
}

}  // namespace
}  // namespace vv
