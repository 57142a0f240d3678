#pragma once
// A stage's sky: the skybox texture exported from the game's archive as an EXR, and a 1024 x 512
// PNG preview that Blender renders from it through our own script, crop_map_chunk.py, driven by
// a JSON job file.
//
//   data/studio/maps/skyboxes/<skybox path, ".vtex_c" -> ".exr">   Source2Viewer-CLI
//   data/studio/maps/skyboxes/<stem>_preview.png                    Blender through the script
//   data/studio/maps/skyboxes/<stem>_preview_job.json               the job of the preview run
//   data/studio/scripts/crop_map_chunk.py                           rewritten before every Blender run
//
// Each tool runs only while its output is missing; their output is captured (at most 1 MiB) and
// dropped and their exit codes are not looked at: only the files on disk count. The tools are
// run by the paths given, never looked up; the sky run has 600 s, the Blender run 300 s.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"

namespace vv {

inline constexpr std::chrono::seconds kSkyExportTimeLimit{600};
inline constexpr std::chrono::seconds kBlenderTimeLimit{300};
inline constexpr size_t kSkyToolOutputMaxBytes = size_t{1} << 20;

// The job file of the script. The system's own runs use sky_only_crop_job().
struct StageCropJob {
  std::optional<std::string> world_glb;
  std::string stage_mode = "world_crop";  // "world_crop", "landmark" or "sky_only"
  std::optional<std::string> chunk_high_glb;
  std::optional<std::string> chunk_low_glb;
  std::optional<std::string> skybox_exr;
  std::optional<std::string> skybox_preview_png;
  float center_x = 0.0f;
  float center_y = 0.0f;
  float center_z = 0.0f;
  float radius = 20.0f;
  bool auto_floor = false;
};

// The preview run's job: "sky_only", the two sky paths as text, null elsewhere, centre 0,
// radius 20, no floor search.
// The tool's arguments for the sky texture: `skybox` decompiled below out_dir.
std::vector<std::string> sky_export_args(const std::filesystem::path& pak, std::string_view skybox,
                                         const std::filesystem::path& out_dir);

StageCropJob sky_only_crop_job(const std::filesystem::path& exr, const std::filesystem::path& preview_png);

// The job as a pretty JSON object in field order (two spaces, f32 numbers shortest with ".0"),
// no line feed at the end.
Result<std::string> write_crop_job_json(const StageCropJob& job);

// The script's text, written out unchanged.
std::string_view crop_map_chunk_script();

struct StageSkyPaths {
  std::optional<std::filesystem::path> exr;
  std::optional<std::filesystem::path> preview_png;
};

// data/studio/maps/skyboxes.
std::filesystem::path skyboxes_dir(const std::filesystem::path& data_dir);
// The last component of the skybox path without its last "." and what follows; "sky" when
// there is none.
std::string skybox_stem(std::string_view skybox);

// Prepares what is missing and the tools allow, then answers the paths whose files exist.
// An empty skybox path, or one that is not a plain archive entry ending ".vtex_c", touches
// nothing. Never fails.
StageSkyPaths prepare_stage_sky(std::string_view skybox, const std::filesystem::path& data_dir,
                                const std::filesystem::path& game_dir, const std::filesystem::path& s2v_cli,
                                const std::filesystem::path& blender);

}  // namespace vv
