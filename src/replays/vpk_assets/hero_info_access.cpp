#include "src/replays/vpk_assets/hero_info_access.h"

#include <memory>
#include <utility>

#include "src/replays/vpk_assets/asset_cache.h"
#include "src/replays/vpk_assets/game_build.h"

namespace vv {

GameAssetAccess vpk_game_asset_access() {
  GameAssetAccess access;
  access.game_archive = game_pak_path;
  access.cache_dir = vpk_asset_cache_dir;
  access.extract = [](const std::filesystem::path& tool, const std::filesystem::path& archive,
                      const std::filesystem::path& out_dir, const std::vector<std::string>& entries) {
    return extract_with_s2v(tool, archive, out_dir, entries);
  };
  // The build of the last Deadlock folder asked about, shared by both checks.
  using BuildMemo = std::optional<std::pair<std::filesystem::path, GameBuild>>;
  auto memo = std::make_shared<BuildMemo>();
  auto build_of = [memo](const std::filesystem::path& deadlock_dir) -> const GameBuild& {
    if (!*memo || (*memo)->first != deadlock_dir) *memo = std::pair{deadlock_dir, game_archive_build(deadlock_dir)};
    return (*memo)->second;
  };
  access.cached_current = [build_of](const std::filesystem::path& deadlock_dir, const std::filesystem::path& cached) {
    return cache_file_current(cached, build_of(deadlock_dir));
  };
  access.mark_current = [build_of](const std::filesystem::path& deadlock_dir, const std::filesystem::path& cached) {
    (void)stamp_cache_file(cached, build_of(deadlock_dir));
  };
  return access;
}

}  // namespace vv
