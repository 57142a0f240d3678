#pragma once
// Hero model exports through Source2Viewer-CLI and the hero rig bake job.
//
// hero_select_asset_url maps the hero's "hero_select" model address (API data) to the archive
// path of its model: the address must start with the asset-bucket prefix (byte for byte); the
// rest with every "/hero_select.glb" replaced by ".vmdl_c" is the derived path. With an entry
// list, an entry equal to it (ASCII case ignored) answers the derived path in its own case;
// else the first entry whose lower-cased form starts "models/heroes" and ends "/" + the derived
// file name (last component after "/" or "\", not lower-cased) answers that entry as stored;
// else, and without a list, the derived path.
//
// The model the export jobs pass is the game's own (hero_models.h): "m_strModelName" of the
// hero's block in the game's hero data, else the hero_select address's path above, else the
// models/heroes* entry named after the class. Each counts only when an archive entry equals it
// (ASCII case ignored), spelled as the archive stores it, and vpk_entry_path_allowed accepts it:
// the paths come from outside data and reach the tool as an argument. Nothing found, also a
// missing archive, is "No vmdl_c mapping for {hero name}" (Other) and starts nothing.
//
// run_hero_gltf_export runs the tool once by its own path (never through PATH), in the work
// folder, standard input /dev/null, standard error kept up to kHeroExportMaxStderrBytes, killed
// after kHeroExportTimeLimit (a time-out is a failed run):
//   {s2v_exe} -i {game}/pak01_dir.vpk --game {game}/gameinfo.gi -f {model path} -d
//             --gltf_export_format glb --gltf_export_materials --gltf_textures_adapt
//             --gltf_export_animations --gltf_animation_list {list} -o {out_file's temporary name}
// ({game} = {game_dir}/game/citadel). Only a complete export of this run replaces out_file
// (run_s2v_export): a failed one keeps the model that was there. Success needs exit code 0 and
// a plain regular file at the temporary name; the model then gets the stamp of the game build
// it came from ("{out_file}.build", game_archive_build). Failures, with their causes: Other
// s2v_tool_usable's texts (the tool never ran); ToolFailed "Failed spawning Source2Viewer-CLI: {}"
// (system text); "Source2Viewer-CLI {label} failed for {model path}: {the first 240 characters of
// standard error without the work folder and out_file's folder (without_own_folders), trimmed,
// invalid UTF-8 replaced}" as tool_run_failure tells it (TimedOut, DiskFull, ToolFailed).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "src/core/result.h"
#include "src/records/asset_failure.h"
#include "src/records/assets.h"
#include "src/replays/models_cache/game_pak.h"
#include "src/replays/models_cache/model_records.h"

namespace vv {

// The clips a replay hero export asks for, one argument.
inline constexpr std::string_view kReplayHeroAnimationList =
    "ui_hero_select,weapon_stand_idle,out_of_combat_stand_idle,outofcombat_stand_idle,primary_stand_idle,stand_idle,"
    "idle_01,idle,weapon_run_n,weapon_run_ne,weapon_run_e,weapon_run_se,weapon_run_s,weapon_run_sw,weapon_run_w,"
    "weapon_run_nw,out_of_combat_run_n,out_of_combat_run_s,out_of_combat_run_e,out_of_combat_run_w,item_run_n,"
    "item_run_s,item_run_e,item_run_w,primary_run_n,run_n,jump_ground,jump_air,jump_forced,dash_ground,ground_dash,"
    "dash_air_forward,dash_air_back,dash_air_backward,dash_air_left,dash_air_right,jump_dash,wall_attach_forward,"
    "wall_attach_left,wall_attach_right,weapon_crouch_idle,out_of_combat_crouch_idle,crouch_idle,item_crouch_idle,"
    "item_idle_crouch,weapon_crouch_run_n,weapon_crouch_run_s,weapon_crouch_run_e,weapon_crouch_run_w,"
    "aim_weapon_idle,aim_weapon_idle_up,aim_weapon_idle_down,aim_weapon_idle_center,aim_weapon_idle_high,"
    "aim_weapon_idle_low,primary_mantle_32,primary_mantle_64,primary_mantle_96,primary_mantle_128,mantle_32,"
    "mantle_64,mantle_96,mantle_128,melee_quick_1,melee_quick_2,melee_combo_hit_one,melee_combo_hit_two,melee_dash,"
    "melee_hit,melee_start,melee_in_air_dash,melee_in_air_hit,melee_in_air_start";

inline constexpr std::chrono::seconds kHeroExportTimeLimit{900};
inline constexpr size_t kHeroExportMaxStderrBytes = size_t{64} << 10;
inline constexpr size_t kHeroExportStderrChars = 240;

// The asset bucket's base (from the endpoints) followed by "/assets-api-res/".
std::string hero_asset_bucket_prefix();

std::optional<std::string> hero_select_asset_url(const HeroAsset& hero,
                                                 std::optional<std::span<const std::string>> entries,
                                                 std::string_view bucket_prefix);
// The same with hero_asset_bucket_prefix().
std::optional<std::string> hero_select_asset_url(const HeroAsset& hero,
                                                 std::optional<std::span<const std::string>> entries);

// The model path the export jobs may pass for the hero (see above), with the decompiled
// scripts/heroes.vdata when it could be had; none without a pak.
std::optional<std::string> hero_export_model_path(const HeroAsset& hero, const GamePak* pak,
                                                  std::optional<std::string_view> heroes_vdata = std::nullopt);

// An export's outcome: its failure with the cause where it happened.
using ExportStatus = ResultOf<void, AssetFailure>;
inline std::unexpected<AssetFailure> export_failure(AssetFailureCause cause, std::string text) {
  return std::unexpected(AssetFailure{cause, std::move(text)});
}

// One tool run as described above; `label` names the export in the failure text, whose excerpt
// begins "timed out after {limit} s" when the run was killed.
ExportStatus run_hero_gltf_export(const std::filesystem::path& game_dir, const std::filesystem::path& s2v_exe,
                            const std::filesystem::path& work_dir, std::string_view model_path,
                            std::string_view animation_list, const std::filesystem::path& out_file,
                            std::string_view label, std::chrono::seconds time_limit = kHeroExportTimeLimit);

// Blocking. Creates out_dir with its parents ("Failed creating replay hero cache dir: {}", Other
// or DiskFull),
// refuses a tool s2v_tool_usable refuses, takes the archive's entries from shared_game_pak and
// the game's hero data from game_hero_vdata (kept below data_dir), picks the model with
// hero_export_model_path and exports it with the "replay export" label, out_dir the work folder.
ExportStatus run_replay_hero_export_job(std::filesystem::path out_dir, std::filesystem::path game_dir, HeroAsset hero,
                                  std::filesystem::path s2v_exe, std::string animation_list,
                                  std::filesystem::path out_file, std::filesystem::path data_dir);

// Blocking: bake_hero_rig with these values, its answer unchanged; a written rig cache takes the
// model's game build stamp.
Result<AnimatedRig> run_hero_rig_bake_job(std::filesystem::path glb_path, std::string hero_name,
                                          std::filesystem::path rig_path, uint32_t hero_id);

}  // namespace vv
