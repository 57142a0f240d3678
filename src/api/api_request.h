#pragma once
// The one way the client reads a JSON answer from the community API: a GET with up to three
// attempts (connection trouble and HTTP 503), the status judged, the whole body decoded.
#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "src/api/api_context.h"
#include "src/net/http_status.h"
#include "src/core/result.h"
#include "src/records/json/array_entries.h"
#include "src/records/json/record_descriptor.h"

namespace vv {

// How a transfer failed, with the client's one-line description.
enum class TransferFailure { None, Builder, Send, Redirect, Body };

struct TransferOutcome {
  TransferFailure failure = TransferFailure::None;
  bool retryable = false;  // a time-out or a connection that could not be made
  long status = 0;
  std::optional<std::string> retry_after;  // the last "retry-after" header of the answer
  std::string body;
};

struct TransferLimits {
  uint64_t success_body_cap;        // bytes of a 2xx body; more fails the transfer
  uint64_t error_body_cap = 64 * 1024;  // bytes kept of any other body
  // When set, a redirect is followed only to a URL it accepts.
  std::function<bool(const ParsedUrl&)> redirect_allowed{};
  http::Redirects redirects = http::Redirects::Follow;  // Off: a 3xx is an answer like any other
};

// One request through the transfer path, run on the context's blocking pool; resumes on the
// caller's executor.
asio::awaitable<http::TransferResult> transfer_on_pool(ApiContext& ctx, http::Request request, http::Policy policy);

// One GET with the client's settings and these limits, judged as the community API's answers are.
asio::awaitable<TransferOutcome> transfer_get(ApiContext& ctx, std::string url, TransferLimits limits);

// The client's view of a failed transfer (None for an answer with a status).
TransferFailure transfer_failure_of(const http::TransferError& e);

// "builder error for url (...)", "error sending request for url (...)" and so on.
std::string describe_transfer_failure(TransferFailure f, std::string_view url);


// The wait after a 503, from its "retry-after" value: min(n, 5) s, or 1 s when the value is
// missing or not a plain non-negative integer.
std::chrono::seconds retry_after_wait(std::optional<std::string_view> header);

// Runs the retry loop; on a 2xx answer gives the body. Every failure is written to standard
// error. A 429 holds its limit (rate_limit_key) for the wait it names: Retry-After, else the
// body's next_request_in, else 300 s; a wait of 2 s or less is waited out and asked again. A
// request whose limit is held is not sent and fails as a 429 with the time left. Requests of
// the bulk metadata route start kBulkMetadataSpacing apart.
asio::awaitable<Result<std::string>> get_body_with_retries(ApiContext& ctx, std::string url);

// "HTTP 429 Too Many Requests from {url}: {body} (wait: {n} s)".
std::string rate_limited_text(std::string_view url, std::string_view body, uint64_t wait_secs);
// One line on standard error: "Community API: {text}".
void log_api_failure(std::string_view text);

// A decoded body, or "JSON decode failed ({url}): error decoding response body: {error}"
// (also written to standard error).
template <class T>
Result<T> decode_json_body(std::string_view url, std::string_view body) {
  Result<T> value = json::read_json<T>(body);
  if (!value) {
    std::string text = fmt::format("JSON decode failed ({}): error decoding response body: {}", url, value.error());
    log_api_failure(text);
    return fail(std::move(text));
  }
  return value;
}

template <class T>
asio::awaitable<Result<T>> get_json(ApiContext& ctx, std::string url) {
  Result<std::string> body = co_await get_body_with_retries(ctx, url);
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return decode_json_body<T>(url, *body);
}

// A JSON array of records, each entry read on its own: one that does not read is left out (and
// written to standard error), so it costs only itself; the answer fails only when it is no array.
template <class T>
asio::awaitable<Result<std::vector<T>>> get_json_entries(ApiContext& ctx, std::string url) {
  Result<std::string> body = co_await get_body_with_retries(ctx, url);
  if (!body) co_return std::unexpected(std::move(body.error()));
  auto entries = json::read_json_entries<T>(*body, [&](const std::string& skipped) {
    log_api_failure(fmt::format("JSON decode failed ({}): {} (left out)", url, skipped));
  });
  if (!entries) {
    std::string text = fmt::format("JSON decode failed ({}): error decoding response body: {}", url, entries.error());
    log_api_failure(text);
    co_return fail(std::move(text));
  }
  co_return entries;
}

// The body of `path` on the assets service, asked once per context: the first caller's
// get_body_with_retries (its bounded attempts) is the answer; callers after it, or waiting
// meanwhile, get the same answer, a failure included, and send nothing.
asio::awaitable<Result<std::shared_ptr<const std::string>>> asset_list_body(ApiContext& ctx, std::string path);
// Drops the bodies kept for later callers (the lists are large); the failures stay, so a list
// that failed is still not asked again.
void release_asset_list_bodies(ApiContext& ctx);

// asset_list_body decoded; the decode error names the list's URL. Decoding never asks again.
template <class T>
asio::awaitable<Result<T>> get_asset_list(ApiContext& ctx, std::string path) {
  const std::string url = ctx.endpoints.assets_api + path;
  Result<std::shared_ptr<const std::string>> body = co_await asset_list_body(ctx, std::move(path));
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return decode_json_body<T>(url, **body);
}

}  // namespace vv
