#pragma once
// The one way the client reads a JSON answer from the community API: a GET with up to three
// attempts (a refused connection, a cut answer, HTTP 500, 502, 503 and 504, with growing
// waits), the status judged, the whole body decoded. A failure is a ServiceFailure: its kind,
// status, the wait the service named and whether the request left. A host that accepts and
// never answers costs the head limit once: a timed-out attempt is not repeated. A request
// that spends a quota reaching Steam is repeated only when it never left, and is never given up
// for slowness alone: it has no whole limit, only a long wait for its head and a stall limit.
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
#include "src/records/service_failure.h"

namespace vv {

// How a transfer failed, with the client's one-line description. Send: no connection could
// be made; Timeout: a time limit ran out (no connection, no answer, or the answer stalled);
// Cut: the connection ended before the answer was whole; Tls: no secure connection.
enum class TransferFailure { None, Builder, Send, Redirect, Body, Timeout, Cut, Tls };

struct TransferOutcome {
  TransferFailure failure = TransferFailure::None;
  bool retryable = false;     // a refused connection or a cut answer: asking again may help
  bool request_sent = false;  // the server may have seen the request
  http::TimeLimit limit = http::TimeLimit::None;  // Timeout: which limit ran out
  std::chrono::milliseconds head_waited{0};       // Timeout of the head: how long it was waited for
  std::string redirect_to;    // Redirect: the target refused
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
  bool quota = false;  // a quota route's answer: no whole limit (kQuotaHeadTimeout for its head)
};

// The client of the community API, its assets service and the picture hosts: no whole limit, so
// an answer that keeps coming is never thrown away however long it takes; its head may take
// kRouteHeadTimeout to begin (a busy service) and a pause of kRouteStallTimeout ends it.
inline constexpr std::chrono::milliseconds kRouteHeadTimeout{60'000};
inline constexpr std::chrono::milliseconds kRouteStallTimeout{30'000};
http::ClientOptions service_client_options();

// A route's head limit follows its answers: twice the head of its last answer (for a route not
// asked yet, of its host's slowest route as they stand), never below the limit its policy gives
// (`base`), at most kLongestHeadTimeout. A service slower than the first limit is given up once
// and heard at the next ask; a quick answer brings the limit back to `base`, so that a service
// that hangs after a slow spell is given up at that. The route is the URL's host and its limit
// key (rate_limit_key).
inline constexpr std::chrono::milliseconds kLongestHeadTimeout{10 * 60'000};
std::chrono::milliseconds route_head_limit(ApiContext& ctx, std::string_view url, std::chrono::milliseconds base);
// A head that came after `waited`, or a head limit of `waited` that ran out.
void note_route_head(ApiContext& ctx, std::string_view url, std::chrono::milliseconds waited);
// How long a GET of `url` through the request layer waits for its answer to begin now
// (route_head_limit), and what its policy alone gives.
struct HeadLimits {
  std::chrono::milliseconds base{0};
  std::chrono::milliseconds now{0};
};
HeadLimits request_head_limits(ApiContext& ctx, std::string_view url);

// How long a quota route's answer may take to begin, and to pause once it has.
inline constexpr std::chrono::milliseconds kQuotaHeadTimeout{120'000};
inline constexpr std::chrono::milliseconds kQuotaStallTimeout{30'000};
// A 503's Retry-After up to this long is waited out and asked again; a longer one holds the route.
inline constexpr std::chrono::seconds kShortRetryAfter{5};

// One request through the transfer path, run on the context's blocking pool; resumes on the
// caller's executor.
asio::awaitable<http::TransferResult> transfer_on_pool(ApiContext& ctx, http::Request request, http::Policy policy);

// One GET with the client's settings and these limits, judged as the community API's answers are.
asio::awaitable<TransferOutcome> transfer_get(ApiContext& ctx, std::string url, TransferLimits limits);

// The client's view of a failed transfer (None for an answer with a status).
TransferFailure transfer_failure_of(const http::TransferError& e);

// What a transfer to `url` that gave no usable answer came to: a connection failure, a web page
// (any status but 429), a refused redirect to another host (a sign-in page), a 2xx body that
// did not arrive whole, or the status of an answer; the technical text is the one below. Its
// wait is the answer's Retry-After (whole seconds) when it has one. Called only for an outcome
// that is no 2xx answer with its whole body.
ServiceFailure service_failure(std::string_view url, const TransferOutcome& got);
// The same for a transfer the request layer did not make (a picture's, a download's).
ServiceFailure service_failure(std::string_view url, http::TransferResult&& got);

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
// 503 whose Retry-After asks for more than kShortRetryAfter holds its limit the same way. A
// request whose limit is held is not sent and fails as the answer that started the hold, with
// the time left as its wait and request_sent false. Requests of the bulk metadata route start
// kBulkMetadataSpacing apart.
// Up to three attempts: a refused connection and a cut answer wait retry_backoff; HTTP 500,
// 502, 503 and 504 wait their Retry-After (retry_after_wait) when they send one, else
// retry_backoff. A time-out ends the attempts. A route that spends a quota (spends_quota) is
// asked again only after a connection that could not be made. Technical texts:
//   "HTTP request failed ({url}): {describe_transfer_failure}" (": {detail}" after a time-out,
//   a cut answer or a failed TLS handshake),
//   "Web page instead of data ({url}): HTTP {status}, {content type}: {body head}" for a web
//   page with any status but 429,
//   "Redirected away from the service ({url}): to {target}" for a refused redirect to another host,
//   "HTTP {status} from {url}: {body head}", and a 2xx body that could not be read
//   "JSON decode failed ({url}): {describe_transfer_failure}".
// `known_free`: the caller knows this request spends no quota (the match is stored), so its
// route's quota rule does not hold it back.
asio::awaitable<ServiceResult<std::string>> get_body_with_retries(ApiContext& ctx, std::string url,
                                                                  bool known_free = false);

// A body that did not decode, its text written to standard error: "JSON decode failed ({url}):
// error decoding response body: {error}" for well-formed JSON of another shape (Unreadable),
// "... malformed response body: {error}" for a body that is no JSON at all (Malformed).
ServiceFailure json_decode_failure(std::string_view url, std::string_view body, std::string_view error);

// An answer that holds nothing where the game always has something (a hero list, a match's
// players), as a failure of kind Empty, its text written to standard error: "Empty list from
// {url}: {then}".
ServiceFailure empty_answer_failure(std::string_view url, std::string_view then);

// A list about two or more players that names none of them (200 [] for a match's twelve
// players, as a store being rebuilt sends): every player of a match has a Steam name, a rank
// estimate and hero statistics, so it is a failure of kind Empty, asked again. One player's
// empty answer is an answer (a protected or new account).
template <class T>
ServiceResult<std::vector<T>> none_of_the_players(std::string_view url, size_t asked, ServiceResult<std::vector<T>> got) {
  if (got && got->empty() && asked >= 2) return fail(empty_answer_failure(url, "none of the players asked, asked again"));
  return got;
}

// "HTTP 429 Too Many Requests from {url}: {body} (wait: {n} s)".
std::string rate_limited_text(std::string_view url, std::string_view body, uint64_t wait_secs);
// One line on standard error: "Community API: {text}".
void log_api_failure(std::string_view text);

// A decoded body, or json_decode_failure's value.
template <class T>
ServiceResult<T> decode_json_body(std::string_view url, std::string_view body) {
  Result<T> value = json::read_json<T>(body);
  if (!value) return fail(json_decode_failure(url, body, value.error()));
  return std::move(*value);
}

template <class T>
asio::awaitable<ServiceResult<T>> get_json(ApiContext& ctx, std::string url, bool known_free = false) {
  ServiceResult<std::string> body = co_await get_body_with_retries(ctx, url, known_free);
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return decode_json_body<T>(url, *body);
}

// A JSON array of records, each entry read on its own: one that does not read is left out (and
// written to standard error), so it costs only itself; the answer fails only when it is no array.
template <class T>
ServiceResult<std::vector<T>> decode_json_entries(std::string_view url, std::string_view body) {
  auto entries = json::read_json_entries<T>(body, [&](const std::string& skipped) {
    log_api_failure(fmt::format("JSON decode failed ({}): {} (left out)", url, skipped));
  });
  if (!entries) return fail(json_decode_failure(url, body, entries.error()));
  return std::move(*entries);
}

template <class T>
asio::awaitable<ServiceResult<std::vector<T>>> get_json_entries(ApiContext& ctx, std::string url) {
  ServiceResult<std::string> body = co_await get_body_with_retries(ctx, url);
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return decode_json_entries<T>(url, *body);
}

// The technical text of a failed answer, for the carriers that hold one text.
template <class T>
Result<T> as_text(ServiceResult<T> got) {
  if (!got) return fail(std::move(got.error().technical));
  return std::move(*got);
}

// The body of `path` on the assets service, asked once per context: the first caller's
// get_body_with_retries (its bounded attempts) is the answer; callers after it, or waiting
// meanwhile, get the same answer, a failure included, and send nothing.
asio::awaitable<ServiceResult<std::shared_ptr<const std::string>>> asset_list_body(ApiContext& ctx, std::string path);
// Drops the bodies kept for later callers (the lists are large); the failures stay until
// forget_failed_asset_list lets a list be asked again.
void release_asset_list_bodies(ApiContext& ctx);
// Forgets the run's answer of one list, whatever it was: its next caller asks it again.
void forget_asset_list_answer(ApiContext& ctx, std::string_view path);

// asset_list_body decoded; the decode error names the list's URL. Decoding never asks again.
template <class T>
asio::awaitable<ServiceResult<T>> get_asset_list(ApiContext& ctx, std::string path) {
  const std::string url = ctx.endpoints.assets_api + path;
  ServiceResult<std::shared_ptr<const std::string>> body = co_await asset_list_body(ctx, std::move(path));
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return decode_json_body<T>(url, **body);
}

}  // namespace vv
