/*
 * Runs one hero model export as a blocking job that owns copies of its inputs. It goes from cheap
 * checks to costly work: is the tool usable, does the game's pak open, which archive path fits the
 * hero. The export tool starts only once a path is settled.
 */
#include "src/studio/hero_export_job.h"

#include <fmt/format.h>

#include <span>

#include "src/replays/models_cache/hero_export.h"
#include "src/replays/vpk_assets/asset_cache.h"
#include "src/replays/vpk_assets/hero_models.h"
#include "src/replays/vpk_assets/s2v_version.h"

namespace vv {
namespace fs = std::filesystem;

std::optional<std::string> studio_export_model_path(const HeroAsset& hero, const GamePak* pak,
                                                    std::optional<std::string_view> heroes_vdata) {
  // With a pak its answer is final: no path here means no export, and the address below is not
  // tried.
  if (pak) return hero_export_model_path(hero, pak, heroes_vdata);
  auto path = hero_select_asset_url(hero, std::nullopt);
  if (!path || !vpk_entry_path_allowed(*path)) return std::nullopt;
  return path;
}

ExportStatus run_s2v_gltf_export_job(fs::path game_dir, HeroAsset hero, fs::path s2v_exe, fs::path work_dir,
                                     std::string animation_list, fs::path output, fs::path data_dir) {
  if (auto usable = s2v_tool_usable(s2v_exe); !usable) return export_failure(AssetFailureCause::Other, usable.error());
  const auto pak = shared_game_pak(game_dir);
  // The hero data is read only with a pak, since the path choice ignores it otherwise.
  const auto vdata = pak ? game_hero_vdata(data_dir, s2v_exe, game_dir) : std::nullopt;
  const auto model = studio_export_model_path(hero, pak.get(), vdata);
  if (!model) return export_failure(AssetFailureCause::Other, fmt::format("No vmdl_c mapping for {}", hero.name));
  return run_hero_gltf_export(game_dir, s2v_exe, work_dir, *model, animation_list, output, "export");
}

}  // namespace vv
