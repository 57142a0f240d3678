/*
 * Picks the archive path of a hero's model, has Source2Viewer-CLI export it as a GLB, and bakes a
 * rig from such a file. The export job goes from cheap checks to costly work: folder, tool, game
 * data, model path, then the tool run, and the first failure ends it with a cause attached. Model
 * paths are only candidates until they are matched against the archive's entries. The bake job is
 * started separately and needs the exported model to exist, because it reads that file and passes
 * on its build stamp.
 */
#include "src/replays/models_cache/hero_export.h"

#include <fmt/format.h>

#include <system_error>
#include <vector>

#include "src/core/io_error.h"
#include "src/core/text.h"
#include "src/net/endpoints.h"
#include "src/replays/models_cache/model_export.h"
#include "src/replays/models_cache/rig_cache_file.h"
#include "src/replays/vpk_assets/asset_cache.h"
#include "src/replays/vpk_assets/asset_failure_cause.h"
#include "src/replays/vpk_assets/game_build.h"
#include "src/replays/vpk_assets/hero_models.h"
#include "src/replays/vpk_assets/s2v_version.h"

namespace vv {
namespace fs = std::filesystem;

namespace {

// The part after the last "/" or "\".
std::string_view file_name_of(std::string_view path) {
  // Without a separator the whole path is the name; a path ending in a separator gives an empty
  // name, which the caller has to handle.
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::string hero_asset_bucket_prefix() {
  return endpoints::service_base(endpoints::Service::AssetBucket) + "/assets-api-res/";
}

std::optional<std::string> hero_select_asset_url(const HeroAsset& hero,
                                                 std::optional<std::span<const std::string>> entries,
                                                 std::string_view bucket_prefix) {
  const auto url = hero.models.find("hero_select");
  // The prefix test must come before the substr below, which cuts by the prefix's length without
  // looking at the text.
  if (url == hero.models.end() || !url->second.starts_with(bucket_prefix)) return std::nullopt;
  std::string derived = url->second.substr(bucket_prefix.size());
  // For example "models/heroes/abc/hero_select.glb" becomes "models/heroes/abc.vmdl_c": the
  // folder's name turns into the model's file name.
  replace_all(derived, "/hero_select.glb", ".vmdl_c");
  if (!entries) return derived;
  for (const std::string& entry : *entries)
    if (equals_ignore_ascii_case(entry, derived)) return derived;
  const std::string_view name = file_name_of(derived);
  // An empty name would make the suffix a bare "/", which says nothing about the model.
  if (name.empty()) return derived;
  // The leading slash forces a match on the whole file name: "/abc.vmdl_c" does not accept an
  // entry ending in "xabc.vmdl_c".
  const std::string suffix = "/" + std::string(name);
  for (const std::string& entry : *entries) {
    const std::string lower = ascii_lower(entry);
    if (lower.starts_with("models/heroes") && lower.ends_with(suffix)) return entry;
  }
  // A returned path is therefore no proof that the entry exists; hero_export_model_path looks it
  // up again.
  return derived;
}

std::optional<std::string> hero_select_asset_url(const HeroAsset& hero,
                                                 std::optional<std::span<const std::string>> entries) {
  return hero_select_asset_url(hero, entries, hero_asset_bucket_prefix());
}

std::optional<std::string> hero_export_model_path(const HeroAsset& hero, const GamePak* pak,
                                                  std::optional<std::string_view> heroes_vdata) {
  if (!pak) return std::nullopt;
  const std::span<const std::string> entries(pak->entries);
  // Each source passes through this filter on its own, so a candidate that is missing from the
  // archive or not allowed makes way for the next source instead of ending the search.
  auto usable = [&](const std::optional<std::string>& path) -> std::optional<std::string> {
    if (!path) return std::nullopt;
    const auto stored = find_pak_entry(*pak, *path);
    if (!stored || !vpk_entry_path_allowed(*stored)) return std::nullopt;
    return std::string(*stored);
  };
  if (heroes_vdata)
    if (auto path = usable(hero_vdata_model_path(*heroes_vdata, hero.class_name))) return path;
  if (auto path = usable(hero_select_asset_url(hero, entries))) return path;
  return usable(hero_model_entry_by_class(entries, hero.class_name));
}

ExportStatus run_hero_gltf_export(const fs::path& game_dir, const fs::path& s2v_exe, const fs::path& work_dir,
                                  std::string_view model_path, std::string_view animation_list, const fs::path& out_file,
                                  std::string_view label, std::chrono::seconds time_limit) {
  std::error_code ec;
  // The paths are made absolute because the tool runs in the work folder, where relative ones
  // would point somewhere else.
  const fs::path citadel = fs::absolute(game_dir, ec) / "game" / "citadel";
  const fs::path out = fs::absolute(out_file, ec);
  const fs::path tool = fs::absolute(s2v_exe, ec);
  // The tool is told to write to the temporary name derived from `out`, and run_s2v_export gets
  // the same `out`, so both must be built from one path.
  const S2vExportRun export_run =
      run_s2v_export(tool, work_dir, s2v_export_args(citadel, model_path, animation_list, export_temp_path(out)), out,
                     time_limit, kHeroExportMaxStderrBytes);
  // A refusal and a failed start both leave their text in run.error(), so the refusal is tested
  // first to keep its own cause. Past these two checks the run holds a value and can be
  // dereferenced.
  if (export_run.refused) return export_failure(AssetFailureCause::Other, export_run.run.error());
  if (!export_run.run)
    return export_failure(AssetFailureCause::ToolFailed,
                          fmt::format("Failed spawning Source2Viewer-CLI: {}", export_run.run.error()));
  if (export_run.exported) {
    // The model keeps the game build it was exported from.
    (void)stamp_cache_file(out, game_archive_build(game_dir));
    return {};
  }
  // The tool ends its lines with a line feed: none is left at the end of the excerpt.
  const fs::path own[] = {work_dir, out.parent_path()};
  // The folders are removed before the cut, so long paths do not use up the 240 characters meant
  // for the tool's message.
  std::string excerpt = utf8_lossy_prefix(
      trim_white_space(without_own_folders(export_run.run->stderr_text, own)), kHeroExportStderrChars);
  if (export_run.run->timed_out) {
    // With the default limit and some output this reads "timed out after 900 s; " followed by the
    // excerpt; without output the limit stands alone.
    const std::string limit = fmt::format("timed out after {} s", time_limit.count());
    excerpt = excerpt.empty() ? limit : fmt::format("{}; {}", limit, excerpt);
  }
  return std::unexpected(
      tool_run_failure(*export_run.run, fmt::format("Source2Viewer-CLI {} failed for {}: {}", label, model_path, excerpt)));
}

ExportStatus run_replay_hero_export_job(fs::path out_dir, fs::path game_dir, HeroAsset hero, fs::path s2v_exe,
                                        std::string animation_list, fs::path out_file, fs::path data_dir) {
  std::error_code ec;
  fs::create_directories(out_dir, ec);
  // A folder that already exists is not an error for create_directories, so repeated jobs pass
  // here.
  if (ec)
    return export_failure(is_disk_full_error(ec.value()) ? AssetFailureCause::DiskFull : AssetFailureCause::Other,
                          fmt::format("Failed creating replay hero cache dir: {}", io_error_to_string(ec)));
  // Checked before the game data is fetched, since game_hero_vdata is handed the same tool.
  if (auto usable = s2v_tool_usable(s2v_exe); !usable) return export_failure(AssetFailureCause::Other, usable.error());
  // The local keeps the archive alive while its raw pointer is in use below; a null one ends as a
  // missing model.
  const auto pak = shared_game_pak(game_dir);
  const auto vdata = game_hero_vdata(data_dir, s2v_exe, game_dir);
  const auto model = hero_export_model_path(hero, pak.get(), vdata);
  // The game's files name no model of the hero: the tool never runs.
  if (!model) return export_failure(AssetFailureCause::Other, fmt::format("No vmdl_c mapping for {}", hero.name));
  return run_hero_gltf_export(game_dir, s2v_exe, out_dir, *model, animation_list, out_file, "replay export");
}

Result<AnimatedRig> run_hero_rig_bake_job(fs::path glb_path, std::string hero_name, fs::path rig_path,
                                          uint32_t hero_id) {
  Result<AnimatedRig> rig = bake_hero_rig(glb_path, hero_name, rig_path, hero_id);
  // The rig file is tested as well as the result, so a rig returned without a cache file on disk
  // is still handed back, just without a stamp. The stamp is copied from the GLB because the rig
  // is only as current as the model it was baked from.
  if (rig && is_plain_regular_file(rig_path)) inherit_build_stamp(glb_path, rig_path);
  return rig;
}

}  // namespace vv
