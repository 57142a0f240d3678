#include "src/api/image_cache.h"

#include <fmt/format.h>

#include <system_error>
#include <vector>

#include "src/api/api_request.h"
#include "src/api/image_decode.h"
#include "src/core/atomic_file.h"
#include "src/net/endpoints.h"
#include "src/core/text.h"

namespace vv {
namespace {

bool allowed_in_name(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.';
}

std::vector<uint8_t> to_bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

ServiceFailure failure_of(FailureKind kind, std::string technical) {
  ServiceFailure f;
  f.kind = kind;
  f.technical = std::move(technical);
  return f;
}

// The body of a cache miss, or its failure: up to three attempts when the connection was
// refused or cut or the answer was 500, 502, 503 or 504, holding the permit through the waits.
// A redirect is followed only to a host the pictures may come from.
asio::awaitable<ServiceResult<std::string>> download_image(ApiContext& ctx, const std::string& url,
                                                           const endpoints::ImageHosts& hosts) {
  constexpr int kMaxAttempts = 3;
  auto permit = co_await ctx.image_permits.acquire();
  if (!permit) co_return fail(failure_of(FailureKind::Other, fmt::format("Image semaphore closed: {}", permit.error())));
  for (int attempt = 1;; ++attempt) {
    TransferLimits limits{kMaxImageBodyBytes};
    limits.redirect_allowed = [hosts](const ParsedUrl& target) { return hosts.allows(target); };
    TransferOutcome got = co_await transfer_get(ctx, url, std::move(limits));
    const bool more = attempt < kMaxAttempts;
    const bool connection_failed =
        got.failure != TransferFailure::None && (got.status == 0 || got.failure == TransferFailure::Cut ||
                                                 got.failure == TransferFailure::Timeout);
    if ((connection_failed && got.retryable && more) || (!connection_failed && is_passing_status(got.status) && more)) {
      co_await ctx.wait(retry_backoff(attempt, retry_jitter(ctx)));
      continue;
    }
    const bool whole = !connection_failed && got.failure == TransferFailure::None;
    if (whole && got.status >= 200 && got.status <= 299 && !http::is_web_page(got.content_type, got.body))
      co_return std::move(got.body);
    ServiceFailure f = service_failure(url, got);
    if (connection_failed)
      f.technical = fmt::format("Image request failed: {}", describe_transfer_failure(got.failure, url));
    else if (got.status < 200 || got.status > 299)
      f.technical = fmt::format("Image HTTP {}", http_status_text(static_cast<unsigned>(got.status)));
    else if (!whole)
      f.technical = fmt::format("Image read failed: {}", describe_transfer_failure(got.failure, url));
    else {
      f.kind = FailureKind::SignIn;
      f.technical = fmt::format("Image request failed: a web page came back instead of a picture ({})", url);
    }
    co_return fail(std::move(f));
  }
}

}  // namespace

std::string image_cache_file_name(std::string_view texture_key) {
  std::string name;
  name.reserve(texture_key.size() + 4);
  for (size_t pos = 0; pos < texture_key.size();) {
    const char32_t c = next_code_point(texture_key, pos);
    name.push_back(allowed_in_name(c) ? static_cast<char>(c) : '_');
  }
  return name + ".bin";
}

asio::awaitable<ServiceResult<DecodedImage>> fetch_picture(std::string texture_key, std::string url, ApiContext& ctx) {
  const std::filesystem::path path = ctx.cache_dir / "images" / image_cache_file_name(texture_key);
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (!ec && std::filesystem::exists(status)) {
    auto cached = read_file_bytes(path, kMaxStoredFileBytes);
    if (!cached)
      co_return fail(failure_of(FailureKind::Other, fmt::format("Failed reading cached image: {}", cached.error())));
    Result<DecodedImage> image = co_await run_decode_image_job(*ctx.blocking, texture_key, to_bytes(*cached));
    if (image) co_return std::move(*image);
    // Bytes that do not decode (a sign-in page an older version kept) are no picture: the file
    // goes, and the picture is asked again.
    std::filesystem::remove(path, ec);
  }
  // The address comes from API data: only the allowed hosts are asked, before any permit.
  const endpoints::ImageHosts hosts(ctx.endpoints.community_api, ctx.endpoints.asset_bucket);
  if (!hosts.allows(url)) co_return fail(failure_of(FailureKind::Other, "Image request failed: URL not allowed"));
  auto body = co_await download_image(ctx, url, hosts);
  if (!body) co_return std::unexpected(std::move(body.error()));
  Result<DecodedImage> image = co_await run_decode_image_job(*ctx.blocking, std::move(texture_key), to_bytes(*body));
  if (!image) {
    // The host answered, with bytes that are no picture.
    ServiceFailure f = failure_of(FailureKind::Malformed, std::move(image.error()));
    f.status = 200;
    f.request_sent = f.answered = true;
    co_return fail(std::move(f));
  }
  // Only a picture is kept; a failed write still shows it.
  (void)write_file_atomic(path, *body);
  co_return std::move(*image);
}

asio::awaitable<Result<DecodedImage>> fetch_image_cached(std::string texture_key, std::string url, ApiContext& ctx) {
  co_return as_text(co_await fetch_picture(std::move(texture_key), std::move(url), ctx));
}

asio::awaitable<ServiceResult<DecodedImage>> image_download_task(std::string texture_key, std::string url,
                                                                 std::shared_ptr<ApiContext> ctx) {
  co_return co_await fetch_picture(std::move(texture_key), std::move(url), *ctx);
}

}  // namespace vv
