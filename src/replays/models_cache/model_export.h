#pragma once
// Exporting a game model through Source2Viewer-CLI into a kind's source folder, and the export
// jobs that choose which archive model to export.
//
// A source folder (model_kinds.h) holds the exported "model.glb" and, for orbs and ability
// objects, the ".vmdl_src" marker naming the archive model it came from (the first candidate,
// without a line end). The jobs only make model.glb; the bake jobs convert it.
//
// export_model_gltf runs the tool once:
//   {s2v_exe} -i {game}/pak01_dir.vpk --game {game}/gameinfo.gi -f {model path}
//             -d --gltf_export_format glb --gltf_export_materials --gltf_textures_adapt
//             -o {output's temporary name}
// ({game} = {game_dir}/game/citadel) as an argument vector by the executable's own path (never a
// PATH search), in `working_dir`, standard input from /dev/null, both output streams captured up
// to kModelExportMaxOutputBytes each and dropped, killed after kModelExportTimeLimit. The tool
// writes to the temporary name beside `output` (export_temp_path; a file an earlier attempt left
// there is removed first), and only a run that exited with 0 in time and left a plain regular
// file there replaces `output`: a failed export keeps the last good model. It answers whether
// `output` was replaced; a replaced model gets the stamp of the game build it came from
// ("{output}.build", game_archive_build). It starts nothing, and answers false, when the pak's metadata cannot be
// read, the model path fails vpk_entry_path_allowed (archive entries come from outside data and
// reach the tool as an argument) or the tool is refused (s2v_version.h).
//
// The jobs (blocking; their owners run them on the blocking pool) create the source folder with
// its parents (failing with "Failed creating {family} src dir: {system text}"), read the archive's
// entries through shared_game_pak when it opens, and try their model paths:
//   npc_extract_job        one path: the kind's first candidate found in the archive, else the
//                          first archive entry under "models/npc" ending ".vmdl_c" that holds one
//                          of the kind's keywords (keywords in order, each over the whole list),
//                          else the first candidate as written;
//   neutral_extract_job    the kind's one path;
//   world_prop_extract_job the kind's candidates found in the archive, in order, else all of them,
//   model_export_job       the given candidates likewise; tried in turn until one exports. After
//                          a success model_export_job writes the marker (a failed write is
//                          ignored); an empty list tries nothing.
// A path found in the archive is exported as the archive spells it (ASCII letters matched
// without case). The answer is whether an export succeeded.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/platform/spawn.h"
#include "src/replays/models_cache/model_kinds.h"

namespace vv {

inline constexpr std::string_view kSourceModelFile = "model.glb";
inline constexpr std::string_view kSourceMarkerFile = ".vmdl_src";
inline constexpr std::chrono::seconds kModelExportTimeLimit{600};
inline constexpr size_t kModelExportMaxOutputBytes = size_t{1} << 20;

bool export_model_gltf(const std::filesystem::path& game_dir, const std::filesystem::path& s2v_exe,
                       const std::filesystem::path& working_dir, const std::filesystem::path& output,
                       std::string_view model_path);

// The tool's arguments for one export from {citadel}/pak01_dir.vpk to `output`; with a list,
// "--gltf_export_animations" and "--gltf_animation_list" with the list before "-o".
std::vector<std::string> s2v_export_args(const std::filesystem::path& citadel, std::string_view model_path,
                                         std::optional<std::string_view> animation_list,
                                         const std::filesystem::path& output);
// Where an export to `output` is written first: "{stem}.exporting{extension}" beside it.
std::filesystem::path export_temp_path(const std::filesystem::path& output);
// One run of the tool whose arguments write to export_temp_path(output) (absolute): a file left
// there is removed first; the tool by its own path in `working_dir`, standard input /dev/null,
// each captured stream capped at `max_output_bytes`, killed after `time_limit`. `exported` only
// for exit code 0 in time with a plain regular file at the temporary name, which then replaces
// `output`; otherwise the temporary file is removed and `output` stays as it was. `refused`: the
// tool was not started because s2v_tool_usable refused it (its text is the run's error).
struct S2vExportRun {
  Result<platform::SpawnResult> run;
  bool exported = false;
  bool refused = false;
};
S2vExportRun run_s2v_export(const std::filesystem::path& s2v_exe, const std::filesystem::path& working_dir,
                            const std::vector<std::string>& args, const std::filesystem::path& output,
                            std::chrono::milliseconds time_limit, size_t max_output_bytes);
// Removes a file or link at `path` (never a folder); errors are ignored.
void remove_export_output(const std::filesystem::path& path);

// The archive models of the export tables, in order of preference.
std::span<const std::string_view> npc_export_candidates(NpcModelKind kind);
std::span<const std::string_view> npc_export_keywords(NpcModelKind kind);
// Empty for kind 0 and values outside the enumeration.
std::string_view neutral_export_path(NeutralModelKind kind);
std::span<const std::string_view> world_prop_export_candidates(WorldPropModelKind kind);

// The inputs every export job takes; the owner starts a job only with both tool paths known.
struct ModelExportPaths {
  std::filesystem::path src_dir;
  std::filesystem::path game_dir;
  std::filesystem::path s2v_exe;
  std::filesystem::path source_model;  // src_dir / "model.glb"
};

Result<bool> npc_extract_job(ModelExportPaths paths, NpcModelKind kind);
Result<bool> neutral_extract_job(ModelExportPaths paths, NeutralModelKind kind);
Result<bool> world_prop_extract_job(ModelExportPaths paths, WorldPropModelKind kind);
Result<bool> model_export_job(ModelExportPaths paths, std::vector<std::string> candidates);

}  // namespace vv
