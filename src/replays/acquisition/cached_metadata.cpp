/*
 * Collects match-metadata bodies from Steam's HTTP cache on disk in two passes: one for the
 * matches asked for by id, then one that harvests other matches. The two awaitable jobs move their
 * arguments into a closure and hand it to the blocking pool, so the scan owns its inputs however
 * long it waits there.
 */
#include "src/replays/acquisition/cached_metadata.h"

#include <utility>

namespace vv {

MetadataBodies collect_cached_metadata(const IngestScanInput& input, std::string_view replay_domain) {
  MetadataBodies out = scan_httpcache_files(input.steam_root, input.wanted, replay_domain);
  MetadataBodies harvested;
  walk_httpcache(input.steam_root, kMetadataScanMinBytes, [&](const HttpCacheFile& file) {
    bool qualifies = false;
    for (const HarvestedSalts& hit : scan_replay_urls(file.head(), replay_domain))
      if (hit.metadata_salt && hit.match_id >= input.min_match_id && !input.excluded.contains(hit.match_id))
        qualifies = true;
    // The test above needs only the file's head, so a whole file is read only when a URL in it
    // names a match worth harvesting.
    if (!qualifies) return;
    Result<std::string> whole = file.read_whole();
    if (!whole) return;
    if (auto entry = parse_httpcache_entry(*whole, replay_domain); entry && !harvested.contains(entry->first))
      harvested.emplace(entry->first, std::vector<uint8_t>(entry->second.begin(), entry->second.end()));
  });
  // try_emplace leaves an id the first pass filled as it is, and moves the harvested body only
  // when it inserts.
  for (auto& [match_id, body] : harvested) out.try_emplace(match_id, std::move(body));
  return out;
}

asio::awaitable<Result<MetadataBodies>> cached_metadata_job(BlockingPool& pool, std::filesystem::path steam_root,
                                                            uint64_t match_id, std::string replay_domain) {
  // Not a coroutine: the scan travels inside the pool's initiation, never in a coroutine frame.
  return run_on_pool(pool, [root = std::move(steam_root), match_id, domain = std::move(replay_domain)] {
    return scan_httpcache_files(root, std::unordered_set<uint64_t>{match_id}, domain);
  });
}

asio::awaitable<Result<MetadataBodies>> ingest_scan_job(BlockingPool& pool, IngestScanInput input,
                                                        std::string replay_domain) {
  return run_on_pool(pool, [input = std::move(input), domain = std::move(replay_domain)] {
    return collect_cached_metadata(input, domain);
  });
}

}  // namespace vv
