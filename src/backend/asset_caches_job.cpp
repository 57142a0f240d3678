/*
 * Prunes, measures and removes the 3D caches below the data folder. Both jobs take their paths
 * from asset_cache_paths, so the size shown covers the same places a clear empties. Measuring
 * prunes unused entries first, all on the blocking pool. Clearing waits for the extraction lock,
 * then removes on a blocking thread under the map bake lock. Each job ends by sending its event
 * with a repaint request.
 */
#include "src/backend/asset_caches_job.h"

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "src/core/io_error.h"
#include "src/platform/dirs.h"
#include "src/replays/acquisition/replay_library.h"
#include "src/replays/map_tiles/atlas_folder.h"
#include "src/replays/map_tiles/map_bake.h"
#include "src/replays/map_tiles/world_export.h"
#include "src/replays/models_cache/model_kinds.h"
#include "src/replays/models_cache/model_roots.h"
#include "src/replays/vpk_assets/asset_cache.h"
#include "src/replays/vpk_assets/game_build.h"
#include "src/replays/vpk_assets/hero_models.h"
#include "src/replays/vpk_assets/particle_names.h"
#include "src/studio/extractor.h"
#include "src/studio/stage_export.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

// With the 50 ms pause after each failed attempt, one path is waited on for about a second at most
// (20 x 50 ms).
constexpr int kRemoveAttempts = 20;

// The regular files below `path` (itself when it is one), never through a link, added to `out`.
template <class Tally>
void count_files(const fs::path& path, Tally& out) {
  // Tally is whichever event is being filled, measured or cleared; both have files and bytes.
  const platform::FileTally here = platform::files_below(path);
  out.files += here.files;
  // The byte sum stops at the largest 64-bit value instead of wrapping round to a small one.
  out.bytes = saturating_add_u64(out.bytes, here.bytes);
}

}  // namespace

std::vector<fs::path> asset_cache_paths(const fs::path& data_dir) {
  // studio_hero_dir is asked for 0 only to reach its parent folder, which is the path listed.
  return {map_atlas_root(data_dir),
          data_dir / "studio" / "maps",
          models_dir(data_dir),
          studio_hero_dir(data_dir, 0).parent_path(),
          model_roots_dir(data_dir),
          vpk_asset_cache_dir(data_dir),
          hero_models_cache_dir(data_dir),
          particle_cache_path(data_dir)};
}

asset_events::AssetCachesMeasured measure_asset_caches(const std::vector<fs::path>& paths) {
  asset_events::AssetCachesMeasured out;
  for (const fs::path& path : paths) count_files(path, out);
  return out;
}

void remove_unused_3d_caches(const fs::path& data_dir) {
  const std::vector<std::string> in_use = builds_in_use(data_dir, game_archive_build);
  // With no build known to be in use, every model root would look unused, so the roots are left
  // alone. The calls after this block get only the data folder and decide for themselves what is
  // unused.
  if (!in_use.empty()) {
    take_over_unbuilt_models(data_dir, in_use);
    remove_unused_model_roots(data_dir, in_use);
  }
  remove_unused_world_exports(data_dir);
  remove_unused_atlases(data_dir);
  remove_unused_stage_folders(data_dir);
}

void measure_asset_caches_job(BackendRuntime& runtime, fs::path data_dir, Sender<AssetEvent> sender,
                              std::shared_ptr<platform::GuiContext> gui) {
  // The job runs after this function may have returned, so the lambda owns everything it uses.
  runtime.spawn_blocking([data_dir = std::move(data_dir), sender = std::move(sender), gui = std::move(gui)] {
    // Pruning comes first so that the reported size leaves out what it removed.
    remove_unused_3d_caches(data_dir);
    send_and_repaint(sender, measure_asset_caches(asset_cache_paths(data_dir)), gui.get());
  });
}

asset_events::AssetCachesCleared remove_asset_caches(const std::vector<fs::path>& paths) {
  asset_events::AssetCachesCleared out;
  for (const fs::path& path : paths) {
    // Counted before the removal, as nothing is left to count afterwards, and in a tally of its
    // own so that a path whose removal fails adds nothing to the totals.
    asset_events::AssetCachesCleared here;
    count_files(path, here);
    // A model bake that was under way may still write into its folder: the folder is then not
    // empty when it is removed, and the removal is tried again a few times.
    std::error_code ec;
    for (int attempt = 0; attempt < kRemoveAttempts; ++attempt) {
      ec.clear();
      fs::remove_all(path, ec);
      // Only a folder that filled up again is worth another try. Success, a path that does not
      // exist (no error for remove_all) and other errors end the loop at once.
      if (ec != std::errc::directory_not_empty) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (ec) {
      // The first failure's text is kept, and the remaining paths are still tried.
      if (!out.error) out.error = fmt::format("Failed removing {}: {}", path.string(), io_error_to_string(ec));
      continue;
    }
    out.files = saturating_add_u64(out.files, here.files);
    out.bytes = saturating_add_u64(out.bytes, here.bytes);
  }
  return out;
}

// The blocking part, named: a local lambda in a coroutine frame warns in unity builds.
struct ClearAssetCachesJob {
  std::string map;
  std::vector<fs::path> paths;
  asset_events::AssetCachesCleared operator()() const {
    asset_events::AssetCachesCleared out;
    with_map_bake_lock(map, [&] { out = remove_asset_caches(paths); });
    return out;
  }
};

asio::awaitable<void> clear_asset_caches_task(BackendRuntime& runtime, replay_jobs::ClearAssetCaches job,
                                              fs::path data_dir, std::shared_ptr<VpkAssetContext> assets,
                                              Sender<AssetEvent> sender, std::shared_ptr<platform::GuiContext> gui) {
  // Stays empty when there is no asset context, and then no extraction lock is taken. Otherwise it
  // is held until the blocking job has ended.
  std::optional<SemaphorePermit> permit;
  if (assets) permit.emplace(co_await assets->extraction_lock.lock());
  ClearAssetCachesJob clear{std::move(job.map), asset_cache_paths(data_dir)};
  Result<asset_events::AssetCachesCleared> cleared = co_await runtime.run_blocking(std::move(clear));
  // Released before the event goes out, so that whoever acts on the event does not find the lock
  // still held here.
  permit.reset();
  // A job that failed as a whole becomes an event with zero counts and the error text, so the
  // window gets its answer either way.
  if (!cleared) cleared = asset_events::AssetCachesCleared{0, 0, "Clearing the 3D caches failed: " + cleared.error()};
  send_and_repaint(sender, std::move(*cleared), gui.get());
}

}  // namespace vv
