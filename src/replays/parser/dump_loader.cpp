/*
 * Returns a demo's timeline from a fresh cache when there is one, and otherwise parses the demo
 * and writes the cache; a failed write is ignored, while a failed parse returns its error text.
 */
#include "src/replays/parser/dump_loader.h"

#include "src/replays/parser/replay_loading.h"
#include "src/replays/parser/replay_parser.h"
#include "src/replays/replay_cache/replay_cache.h"

namespace vv {

Result<std::unique_ptr<ReplayTimeline>> load_replay_for_dump(const std::filesystem::path& dem_path,
                                                            const std::filesystem::path& data_dir) {
  const std::filesystem::path cache_path = replay_cache_path(data_dir, dem_path);
  // Taken before the parse, so the saved cache carries the size and time the file had when loading
  // began.
  const ReplaySourceIdentity id = replay_source_identity(dem_path);
  if (auto cached = load_fresh_replay_cache(cache_path, dem_path, id)) {
    mark_local_player(*cached, std::nullopt);
    return std::make_unique<ReplayTimeline>(std::move(*cached));
  }
  auto parsed = parse_replay(dem_path, data_dir, std::nullopt, nullptr);
  if (!parsed) return fail(std::move(parsed.error().text));
  (void)save_replay_cache(cache_path, *parsed, id.size, id.mtime_s);
  // Marked after the save, so this call's marking is not in the cache file; the cached path marks
  // its own copy.
  mark_local_player(*parsed, std::nullopt);
  return std::make_unique<ReplayTimeline>(std::move(*parsed));
}

}  // namespace vv
