#include "src/studio/hero_export_job.h"

#include <fmt/format.h>

#include <span>

#include "src/replays/models_cache/hero_export.h"
#include "src/replays/vpk_assets/asset_cache.h"

namespace vv {
namespace fs = std::filesystem;

std::optional<std::string> studio_export_model_path(const HeroAsset& hero, const GamePak* pak) {
  std::optional<std::span<const std::string>> entries;
  if (pak) entries = std::span<const std::string>(pak->entries);
  auto path = hero_select_asset_url(hero, entries);
  if (!path) return std::nullopt;
  if (pak)
    if (auto stored = find_pak_entry(*pak, *path)) path = std::string(*stored);
  if (!vpk_entry_path_allowed(*path)) return std::nullopt;
  return path;
}

Status run_s2v_gltf_export_job(fs::path game_dir, HeroAsset hero, fs::path s2v_exe, fs::path work_dir,
                               std::string animation_list, fs::path output) {
  const auto pak = shared_game_pak(game_dir);
  const auto model = studio_export_model_path(hero, pak.get());
  if (!model) return fail(fmt::format("No vmdl_c mapping for {}", hero.name));
  return run_hero_gltf_export(game_dir, s2v_exe, work_dir, *model, animation_list, output, "export");
}

}  // namespace vv
