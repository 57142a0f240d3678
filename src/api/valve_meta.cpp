#include "src/api/valve_meta.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "src/api/acquisition_helpers.h"
#include "src/api/api_request.h"
#include "src/api/detail_names.h"
#include "src/core/app_ids.h"
#include "src/core/text.h"

namespace vv {
namespace {

constexpr std::chrono::milliseconds kMetaTimeout{30'000};

struct UrlParts {
  std::string scheme, host, port;
  bool has_credentials = false;
};

std::optional<UrlParts> parse_url(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> h(curl_url(), &curl_url_cleanup);
  if (!h) return std::nullopt;
  const std::string text(url);
  if (curl_url_set(h.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
    char* p = nullptr;
    if (curl_url_get(h.get(), which, &p, flags) != CURLUE_OK || !p) return std::nullopt;
    std::string s(p);
    curl_free(p);
    return s;
  };
  UrlParts out;
  auto scheme = part(CURLUPART_SCHEME, 0);
  auto host = part(CURLUPART_HOST, 0);
  auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  out.scheme = ascii_lower(*scheme);
  out.host = ascii_lower(*host);
  out.port = *port;
  out.has_credentials = part(CURLUPART_USER, 0).has_value() || part(CURLUPART_PASSWORD, 0).has_value();
  return out;
}

struct MetaTransfer {
  bool sent = false;     // an answer head arrived
  bool body_ok = false;  // the whole body was read
  bool over_cap = false;
  long status = 0;
  std::string body;
};

struct WriteState {
  MetaTransfer* out;
  CURL* handle;
};

size_t on_meta_body(char* data, size_t size, size_t count, void* user) {
  auto* st = static_cast<WriteState*>(user);
  const size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(st->handle, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) return 0;  // an error answer's body is not read
  if (st->out->body.size() + n > kMetaBodyCap) {
    st->out->over_cap = true;
    return 0;
  }
  st->out->body.append(data, n);
  return n;
}

MetaTransfer perform_meta_get(const http::HttpClient& client, const std::string& url) {
  MetaTransfer out;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
  if (!easy) return out;
  CURL* h = easy.get();
  WriteState st{&out, h};
  const auto timeout = std::min(kMetaTimeout, client.options().total_timeout);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, client.options().user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);  // a redirect could lead anywhere
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_meta_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &st);
  const CURLcode code = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &out.status);
  out.sent = out.status != 0;
  out.body_ok = code == CURLE_OK;
  return out;
}

asio::awaitable<MetaTransfer> meta_get(ApiContext& ctx, std::string url) {
  std::shared_ptr<BlockingPool> pool = ctx.blocking;
  const http::HttpClient* client = &ctx.client;
  return asio::async_initiate<decltype(asio::use_awaitable), void(MetaTransfer)>(
      [pool, client](auto handler, std::string u) {
        auto ex = asio::get_associated_executor(handler);
        pool->submit([ex, client, u = std::move(u), handler = std::move(handler)]() mutable {
          MetaTransfer out = perform_meta_get(*client, u);
          asio::post(ex, [handler = std::move(handler), out = std::move(out)]() mutable {
            std::move(handler)(std::move(out));
          });
        });
      },
      asio::use_awaitable, std::move(url));
}

}  // namespace

std::string build_meta_url(std::string_view replay_domain, uint32_t cluster_id, uint64_t match_id,
                           uint32_t metadata_salt) {
  return fmt::format("http://replay{}.{}/{}/{}_{}.meta.bz2", cluster_id, replay_domain, kDeadlockAppId, match_id,
                     metadata_salt);
}

bool is_replay_server_url(std::string_view url, std::string_view replay_domain) {
  auto u = parse_url(url);
  if (!u || (u->scheme != "http" && u->scheme != "https") || u->has_credentials) return false;
  std::string domain = ascii_lower(replay_domain);
  std::string domain_port;
  if (const size_t colon = domain.rfind(':'); colon != std::string::npos) {
    domain_port = domain.substr(colon + 1);
    domain.resize(colon);
  }
  if (domain.empty()) return false;
  const std::string_view host = u->host;
  constexpr std::string_view kLabel = "replay";
  if (!host.starts_with(kLabel) || !host.ends_with("." + domain)) return false;
  const std::string_view digits = host.substr(kLabel.size(), host.size() - kLabel.size() - domain.size() - 1);
  if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return false;
  const std::string_view default_port = u->scheme == "https" ? "443" : "80";
  return u->port == (domain_port.empty() ? default_port : std::string_view(domain_port));
}

std::string choose_meta_url(std::string_view replay_domain, uint32_t cluster_id, uint64_t match_id,
                            uint32_t metadata_salt, const std::optional<std::string>& caller_url) {
  if (caller_url && is_replay_server_url(*caller_url, replay_domain)) return *caller_url;
  return build_meta_url(replay_domain, cluster_id, match_id, metadata_salt);
}

asio::awaitable<Result<CachedMatchDetail>> download_valve_meta(ApiContext& ctx, uint64_t match_id, uint32_t cluster_id,
                                                               uint32_t metadata_salt,
                                                               std::optional<std::string> caller_url,
                                                               const ItemCatalog& items,
                                                               const KnownPlayerNames& local_names) {
  const std::string url = choose_meta_url(ctx.endpoints.replay_domain, cluster_id, match_id, metadata_salt, caller_url);
  MetaTransfer got = co_await meta_get(ctx, url);
  if (!got.sent)
    co_return fail(fmt::format("Meta download failed: {}", describe_transfer_failure(TransferFailure::Send, url)));
  if (got.status < 200 || got.status > 299)
    co_return fail(fmt::format("Valve CDN .meta returned HTTP {}.", http_status_text(static_cast<unsigned>(got.status))));
  if (got.over_cap)
    co_return fail(fmt::format("Failed reading .meta stream: body larger than {} bytes", kMetaBodyCap));
  if (!got.body_ok)
    co_return fail(fmt::format("Failed reading .meta stream: {}", describe_transfer_failure(TransferFailure::Body, url)));

  const auto* bytes = reinterpret_cast<const uint8_t*>(got.body.data());
  auto payload = decompress_meta_payload(std::span<const uint8_t>(bytes, got.body.size()));
  if (!payload) co_return std::unexpected(std::move(payload.error()));
  got.body = std::string();
  auto detail = decode_match_metadata(match_id, *payload, items, local_names);
  if (!detail) co_return std::unexpected(std::move(detail.error()));
  // The file is named by the decoded id: an answer about another match is refused.
  if (detail->match_id != match_id)
    co_return fail(fmt::format("Match #{} metadata answer was for match #{}.", match_id, detail->match_id));

  co_await resolve_detail_player_names(ctx, *detail);
  (void)save_cached_match_detail(detail_cache_path(ctx.cache_dir, detail->match_id), *detail);
  co_return std::move(*detail);
}

}  // namespace vv
