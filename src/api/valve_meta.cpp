/*
 * Fetches one match's metadata file over HTTP and turns it into a named, saved match detail.
 * download_valve_meta gets its address from choose_meta_url, which takes the caller's when
 * is_replay_server_url accepts it and builds one otherwise. The body is then decompressed,
 * decoded, checked against the match id, given player names and saved, in that order. A failure up
 * to the id check ends the work with an error text; a failed save does not.
 */
#include "src/api/valve_meta.h"

#include <algorithm>

#include <fmt/format.h>

#include "src/api/acquisition_helpers.h"
#include "src/api/api_request.h"
#include "src/api/detail_names.h"
#include "src/core/app_ids.h"
#include "src/core/text.h"
#include "src/net/url.h"

namespace vv {
namespace {

constexpr std::chrono::milliseconds kMetaTimeout{30'000};

// One GET, no redirect (a redirect could lead anywhere), no content encoding; an error
// answer's body is not read.
http::Policy meta_policy(const http::HttpClient& client) {
  http::Policy policy = client.policy();
  // The shorter limit wins, so a client whose total timeout is below 30 seconds keeps its own.
  policy.timeout = std::min(kMetaTimeout, client.options().total_timeout);
  policy.max_body_bytes = kMetaBodyCap;
  policy.max_error_body_bytes = 0;
  policy.redirects = http::Redirects::Off;
  policy.accept_encoding.reset();
  return policy;
}

}  // namespace

std::string build_meta_url(std::string_view replay_domain, uint32_t cluster_id, uint64_t match_id,
                           uint32_t metadata_salt) {
  return fmt::format("http://replay{}.{}/{}/{}_{}.meta.bz2", cluster_id, replay_domain, kDeadlockAppId, match_id,
                     metadata_salt);
}

bool is_replay_server_url(std::string_view url, std::string_view replay_domain) {
  auto u = parse_url(url);
  if (!u || (u->scheme != "http" && u->scheme != "https") || u->user_info) return false;
  // The prefix and suffix tests below compare exact bytes, so the configured domain is lower-cased
  // first.
  std::string domain = ascii_lower(replay_domain);
  std::string domain_port;
  // The domain may carry a port: "a.b:8080" splits into "a.b" and "8080".
  if (const size_t colon = domain.rfind(':'); colon != std::string::npos) {
    domain_port = domain.substr(colon + 1);
    domain.resize(colon);
  }
  // An empty domain would leave "." as the wanted suffix, and a host such as "replay12." would
  // then pass.
  if (domain.empty()) return false;
  const std::string_view host = u->host;
  constexpr std::string_view kLabel = "replay";
  if (!host.starts_with(kLabel) || !host.ends_with("." + domain)) return false;
  // For "replay12.a.b" and the domain "a.b" this takes 12 - 6 - 3 - 1 = 2 characters, "12". The
  // subtraction cannot wrap: the suffix starts with a dot and "replay" has none, so the two
  // matched parts never overlap.
  const std::string_view digits = host.substr(kLabel.size(), host.size() - kLabel.size() - domain.size() - 1);
  // Ten digits are enough for the largest 32-bit cluster id, 4294967295.
  if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return false;
  // Without a configured port only the scheme's usual one is accepted; with one, that port is
  // required for http and https alike.
  if (domain_port.empty()) return u->port == (u->scheme == "https" ? 443 : 80);
  const auto wanted = parse_unsigned_decimal(domain_port);
  return wanted && *wanted == u->port;
}

std::string choose_meta_url(std::string_view replay_domain, uint32_t cluster_id, uint64_t match_id,
                            uint32_t metadata_salt, const std::optional<std::string>& caller_url) {
  // The match id in a caller's path is not compared here; download_valve_meta checks the id after
  // decoding.
  if (caller_url && is_replay_server_url(*caller_url, replay_domain)) return *caller_url;
  return build_meta_url(replay_domain, cluster_id, match_id, metadata_salt);
}

asio::awaitable<Result<CachedMatchDetail>> download_valve_meta(ApiContext& ctx, uint64_t match_id, uint32_t cluster_id,
                                                               uint32_t metadata_salt,
                                                               std::optional<std::string> caller_url,
                                                               const ItemCatalog& items,
                                                               const KnownPlayerNames& local_names) {
  // Kept apart from the request, which is moved into the transfer, because the failure texts below
  // still need the address.
  const std::string url = choose_meta_url(ctx.endpoints.replay_domain, cluster_id, match_id, metadata_salt, caller_url);
  http::Request request;
  request.url = url;
  http::TransferResult got = co_await transfer_on_pool(ctx, std::move(request), meta_policy(ctx.client));
  if (!got) {
    const http::TransferError& e = got.error();
    // The failures are told apart by how far the transfer got: no answer head, a status outside
    // 200 to 299, then a body that was too large or broke off. The answer's status is read only
    // once a head is known to have arrived.
    if (!e.head_received())
      co_return fail(fmt::format("Meta download failed: {}", describe_transfer_failure(TransferFailure::Send, url)));
    if (e.answer.status < 200 || e.answer.status > 299)
      co_return fail(
          fmt::format("Valve CDN .meta returned HTTP {}.", http_status_text(static_cast<unsigned>(e.answer.status))));
    if (e.kind == http::ErrorKind::BodyTooLarge)
      co_return fail(fmt::format("Failed reading .meta stream: body larger than {} bytes", kMetaBodyCap));
    co_return fail(fmt::format("Failed reading .meta stream: {}", describe_transfer_failure(TransferFailure::Body, url)));
  }

  const auto* bytes = reinterpret_cast<const uint8_t*>(got->body.data());
  auto payload = decompress_meta_payload(std::span<const uint8_t>(bytes, got->body.size()));
  if (!payload) co_return std::unexpected(std::move(payload.error()));
  // The compressed body, up to 64 MiB, is let go here rather than held through the decoding and
  // the wait for names.
  got->body = std::string();
  auto detail = decode_match_metadata(match_id, *payload, items, local_names);
  if (!detail) co_return std::unexpected(std::move(detail.error()));
  // The file is named by the decoded id: an answer about another match is refused.
  if (detail->match_id != match_id)
    co_return fail(fmt::format("Match #{} metadata answer was for match #{}.", match_id, detail->match_id));

  // Names are resolved before the save so that the cached copy holds them too. The result of the
  // save is dropped on purpose: a detail that could not be written is still returned.
  co_await resolve_detail_player_names(ctx, *detail);
  (void)save_cached_match_detail(detail_cache_path(ctx.cache_dir, detail->match_id), *detail);
  co_return std::move(*detail);
}

}  // namespace vv
