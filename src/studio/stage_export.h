#pragma once
// The stage export job: one stage preset becomes what the studio viewport loads.
//
//   data/studio/maps/skyboxes/...                        the sky (stage_sky.h)
//   data/studio/maps/{map}/world_gltf_{build}/maps/{map}/world.gltf   the map's world export, once
//                                                        per map and build (export_world_gltf,
//                                                        shared with the map bake)
//   data/studio/maps/chunks_v5/{stage key}_{build}/chunk_high.glb, chunk_low.glb, lights.json
//
// Steps: sky; a sky-only preset ends there; a cached stage ends there (without looking at the
// game); the vanilla sandbox and the map's archive; the world export; the crop; the map's
// entities; the stage's lights. Blocking. One job per stage key runs at a time in the process;
// a job that waited makes its own cache test.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "src/core/result.h"
#include "src/records/asset_failure.h"
#include "src/replays/map_tiles/world_export.h"
#include "src/studio/stage_presets.h"

namespace vv {

// The map's world export, the stage's longest step, is stopped after this long.
inline constexpr std::chrono::seconds kStageWorldExportTimeLimit = kWorldExportTimeLimit;

struct StageExportRequest {
  std::string preset_id;
  std::string map;  // empty: a sky-only preset
  std::filesystem::path data_dir;
  std::filesystem::path game_dir;
  std::filesystem::path s2v_cli;  // empty: not found
  std::filesystem::path blender;  // empty: not found
  std::optional<std::string> skybox;
  std::array<float, 3> center{0.0f, 0.0f, 0.0f};
  float yaw_deg = 0.0f;
  float radius = 0.0f;
  bool auto_floor = false;
  // Called once, before the stage is made again, with the chunk_high.glb of a whole cached stage
  // of another game build; may be empty.
  std::function<void(const std::filesystem::path&)> stale;
  // Called, before the job fails with its text, with the failure of a write the disk had no room
  // for (the world export's own or its tool's, the crop's chunk files, lights.json): DiskFull
  // naming the folder and the room needed.
  // May be empty.
  std::function<void(const AssetFailure&)> no_room;
};

struct StageExportResult {
  std::string preset_id;
  std::optional<std::filesystem::path> chunk_high;  // absent for a sky-only preset
  std::optional<std::filesystem::path> chunk_low;
  std::optional<std::filesystem::path> skybox_exr;          // present when the file exists
  std::optional<std::filesystem::path> skybox_preview_png;  // present when the file exists
};

// The request for a preset with the caller's folders and tools (the title stays behind).
StageExportRequest stage_export_request(const StagePreset& preset, std::filesystem::path data_dir,
                                        std::filesystem::path game_dir, std::filesystem::path s2v_cli,
                                        std::filesystem::path blender);

// "{id}_{x}_{y}_{z}_y{yaw}_r{radius}", the centre with one decimal, yaw and radius with none:
// hideout_main_lounge_-156.1_-8.9_294.6_y0_r28.
std::string stage_key(std::string_view preset_id, const std::array<float, 3>& center, float yaw_deg, float radius);
// data/studio/maps/chunks_v5/{key}_{build}, or {key} without a build.
std::filesystem::path stage_chunk_dir(const std::filesystem::path& data_dir, std::string_view key,
                                      const std::optional<std::string>& build = std::nullopt);

// Each game build has its stage folder ("build.txt" in it names the build, game_build.h); a
// "{key}" folder of the build now moves into it. While the build cannot be told, the newest
// whole folder of the stage counts. A stage not yet made for the build is made when the game
// folder and the tool are given, the newest whole one of another build handed to `stale` first
// and answered as it is when that fails. Once it is made, the stage's folders of builds that no
// noted install has now go (note_game_install): each install keeps its own. Failures, each with
// its cause from where it happened: ensure_vanilla_game_dir's, MapMissing "Deadlock map VPK not
// found: {}", export_world_gltf's, crop_stage_chunk's (Other, DiskFull for a full disk),
// extract_map_entities' and read_light_entities' (ToolFailed), and "Failed writing
// {lights.json}: {}" (DamagedFile or DiskFull).
using StageExportOutcome = ResultOf<StageExportResult, AssetFailure>;
StageExportOutcome run_stage_export_job(const StageExportRequest& request);

// The folder the request's stage is in: its build's (a "{key}" folder of the build now moves
// there first); while the build cannot be told, the newest whole one of any build. Blocking.
std::filesystem::path stage_chunk_folder(const StageExportRequest& request);

// Each preset's stage made without a build in its folder's name moves into its build's folder
// when a noted install has that build and the folder is not there. Then, once a stage of a
// build a noted install has now is whole, the preset's stages of other builds go (an install
// removed or updated; each install keeps its own), and so does the one without a build in its
// name unless it names none (that one is drawn while the build cannot be told); never one a job
// makes now, and nothing of a map no noted install has a build of. Blocking.
void remove_unused_stage_folders(const std::filesystem::path& data_dir);

// The build of the stage's map (none for a sky-only preset or without a game folder).
std::optional<std::string> stage_game_build(const StageExportRequest& request);
// The stage's folder of the game build now is not whole while one can be made (map, game and tool given).
bool stage_chunk_stale(const StageExportRequest& request);
// Then the chunk_high.glb of the newest whole stage of another build, none when there is none.
std::optional<std::filesystem::path> stale_stage_chunk(const StageExportRequest& request);

// Regular files directly in `dir` (no links, no subfolders' contents) and their byte total,
// saturating; (0, 0) when it cannot be listed.
struct DirFileStats {
  uint64_t files = 0;
  uint64_t bytes = 0;
  bool operator==(const DirFileStats&) const = default;
};
DirFileStats dir_file_stats(const std::filesystem::path& dir);

}  // namespace vv
