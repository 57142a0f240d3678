/*
 * Fills the hero info task's set of callables with the asset index's own functions, so that the
 * task reaches the archive, the cache folder and the tool through them.
 */
#include "src/replays/vpk_assets/hero_info_access.h"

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
  access.cached_current = [](const std::filesystem::path& deadlock_dir, const std::filesystem::path& cached) {
    // The build is worked out at each call, so a game update during the run makes the copy stale.
    return cache_file_current(cached, game_archive_build(deadlock_dir));
  };
  // A failed stamp is ignored here: the copy then counts as not current while the build is known.
  access.mark_current = [](const std::filesystem::path& deadlock_dir, const std::filesystem::path& cached) {
    (void)stamp_cache_file(cached, game_archive_build(deadlock_dir));
  };
  return access;
}

}  // namespace vv
