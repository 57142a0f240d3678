#pragma once
// The `--dump-hideout-check` action: builds (or reuses) the hideout stage exactly as the studio
// would, on the calling thread, and reports on it as pretty JSON with sorted keys:
// bg_exposure, black_base_color_count, chunk_path, decimated, emissive_material_count,
// ibl_enabled, indoor_light_count, triangle_count.
#include <cstdint>
#include <filesystem>
#include <string>

#include "src/core/result.h"
#include "src/platform/environment.h"

namespace vv {

// Counts taken from a stage GLB.
struct StageChunkCounts {
  uint64_t triangle_count = 0;  // indices / 3 per primitive, else positions / 3, else 0
  bool decimated = true;        // the first scene's extras.decimated when it is a boolean
  uint64_t black_base_color_count = 0;  // largest of r, g, b below 0.05
  uint64_t emissive_material_count = 0;  // largest emissive component above 0.01, or a texture
};
// Error: "Failed inspecting {path}: {reason}".
Result<StageChunkCounts> inspect_stage_chunk(const std::filesystem::path& glb);

// Steam and the game from `env`, the data folder as start-up resolves it, the tools located
// without settings. Errors: "Deadlock installation directory not found",
// "Source2Viewer-CLI.exe not found and chunks_v5 cache not populated", the stage job's texts,
// "Hideout preset produced no chunk_high.glb", inspect_stage_chunk's.
Result<std::string> run_hideout_check(const platform::Environment& env = platform::process_environment());

}  // namespace vv
