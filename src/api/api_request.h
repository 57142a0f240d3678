#pragma once
// The one way the client reads a JSON answer from the community API: a GET with up to three
// attempts (a refused connection, a cut answer, HTTP 500, 502, 503 and 504, with growing
// waits), the status judged, the whole body decoded. A host that does not answer costs one
// stall limit: a timed-out attempt is not repeated. A request that spends a quota reaching
// Steam is repeated only when it never left.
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

// How a transfer failed, with the client's one-line description. Send: no connection could
// be made; Timeout: a time limit ran out (no connection, no answer, or the answer stalled);
// Cut: the connection ended before the answer was whole; Tls: no secure connection.
enum class TransferFailure { None, Builder, Send, Redirect, Body, Timeout, Cut, Tls };

struct TransferOutcome {
  TransferFailure failure = TransferFailure::None;
  bool retryable = false;     // a refused connection or a cut answer: asking again may help
  bool request_sent = false;  // the server may have seen the request
  long status = 0;
  std::optional<std::string> retry_after;  // the last "retry-after" header of the answer
  std::string content_type;
  std::string detail;  // the transfer path's own text of a failure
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

// "builder error for url (...)", "error sending request for url (...)", "operation timed out
// for url (...)", "connection cut before the answer was complete for url (...)", "TLS
// handshake failed for url (...)" and so on.
std::string describe_transfer_failure(TransferFailure f, std::string_view url);

// The wait before attempt `attempt` + 1 after a failure that may pass: 500 ms, then 1 s, …,
// spread by `unit` in [0, 1) over half to one and a half times that.
std::chrono::milliseconds retry_backoff(int attempt, double unit);
// The context's spread for retry_backoff: its random_unit, else a random number.
double retry_jitter(ApiContext& ctx);
// HTTP 500, 502, 503 and 504: answers a moment may mend.
bool is_passing_status(long status);

// The wait after a 503, from its "retry-after" value: min(n, 5) s, or 1 s when the value is
// missing or not a plain non-negative integer.
std::chrono::seconds retry_after_wait(std::optional<std::string_view> header);

// Runs the retry loop; on a 2xx answer gives the body. Every failure is written to standard
// error. A 429 holds its limit (rate_limit_key) for the wait it names: Retry-After, else the
// body's next_request_in, else 300 s; a wait of 2 s or less is waited out and asked again. A
// request whose limit is held is not sent and fails as a 429 with the time left. Requests of
// the bulk metadata route start kBulkMetadataSpacing apart.
// Up to three attempts: a refused connection and a cut answer wait retry_backoff; HTTP 500,
// 502, 503 and 504 wait their Retry-After (retry_after_wait) when they send one, else
// retry_backoff. A time-out ends the attempts. A route that spends a quota (spends_quota) is
// asked again only after a connection that could not be made. Failure texts:
//   "HTTP request failed ({url}): {describe_transfer_failure}" (": {detail}" after a time-out,
//   a cut answer or a failed TLS handshake),
//   "Web page instead of data ({url}): HTTP {status}, {content type}: {body head}" for a web
//   page with any status but 429,
//   "HTTP {status} from {url}: {body head}", and a 2xx body that could not be read
//   "JSON decode failed ({url}): {describe_transfer_failure}".
asio::awaitable<Result<std::string>> get_body_with_retries(ApiContext& ctx, std::string url);

// True for get_body_with_retries' text of a request that never reached the server: no
// connection, or no secure one, could be made (a quota it would spend is not spent).
bool never_reached_server(std::string_view failure_text);

// The text of a body that did not decode, written to standard error: "JSON decode failed
// ({url}): error decoding response body: {error}" for well-formed JSON of another shape,
// "... malformed response body: {error}" for a body that is no JSON at all.
std::string json_decode_failure(std::string_view url, std::string_view body, std::string_view error);

// "HTTP 429 Too Many Requests from {url}: {body} (wait: {n} s)".
std::string rate_limited_text(std::string_view url, std::string_view body, uint64_t wait_secs);
// One line on standard error: "Community API: {text}".
void log_api_failure(std::string_view text);

// A decoded body, or json_decode_failure's text.
template <class T>
Result<T> decode_json_body(std::string_view url, std::string_view body) {
  Result<T> value = json::read_json<T>(body);
  if (!value) return fail(json_decode_failure(url, body, value.error()));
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
  if (!entries) co_return fail(json_decode_failure(url, *body, entries.error()));
  co_return entries;
}

// The body of `path` on the assets service, asked once per context: the first caller's
// get_body_with_retries (its bounded attempts) is the answer; callers after it, or waiting
// meanwhile, get the same answer, a failure included, and send nothing.
asio::awaitable<Result<std::shared_ptr<const std::string>>> asset_list_body(ApiContext& ctx, std::string path);
// Drops the bodies kept for later callers (the lists are large); the failures stay until
// forget_failed_asset_list lets a list be asked again.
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
