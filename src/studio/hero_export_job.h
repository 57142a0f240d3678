#pragma once
// The studio's hero export: one Source2Viewer-CLI run that turns the hero's model in the game's
// archive into a GLB with the group's animations (hero_groups.h).
//
// run_s2v_gltf_export_job (blocking; it owns its inputs) refuses a tool s2v_tool_usable refuses,
// then picks the archive path with hero_export_model_path over the entries of the game's pak
// (shared_game_pak) and the game's hero data (game_hero_vdata, kept below data_dir): the
// hero's own model from the game files first, whatever the community data says. Without a
// readable pak, the path derived from the hero_select address. A path that
// vpk_entry_path_allowed refuses, or none at all, fails with "No vmdl_c mapping for {hero name}"
// (Other) and starts nothing. The run itself is run_hero_gltf_export's: in `work_dir`, written to a
// temporary name that replaces `output` only on success; failures "Failed spawning
// Source2Viewer-CLI: {}" and "Source2Viewer-CLI export failed for {path}: {stderr excerpt}".
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/result.h"
#include "src/records/assets.h"
#include "src/replays/models_cache/game_pak.h"
#include "src/replays/models_cache/hero_export.h"

namespace vv {

// The run is stopped after this long.
inline constexpr std::chrono::seconds kStudioHeroExportTimeLimit = kHeroExportTimeLimit;

// The archive path the export passes for the hero; none when there is none it may pass.
std::optional<std::string> studio_export_model_path(const HeroAsset& hero, const GamePak* pak,
                                                    std::optional<std::string_view> heroes_vdata = std::nullopt);

ExportStatus run_s2v_gltf_export_job(std::filesystem::path game_dir, HeroAsset hero, std::filesystem::path s2v_exe,
                               std::filesystem::path work_dir, std::string animation_list,
                               std::filesystem::path output, std::filesystem::path data_dir);

}  // namespace vv
