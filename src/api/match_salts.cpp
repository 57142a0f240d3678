/*
 * Looks replay salts up in memory and then on disk, and asks the community API only when both come
 * up empty. A usable answer goes through save_match_salts into both places, where
 * load_cached_match_salts finds it on the next call. The table and the set of matches already
 * asked for live in ApiContext, each under its own mutex, and no lock is held across an await or
 * file access.
 */
#include "src/api/match_salts.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "src/api/api_cooldown.h"
#include "src/api/api_errors.h"
#include "src/api/api_request.h"
#include "src/records/match_metadata.h"

namespace vv {
namespace {

constexpr uint64_t kSaltsBodyCap = 1024 * 1024;
constexpr uint64_t kProbeBodyCap = 0;  // the probe never reads a body

TransferLimits probe_limits() {
  return TransferLimits{.success_body_cap = kProbeBodyCap, .error_body_cap = kProbeBodyCap};
}

bool is_2xx(const TransferOutcome& got) { return got.status >= 200 && got.status <= 299; }

std::string metadata_url(const ApiContext& ctx, uint64_t match_id) {
  return fmt::format("{}/v1/matches/{}/metadata", ctx.endpoints.community_api, match_id);
}

}  // namespace

bool is_usable_salts(const MatchSaltsInfo& info) { return info.cluster_id && info.replay_salt; }

std::filesystem::path salts_cache_path(const std::filesystem::path& cache_dir, uint64_t match_id) {
  return cache_dir / "matches" / salts_cache_file_name(match_id);
}

std::optional<MatchSaltsInfo> load_cached_match_salts(ApiContext& ctx, uint64_t match_id) {
  {
    std::lock_guard lock(ctx.salts_mutex);
    if (auto it = ctx.salts.find(match_id); it != ctx.salts.end()) return it->second;
  }
  // The file is read with the lock released, so a slow disk does not hold up other users of the
  // table. Two callers may both read it; the later insert then replaces the earlier one.
  auto read = load_match_salts_cache(salts_cache_path(ctx.cache_dir, match_id));
  if (!read || !is_usable_salts(*read)) return std::nullopt;
  {
    std::lock_guard lock(ctx.salts_mutex);
    ctx.salts.insert_or_assign(match_id, *read);
  }
  return std::move(*read);
}

void save_match_salts(ApiContext& ctx, uint64_t match_id, const MatchSaltsInfo& info) {
  if (!is_usable_salts(info)) return;
  {
    std::lock_guard lock(ctx.salts_mutex);
    ctx.salts.insert_or_assign(match_id, info);
  }
  (void)save_match_salts_cache(salts_cache_path(ctx.cache_dir, match_id), info);  // failures are not reported
}

asio::awaitable<bool> fetch_match_salts(ApiContext& ctx, uint64_t match_id) {
  if (load_cached_match_salts(ctx, match_id)) co_return false;
  // Checked before the match is marked as asked, so a call turned away by the cooldown leaves the
  // match free to be asked for later.
  if (api_cooldown_remaining(ctx.cooldown)) co_return false;
  {
    // The mark is set before the request starts, so a second call for the same match returns false
    // even while the first still waits. This function does not take the mark out again, whatever
    // the request brings.
    std::lock_guard lock(ctx.salts_requested_mutex);
    if (!ctx.salts_requested.insert(match_id).second) co_return false;
  }
  const std::string url = fmt::format("{}/v1/matches/{}/salts", ctx.endpoints.community_api, match_id);
  TransferOutcome got = co_await transfer_get(ctx, url, TransferLimits{kSaltsBodyCap});
  if (got.status == 0) co_return false;
  if (got.status == 429) {
    // A body that broke off is not parsed for error details; the wait passed in got.retry_after
    // still counts.
    const std::string body = got.failure == TransferFailure::None ? got.body : std::string();
    const ApiErrorInfo info = describe_api_error(429, body, got.retry_after);
    start_api_cooldown(ctx.cooldown, info.retry_after_secs.value_or(kApiCooldownDefaultSecs));
    log_api_failure(rate_limited_text(url, body, info.retry_after_secs.value_or(kApiCooldownDefaultSecs)));
    co_return false;
  }
  if (!is_2xx(got)) co_return false;
  if (got.failure == TransferFailure::None) {
    // A body that does not parse, or has no chosen record, stores nothing, yet the function still
    // goes on to return true.
    if (auto envelope = deserialize_match_salts_envelope(got.body)) {
      if (auto chosen = envelope->chosen()) save_match_salts(ctx, match_id, *chosen);
    }
  }
  (void)co_await transfer_get(ctx, metadata_url(ctx, match_id), probe_limits());
  // The metadata request's outcome is dropped. True tells the caller that the salts route answered
  // 2xx, not that salts were stored; load_cached_match_salts tells that.
  co_return true;
}

asio::awaitable<bool> is_match_indexed(ApiContext& ctx, uint64_t match_id) {
  // The bulk route reads the API's own store only: no salts quota is spent on a match it lacks.
  // It answers for one game mode (normal unless named), so street brawl is asked second.
  for (std::string_view mode : {"", "&game_mode=street_brawl"}) {
    const std::string url = fmt::format("{}/v1/matches/metadata?match_ids={}&include_info=true{}",
                                        ctx.endpoints.community_api, match_id, mode);
    auto got = co_await get_json<std::vector<PreMmMatchMeta>>(ctx, url);
    // The answer must name this very match. A successful list without it also moves on to the next
    // mode.
    if (got && std::any_of(got->begin(), got->end(), [&](const PreMmMatchMeta& m) { return m.match_id == match_id; }))
      co_return true;
    // Only "No matches found" asks on.
    if (!got && !is_not_found(got.error())) co_return false;
  }
  co_return false;
}

}  // namespace vv
