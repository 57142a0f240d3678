/*
 * Turns the addresses found in the cache into posts and remembers which salts were sent. A pass
 * takes the submission permit, scans on the pool, keeps the hits that the store lacks, posts them
 * batch by batch and only then records them in memory and on disk. A stage with nothing to work on
 * ends the pass with an empty result, while a failed batch ends it with a failure text.
 */
#include "src/ingest/salt_harvest.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "src/api/api_request.h"
#include "src/core/text.h"
#include "src/net/http_status.h"
#include "src/records/json/json_writer.h"

namespace vv {
namespace {

constexpr size_t kFailureBodyChars = 160;

bool differs(const std::optional<uint32_t>& hit, const std::optional<uint32_t>& stored) {
  // An absent salt never counts as different, while a present one differs from an empty slot: 5
  // against none is true, none against 5 is false.
  return hit && hit != stored;
}

http::Policy salt_post_policy(const ApiContext& api) {
  http::Policy policy = api.client.policy();
  policy.timeout = std::chrono::seconds(30);
  // A redirect could carry the salts to another host than the configured one, so none is followed.
  policy.redirects = http::Redirects::Off;
  policy.max_body_bytes = kSaltAnswerCap;
  policy.max_error_body_bytes = kSaltAnswerCap;
  return policy;
}

std::string failure_text(const http::TransferError& e) {
  if (e.kind == http::ErrorKind::HttpStatus)
    return fmt::format("Salt ingest HTTP {}: {}", http_status_text(static_cast<unsigned>(e.answer.status)),
                       utf8_lossy_prefix(e.answer.body, kFailureBodyChars));
  return fmt::format("Salt ingest request failed: {}", e.text);
}

}  // namespace

asio::awaitable<Result<std::vector<HarvestedSalts>>> salt_scan_job(BlockingPool& pool,
                                                                   std::filesystem::path steam_root,
                                                                   std::string replay_domain) {
  // Not a coroutine: the scan travels inside the pool's initiation, never in a coroutine frame.
  return run_on_pool(pool, [root = std::move(steam_root), domain = std::move(replay_domain)] {
    return scan_httpcache(root, domain);
  });
}

std::vector<HarvestedSalts> new_salt_hits(const IngestStore& store, const std::vector<HarvestedSalts>& hits) {
  std::vector<HarvestedSalts> out;
  for (const HarvestedSalts& hit : hits) {
    auto it = store.submitted.find(hit.match_id);
    // The end test must come first, since the slots can be read only for a known match.
    if (it == store.submitted.end() || differs(hit.metadata_salt, it->second[0]) ||
        differs(hit.replay_salt, it->second[1]))
      out.push_back(hit);
  }
  return out;
}

void record_salt_hits(IngestStore& store, const std::vector<HarvestedSalts>& hits) {
  for (const HarvestedSalts& hit : hits) {
    // An unknown match gets a pair of two empty slots here before its present salts are filled in.
    SaltPair& entry = store.submitted[hit.match_id];
    if (hit.metadata_salt) entry[0] = hit.metadata_salt;
    if (hit.replay_salt) entry[1] = hit.replay_salt;
  }
}

std::string salt_batch_json(std::span<const HarvestedSalts> batch) {
  json::JsonWriter w(json::JsonLayout::Compact);
  w.begin_array();
  for (const HarvestedSalts& hit : batch) {
    w.begin_object();
    w.key("match_id");
    w.u64(hit.match_id);
    const std::pair<const char*, const std::optional<uint32_t>*> numbers[] = {
        {"cluster_id", &hit.cluster_id}, {"metadata_salt", &hit.metadata_salt}, {"replay_salt", &hit.replay_salt}};
    for (const auto& [key, value] : numbers) {
      if (!*value) continue;
      w.key(key);
      w.u64(**value);
    }
    if (hit.username) {
      w.key("username");
      w.string(*hit.username);
    }
    w.end_object();
  }
  w.end_array();
  return w.take();
}

asio::awaitable<SaltSubmission> submit_replay_salts(std::optional<std::filesystem::path> steam_root,
                                                    std::filesystem::path store_path, std::shared_ptr<ApiContext> api,
                                                    std::shared_ptr<Guarded<IngestStore>> store,
                                                    std::string replay_domain) {
  SaltSubmission out;
  if (!steam_root || !api || !store || !api->blocking) co_return out;
  // The permit lives in this frame until the pass returns, so the next pass compares with the
  // store only after this one has recorded its hits.
  Result<SemaphorePermit> turn = co_await api->salt_submissions.acquire();
  if (!turn) co_return out;
  Result<std::vector<HarvestedSalts>> hits = co_await salt_scan_job(*api->blocking, *steam_root, replay_domain);
  if (!hits || hits->empty()) co_return out;

  const std::vector<HarvestedSalts> fresh =
      store->with_lock([&](const IngestStore& s) { return new_salt_hits(s, *hits); });
  if (fresh.empty()) co_return out;
  // The scan lists the highest match id first and the filter keeps that order, so the front is the
  // latest.
  const uint64_t latest = fresh.front().match_id;

  const std::string url = api->endpoints.community_api + "/v1/matches/salts";
  uint64_t accepted = 0;
  // The spans view `fresh`, which must stay unchanged through the loop; 45 hits go out as 20, 20
  // and 5.
  for (size_t start = 0; start < fresh.size(); start += kSaltBatchSize) {
    const std::span<const HarvestedSalts> batch(fresh.data() + start, std::min(kSaltBatchSize, fresh.size() - start));
    http::Request request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = salt_batch_json(batch);
    http::TransferResult got = co_await transfer_on_pool(*api, std::move(request), salt_post_policy(*api));
    if (!got) {
      // Batches accepted before this one stay unrecorded too, so a later pass that finds their
      // hits sends them again.
      out.failure = failure_text(got.error());
      co_return out;
    }
    accepted += batch.size();
  }
  if (accepted == 0) co_return out;

  // The lock was free during the requests and the store may have changed, so the hits are merged
  // into its present state.
  store->with_lock([&](IngestStore& s) {
    record_salt_hits(s, fresh);
    (void)save_ingest_store(s, store_path);  // the in-memory store keeps the update either way
  });
  out.accepted = true;
  out.count = accepted;
  out.notice = fmt::format("Ingested {} match salt(s) (latest #{}) — syncing profile...", accepted, latest);
  co_return out;
}

}  // namespace vv
