// The showcase map task with stand-in jobs: exactly one studio event and one repaint per
// command, and one standard-error line for each failure.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "src/backend/studio.h"
#include "tests/support/files.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

namespace showcase_map_task_test {

// What one run of the task left behind, read back once the task has ended. The two optionals at
// the end stay empty when the load job was never called, which is how the tests prove that no load
// took place.
struct Run {
  std::vector<StudioEvent> events;
  std::string err;
  int repaints = 0;
  std::optional<fs::path> loaded_path;
  // Two layers, since two questions are asked: the outer value says whether the loader ran, the
  // inner one whether it was handed a sky image. A load without a preview is thus a set outer
  // value holding an empty inner one.
  std::optional<std::optional<fs::path>> loaded_sky;
};

// Runs the task to its end on the calling thread with the two given jobs in place of the real
// ones, then gathers its events, its standard-error text and its repaint count. The paths are
// fixed, so a case can compare them with what its job receives.
Run run(StagePreset preset, std::function<StageExportOutcome(const StageExportRequest&)> export_stage,
        std::function<Result<StageChunk>(fs::path, std::optional<fs::path>)> load, bool receiver_closed = false) {
  Run out;
  BackendRuntime runtime;
  auto [tx, rx] = make_channel<StudioEvent>();
  // Moving the receiver into a local of this block destroys it at the closing brace, so the
  // channel has lost its reading end before the task sends anything.
  if (receiver_closed) { auto gone = std::move(rx); }
  auto gui = std::make_shared<platform::FakeGuiContext>();
  ShowcaseMapJobs jobs;
  jobs.export_stage = std::move(export_stage);
  // The arguments are noted before the given job is called, so a job that throws still leaves its
  // path behind. When the task loads twice, as with a stale stage, the later call overwrites the
  // earlier one.
  jobs.load_chunk = [&out, load = std::move(load)](fs::path p, std::optional<fs::path> sky) {
    out.loaded_path = p;
    out.loaded_sky = sky;
    return load(std::move(p), std::move(sky));
  };
  // The capture spans just the task and must be taken back before any check runs. The text belongs
  // to this one run and is compared by the caller.
  testing::internal::CaptureStderr();
  BackendRuntime::block_on(
      run_showcase_map_task(runtime, tx, {"/data", "/game", "/s2v", "", std::move(preset)}, gui, std::move(jobs)));
  out.err = testing::internal::GetCapturedStderr();
  // With the receiver given away `rx` is a moved-from object, so it is not read and `events` stays
  // empty.
  if (!receiver_closed)
    while (auto e = rx.try_recv()) out.events.push_back(std::move(*e));
  out.repaints = gui->repaint_requests.load();
  runtime.shutdown();
  return out;
}

// Short form of a finished export. The id is the one the default preset is expected to ask for,
// and the fourth field is left empty throughout these tests.
StageExportResult built(std::optional<fs::path> high, std::optional<fs::path> low, std::optional<fs::path> preview) {
  return {"hideout_main_lounge", std::move(high), std::move(low), std::nullopt, std::move(preview)};
}

}  // namespace showcase_map_task_test

using showcase_map_task_test::built;
using showcase_map_task_test::run;

// Each row breaks the chain of preset check, export and load at one point, and names the failure
// the window must get. The last row lets the whole chain through.
TEST(ShowcaseMapTask, OneEventAndOneRepaintPerOutcome) {
  testkit::TempDir tmp("vv_showcase_task_");
  // Only the high chunk exists on disk. The low one is just a name, so the success row shows that
  // a present high chunk is the one loaded.
  testkit::write_file(tmp / "chunk_high.glb", "glTF");
  const fs::path high = tmp / "chunk_high.glb", low = tmp / "chunk_low.glb";
  StagePreset bad = default_stage_preset();
  bad.id = "../up";
  bool exported = false;
  // Doubles as a check of the request: it must carry the default preset's id and the paths that
  // run() passes, and the empty fourth argument must arrive as an empty `blender`.
  auto ok_export = [&](const StageExportRequest& r) -> StageExportOutcome {
    exported = true;
    EXPECT_EQ(r.preset_id, "hideout_main_lounge");
    EXPECT_EQ(r.data_dir, fs::path("/data"));
    EXPECT_EQ(r.s2v_cli, fs::path("/s2v"));
    EXPECT_TRUE(r.blender.empty());
    return built(high, low, std::nullopt);
  };
  // Two meshes mark this chunk, so the success row can tell that the scene sent is the one loaded
  // here.
  auto ok_load = [](fs::path, std::optional<fs::path>) -> Result<StageChunk> {
    StageChunk c;
    c.meshes.resize(2);
    return c;
  };
  struct Case {
    const char* name;
    StagePreset preset;
    std::function<StageExportOutcome(const StageExportRequest&)> export_stage;
    std::function<Result<StageChunk>(fs::path, std::optional<fs::path>)> load;
    std::optional<AssetFailure> failure;  // none: success
  } cases[] = {
      {"invalid preset", bad, ok_export, ok_load, AssetFailure{AssetFailureCause::Other, "Invalid stage preset: id"}},
      // "/game" holds no game: the cause is the missing game files, not the export's own text.
      {"export error", default_stage_preset(),
       [](const StageExportRequest&) -> StageExportOutcome {
         return std::unexpected(AssetFailure{AssetFailureCause::MapMissing, "Deadlock map VPK not found: x"});
       },
       ok_load, AssetFailure{AssetFailureCause::NoGameFolder, "No game files at /game/game/citadel/pak01_dir.vpk"}},
      // A full disk the job told of is the failure, whatever its text and the install say.
      {"export on a full disk", default_stage_preset(),
       [](const StageExportRequest& r) -> StageExportOutcome {
         // The job reports the full disk through `no_room` before it returns the same failure. The
         // row above returns a plain error without that report, and there the missing game folder
         // replaces the job's own text.
         r.no_room(cache_write_failure(true, "/data/studio/maps/chunks_v5/s", 512, "Failed writing lights.json: x"));
         return std::unexpected(cache_write_failure(true, "/data/studio/maps/chunks_v5/s", 512, "Failed writing lights.json: x"));
       },
       ok_load, cache_write_failure(true, "/data/studio/maps/chunks_v5/s", 512, "Failed writing lights.json: x")},
      {"export throws", default_stage_preset(),
       [](const StageExportRequest&) -> StageExportOutcome { throw std::runtime_error("bad"); }, ok_load,
       AssetFailure{AssetFailureCause::NoGameFolder, "No game files at /game/game/citadel/pak01_dir.vpk"}},
      {"load error", default_stage_preset(), ok_export,
       [](fs::path, std::optional<fs::path>) -> Result<StageChunk> { return fail("studio rig is not built yet"); },
       AssetFailure{AssetFailureCause::DamagedFile, "Failed loading the stage: studio rig is not built yet"}},
      {"load throws", default_stage_preset(), ok_export,
       [](fs::path, std::optional<fs::path>) -> Result<StageChunk> { throw std::runtime_error("gone"); },
       AssetFailure{AssetFailureCause::Other, "Stage load task panicked: task panicked: gone"}},
      {"success", default_stage_preset(), ok_export, ok_load, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The flag is shared by the rows that use `ok_export`, so it is cleared before each run.
    // Otherwise an earlier row could make the refused preset look as if it had been exported.
    exported = false;
    auto r = run(c.preset, c.export_stage, c.load);
    EXPECT_EQ(r.err, "") << "the reason goes to the window, not to standard error";
    // An assertion and not an expectation, because `events[0]` is read below and must exist.
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.repaints, 1);
    if (!c.failure) {
      const auto* ready = r.events[0].get_if<studio_events::ShowcaseSceneReady>();
      ASSERT_TRUE(ready && ready->scene);
      EXPECT_EQ(ready->scene->meshes.size(), 2u);
      EXPECT_EQ(r.loaded_path, high);
    } else {
      const auto* failed = r.events[0].get_if<studio_events::ShowcaseSceneFailed>();
      ASSERT_TRUE(failed);
      EXPECT_EQ(failed->failure, *c.failure);
    }
    if (std::string(c.name) == "invalid preset") {
      EXPECT_FALSE(exported) << "a refused preset runs no job";
    }
    // The prefix picks the three rows whose export fails: by an error, by a full disk and by an
    // exception.
    if (std::string(c.name).starts_with("export")) {
      EXPECT_FALSE(r.loaded_path) << "no load after a failed export";
    }
  }
}

// The stage shown asked for again (the hideout shown once more): while the job answers its own
// chunk, nothing is loaded and the answer has no scene; after a game update the one drawn
// meanwhile is not loaded either, and the new build's stage is.
TEST(ShowcaseMapTask, TheStageShownIsKeptWhileCurrentAndFollowsAGameUpdate) {
  // The two chunks differ in their key folder, as the stages of two game builds would. Both files
  // exist, so neither is passed over for being missing on disk.
  testkit::TempDir tmp("vv_showcase_shown_");
  const fs::path shown = tmp / "key_6001" / "chunk_high.glb", fresh = tmp / "key_6002" / "chunk_high.glb";
  testkit::write_file(shown, "glTF");
  testkit::write_file(fresh, "glTF");
  int loads = 0;
  // The counter runs on across both calls of `ask`: it must be 0 after the first and 1 after the
  // second.
  auto load = [&loads](fs::path, std::optional<fs::path>) -> Result<StageChunk> {
    ++loads;
    return StageChunk{};
  };
  // Runs the task with `shown` as the stage already on display and without a window context. Each
  // ready event becomes a pair of "has a scene" and its chunk path. Other events are dropped, so a
  // failure shows up as a list that is too short.
  auto ask = [&](std::function<StageExportOutcome(const StageExportRequest&)> job) {
    BackendRuntime runtime;
    auto [tx, rx] = make_channel<StudioEvent>();
    ShowcaseMapJobs jobs{std::move(job), load};
    BackendRuntime::block_on(run_showcase_map_task(
        runtime, tx, {"/data", "/game", "/s2v", "", default_stage_preset(), shown}, nullptr, std::move(jobs)));
    std::vector<std::pair<bool, fs::path>> ready;
    while (auto e = rx.try_recv())
      if (auto* r = e->get_if<studio_events::ShowcaseSceneReady>()) ready.emplace_back(r->scene != nullptr, r->chunk);
    runtime.shutdown();
    return ready;
  };
  // The answer still names the chunk, although it brings no scene, so the receiver can tell which
  // stage it confirms.
  EXPECT_EQ(ask([&](const StageExportRequest&) -> StageExportOutcome { return built(shown, {}, {}); }),
            (std::vector<std::pair<bool, fs::path>>{{false, shown}}));
  EXPECT_EQ(loads, 0);
  // The stale report names the stage already shown, so its event has no scene and costs no load.
  // The fresh chunk then differs from `shown` and is loaded, which makes one load for two events.
  EXPECT_EQ(ask([&](const StageExportRequest& r) -> StageExportOutcome {
              r.stale(shown);  // the stage of the build before, drawn while this one is made
              return built(fresh, {}, {});
            }),
            (std::vector<std::pair<bool, fs::path>>{{false, shown}, {true, fresh}}));
  EXPECT_EQ(loads, 1);
}

TEST(ShowcaseMapTask, WhatIsLoaded) {
  testkit::TempDir tmp("vv_showcase_load_");
  auto ok_load = [](fs::path, std::optional<fs::path>) -> Result<StageChunk> { return StageChunk{}; };
  {
    SCOPED_TRACE("sky only: an empty path and the preview");
    // The preset is taken by its position, so reordering the list changes what this case runs. The
    // export names no chunk at all, yet the loader is still called.
    auto r = run(stage_presets()[12], [&](const StageExportRequest&) -> StageExportOutcome {
      return built(std::nullopt, std::nullopt, tmp / "sky_preview.png");
    }, ok_load);
    // An empty path is not the same as an empty optional: the first means the loader ran without a
    // chunk, the second that it did not run.
    EXPECT_EQ(r.loaded_path, fs::path());
    EXPECT_EQ(r.loaded_sky, std::optional<fs::path>(tmp / "sky_preview.png"));
  }
  {
    SCOPED_TRACE("chunk_high missing on disk: chunk_low");
    auto r = run(default_stage_preset(), [&](const StageExportRequest&) -> StageExportOutcome {
      // Neither file is written. The high chunk is passed over because it is missing, while the
      // low one is handed on without having to exist.
      return built(tmp / "chunk_high.glb", tmp / "chunk_low.glb", std::nullopt);
    }, ok_load);
    EXPECT_EQ(r.loaded_path, tmp / "chunk_low.glb");
    // The outer value must be set before it is dereferenced on the next line.
    ASSERT_TRUE(r.loaded_sky);
    EXPECT_FALSE(*r.loaded_sky) << "no preview";
  }
  {
    SCOPED_TRACE("the window gone: the task still ends and asks for its repaint");
    auto r = run(default_stage_preset(), [&](const StageExportRequest&) -> StageExportOutcome {
      return built(std::nullopt, tmp / "chunk_low.glb", std::nullopt);
    }, ok_load, true);
    EXPECT_EQ(r.repaints, 1);
    EXPECT_EQ(r.err, "");
  }
}

// The export's stale stage is loaded without its sky and sent before the stage itself; one that
// fails to load sends nothing.
TEST(ShowcaseMapTask, AStaleStageIsSentFirst) {
  testkit::TempDir tmp("vv_showcase_stale_");
  const fs::path old_high = tmp / "old/chunk_high.glb";
  auto export_stage = [&](const StageExportRequest& r) -> StageExportOutcome {
    // Without the sink the job answers with a failure, which the check for ready events below then
    // reports, instead of calling an empty function.
    if (!r.stale) return std::unexpected(AssetFailure{AssetFailureCause::Other, "no stale sink"});
    r.stale(old_high);
    return built(std::nullopt, tmp / "chunk_low.glb", std::nullopt);
  };
  // The same export runs twice. Only the stale stage's load differs, so the stage proper must
  // arrive in both rounds.
  for (bool stale_loads : {true, false}) {
    SCOPED_TRACE(stale_loads ? "the stale stage loads" : "the stale stage fails");
    // The mesh count serves as a label: one mesh for the stale stage, two for the new one. The
    // path decides which of them is asked for.
    auto load = [&](fs::path p, std::optional<fs::path> sky) -> Result<StageChunk> {
      StageChunk c;
      if (p == old_high) {
        EXPECT_FALSE(sky) << "the stale stage's sky is left out";
        if (!stale_loads) throw std::runtime_error("gone");
        c.meshes.resize(1);
      } else {
        c.meshes.resize(2);
      }
      return c;
    };
    auto r = run(default_stage_preset(), export_stage, load);
    ASSERT_EQ(r.events.size(), stale_loads ? 2u : 1u);
    EXPECT_EQ(r.repaints, stale_loads ? 2 : 1);
    for (size_t i = 0; i < r.events.size(); ++i) {
      const auto* ready = r.events[i].get_if<studio_events::ShowcaseSceneReady>();
      ASSERT_TRUE(ready && ready->scene);
      // With two events the first must have 1 mesh and the last 2. With one event, i + 1 is not
      // below the size of 1, so that single event must be the new stage with 2 meshes.
      EXPECT_EQ(ready->scene->meshes.size(), i + 1 < r.events.size() ? 1u : 2u);
    }
  }
}

}  // namespace
}  // namespace vv
