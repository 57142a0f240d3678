#pragma once
// Compressed match-metadata bodies taken out of Steam's HTTP cache, so that match details can
// be built without a network request. Both jobs run on the blocking pool; a job that throws is
// the failure, nothing else fails.
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_set>

#include <asio/awaitable.hpp>

#include "src/core/result.h"
#include "src/ingest/ingest.h"
#include "src/runtime/runtime.h"

namespace vv {

struct IngestScanInput {
  std::filesystem::path steam_root;
  std::unordered_set<uint64_t> wanted;    // matches whose metadata the caller needs
  std::unordered_set<uint64_t> excluded;  // matches that have details already
  uint64_t min_match_id = 0;              // harvested matches are at least this
};

// The wanted bodies (scan_httpcache_files), plus the cached metadata of every other match at or
// above the minimum and not excluded; a wanted body is never replaced, the first file found
// for a harvested match wins.
MetadataBodies collect_cached_metadata(const IngestScanInput& input, std::string_view replay_domain);

// scan_httpcache_files for the one match.
asio::awaitable<Result<MetadataBodies>> cached_metadata_job(BlockingPool& pool, std::filesystem::path steam_root,
                                                            uint64_t match_id, std::string replay_domain);

// collect_cached_metadata on the pool.
asio::awaitable<Result<MetadataBodies>> ingest_scan_job(BlockingPool& pool, IngestScanInput input,
                                                        std::string replay_domain);

}  // namespace vv
