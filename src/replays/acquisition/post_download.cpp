/*
 * Runs the blocking replay build on the API context's pool, then, back in the coroutine, fills in
 * the player names and only then stores the detail, so the cached copy already carries them.
 */
#include "src/replays/acquisition/post_download.h"

#include <utility>

#include "src/api/detail_names.h"
#include "src/replays/parser/replay_loading.h"

namespace vv {

asio::awaitable<std::optional<CachedMatchDetail>> build_downloaded_replay_detail(PostDownloadInput in,
                                                                                 ReplayBuildJob build) {
  if (!in.api || !in.api->blocking) co_return std::nullopt;
  auto job = [build = std::move(build), id = in.steam_id_64, demo = in.demo_path, data = in.data_dir,
              items = in.items, match = in.match_id] {
    return build ? build(id, demo, data, items, match) : cache_build_job(id, demo, data, items, match);
  };
  // The outer Result is the pool's, the inner one the build's; a failure of either ends here,
  // before the name lookup and the cache write.
  Result<Result<CachedMatchDetail>> built = co_await run_on_pool(*in.api->blocking, std::move(job));
  if (!built || !*built) co_return std::nullopt;
  CachedMatchDetail detail = std::move(**built);
  co_await resolve_detail_player_names(*in.api, detail);
  (void)store_detail_v2_cache(in.data_dir, detail);
  co_return detail;
}

}  // namespace vv
