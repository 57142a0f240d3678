#pragma once
// The salt harvest: replay salts found in Steam's HTTP cache that the ingested-salts store does
// not hold yet are posted to the community API ("{API base}/v1/matches/salts", batches of at
// most 20, one at a time) and, once every batch was accepted, recorded in the store and its file.
// Only the five typed fields of each hit leave the machine, and only to the configured API base.
//
// A pass holds the store's lock only to pick the new hits and to record them (the file is
// written under it), never across the scan or a request. Overlapping passes may send the same
// hits twice; recording them is idempotent.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "src/api/api_context.h"
#include "src/core/result.h"
#include "src/ingest/ingest.h"
#include "src/ingest/ingest_store.h"
#include "src/runtime/guarded.h"
#include "src/runtime/runtime.h"

namespace vv {

inline constexpr size_t kSaltBatchSize = 20;
inline constexpr uint64_t kSaltAnswerCap = 64 * 1024;

// scan_httpcache on `pool`; a scan that throws is the failure.
asio::awaitable<Result<std::vector<HarvestedSalts>>> salt_scan_job(BlockingPool& pool,
                                                                   std::filesystem::path steam_root,
                                                                   std::string replay_domain);

// The hits that `store` does not hold: an unknown match, or a present salt that differs from
// (or is missing in) the stored one. List order is kept.
std::vector<HarvestedSalts> new_salt_hits(const IngestStore& store, const std::vector<HarvestedSalts>& hits);

// Puts every hit's present salts into the store; an absent salt never clears a stored one.
void record_salt_hits(IngestStore& store, const std::vector<HarvestedSalts>& hits);

// The compact request body: one object per hit with "match_id", "cluster_id", "metadata_salt",
// "replay_salt", "username" in that order, absent members left out.
std::string salt_batch_json(std::span<const HarvestedSalts> batch);

struct SaltSubmission {
  bool accepted = false;  // at least one salt accepted and recorded
  uint64_t count = 0;     // salts accepted
  // "Ingested {} match salt(s) (latest #{}) — syncing profile..." when accepted.
  std::string notice;
  // "Salt ingest HTTP {}: {}" or "Salt ingest request failed: {}" when a batch failed.
  std::string failure;
};

// One pass, one at a time per context (a pass started meanwhile waits, then finds the salts
// sent). Nothing is recorded unless every batch is accepted; a store file that cannot be
// written leaves the in-memory store updated and the pass accepted.
asio::awaitable<SaltSubmission> submit_replay_salts(std::optional<std::filesystem::path> steam_root,
                                                    std::filesystem::path store_path, std::shared_ptr<ApiContext> api,
                                                    std::shared_ptr<Guarded<IngestStore>> store,
                                                    std::string replay_domain);

}  // namespace vv
