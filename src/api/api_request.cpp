/*
 * Fetches service answers over HTTP and turns each transfer into either a body or a ServiceFailure
 * that says why there is none. get_body_with_retries drives an ask: it checks the cooldown, takes
 * a spacing slot for bulk metadata, and calls transfer_get, which runs the blocking transfer on a
 * pool and reduces its result to a TransferOutcome. That outcome decides between waiting and
 * asking again, holding the route's limit, and building the failure in service_failure. ApiContext
 * carries what asks share: the cooldown, the last head wait of each route, the spacing slots and
 * the asset list answers, the last three changed under their own mutexes. asset_list_body sits on
 * top and keeps one answer per path.
 */
#include "src/api/api_request.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <random>

#include "src/api/api_cooldown.h"
#include "src/core/player_message.h"
#include "src/core/text.h"
#include "src/records/json/json_reader.h"

namespace vv {
namespace {

// The community API's view of a failed transfer: which of its texts describes it, and
// whether trying again may help.
void classify(const http::TransferError& e, TransferOutcome& out) {
  // Copied whatever the kind: the retry loop needs request_sent to tell whether a quota may
  // already be spent, and service_failure needs the limit and the redirect target.
  out.request_sent = e.request_sent;
  out.limit = e.limit;
  out.redirect_to = e.redirect_to;
  // Only Offline and Cut mark the outcome retryable; a timeout or a TLS failure ends the ask at
  // its first attempt.
  switch (e.kind) {
    case http::ErrorKind::BadUrl:
      out.failure = TransferFailure::Builder;
      break;
    case http::ErrorKind::Redirect:
      out.failure = TransferFailure::Redirect;
      break;
    case http::ErrorKind::Offline:
      out.failure = TransferFailure::Send;
      out.retryable = true;
      break;
    case http::ErrorKind::TimedOut:
      out.failure = TransferFailure::Timeout;
      break;
    case http::ErrorKind::Cut:
      out.failure = TransferFailure::Cut;
      out.retryable = true;
      break;
    case http::ErrorKind::Tls:
      out.failure = TransferFailure::Tls;
      break;
    case http::ErrorKind::BodyTooLarge:
      out.failure = TransferFailure::Body;
      break;
    case http::ErrorKind::Other:
      // The same kind means two things: once a head has come it is the body that failed, before
      // that the request itself.
      out.failure = e.head_received() ? TransferFailure::Body : TransferFailure::Send;
      break;
    case http::ErrorKind::HttpStatus:
      break;  // an answer, not a failure
  }
}

// Fills only the answer's fields and leaves `failure` alone, so an outcome can hold both a status
// and a failure: a head that came with a body that did not.
void take_answer(http::Response&& answer, TransferOutcome& out) {
  out.status = answer.status;
  if (auto v = answer.header("retry-after")) out.retry_after = std::string(*v);
  out.content_type = std::move(answer.content_type);
  out.body = std::move(answer.body);
}

// The client's policy with the limits' caps and waits, before the route's own pace.
http::Policy limits_policy(const http::HttpClient& client, const TransferLimits& limits) {
  http::Policy policy = client.policy();
  if (limits.quota) {
    // The request spends a quota once it is out: its answer is waited for as long as it moves.
    policy.timeout = http::kNoTimeLimit;
    // The larger of the two limits wins, so a client set up to be more patient than the quota
    // limits is never cut shorter by them.
    policy.head_timeout = std::max(kQuotaHeadTimeout, http::head_limit(client.policy()));
    policy.stall_timeout = std::max(kQuotaStallTimeout, http::stall_limit(client.policy()));
  }
  policy.max_body_bytes = limits.success_body_cap;
  policy.max_error_body_bytes = limits.error_body_cap;
  policy.redirect_allowed = limits.redirect_allowed;
  policy.redirects = limits.redirects;
  policy.wanted_headers = {"retry-after"};
  return policy;
}

// The route's pace is applied last, on top of the quota limits, and can only lengthen the head
// limit.
http::Policy api_policy(ApiContext& ctx, std::string_view url, const TransferLimits& limits) {
  http::Policy policy = limits_policy(ctx.client, limits);
  policy.head_timeout = route_head_limit(ctx, url, http::head_limit(policy));
  return policy;
}

TransferOutcome outcome_of(http::TransferResult got) {
  TransferOutcome out;
  if (got) {
    take_answer(std::move(*got), out);
    return out;
  }
  classify(got.error(), out);
  // The error's text is taken before its answer is moved out. Without a head the status is not
  // filled in, which later code reads as "no answer".
  out.detail = got.error().text;
  // The head of an answer that came, however far its body did.
  if (got.error().head_received()) take_answer(std::move(got.error().answer), out);
  return out;
}

}  // namespace

// With no total limit, a long answer may take as long as it needs; a dead one is ended by the head
// limit before it begins and by the stall limit once it stops moving.
http::ClientOptions service_client_options() {
  http::ClientOptions options;
  options.total_timeout = http::kNoTimeLimit;
  options.head_timeout = kRouteHeadTimeout;
  options.stall_timeout = kRouteStallTimeout;
  return options;
}

TransferFailure transfer_failure_of(const http::TransferError& e) {
  TransferOutcome out;
  classify(e, out);
  return out.failure;
}

// Bridges the blocking http::transfer to a coroutine: the pool thread does the transfer, and the
// result is posted back so that the caller resumes on its own executor, not on the pool's thread.
asio::awaitable<http::TransferResult> transfer_on_pool(ApiContext& ctx, http::Request request, http::Policy policy) {
  std::shared_ptr<BlockingPool> pool = ctx.blocking;
  return asio::async_initiate<decltype(asio::use_awaitable), void(http::TransferResult)>(
      [pool](auto handler, http::Request req, http::Policy pol) {
        // Read before the handler is moved into the job below; afterwards there would be no
        // handler left to ask.
        auto ex = asio::get_associated_executor(handler);
        pool->submit([ex, req = std::move(req), pol = std::move(pol), handler = std::move(handler)]() mutable {
          http::TransferResult out = http::transfer(req, pol);
          asio::post(ex, [handler = std::move(handler), out = std::move(out)]() mutable {
            std::move(handler)(std::move(out));
          });
        });
      },
      asio::use_awaitable, std::move(request), std::move(policy));
}

asio::awaitable<TransferOutcome> transfer_get(ApiContext& ctx, std::string url, TransferLimits limits) {
  http::Request request;
  request.url = url;
  http::Policy policy = api_policy(ctx, url, limits);
  // Registers the ask with the head limit it will really wait, so the policy must still be whole
  // here: the next line moves it away.
  const uint64_t ask = ctx.under_way.begin(AskUnderWay{url, ctx.cooldown.now(), policy.head_timeout});
  http::TransferResult got = co_await transfer_on_pool(ctx, std::move(request), std::move(policy));
  ctx.under_way.end(ask);
  const http::Response& head = got ? *got : got.error().answer;
  const bool head_late = !got && got.error().limit == http::TimeLimit::Head;
  // A route's pace is learned from a head that came or from a head limit that ran out. Other
  // failures, such as a refused connection, say nothing about how slow the service is and leave
  // the last value standing.
  if (head.status != 0 || head_late) note_route_head(ctx, url, head.head_wait);
  // Must be read before `got` is moved below, since `head` refers into it.
  const std::chrono::milliseconds waited = head_late ? head.head_wait : std::chrono::milliseconds(0);
  TransferOutcome out = outcome_of(std::move(got));
  out.head_waited = waited;
  co_return out;
}

namespace {

// "host:port" of the URL, and that with the route's limit key after it.
std::pair<std::string, std::string> route_keys(std::string_view url) {
  // A URL that does not parse gives an empty host, so its route key begins with the blank.
  const auto parsed = parse_url(url);
  const std::string host = parsed ? fmt::format("{}:{}", parsed->host, parsed->port) : std::string();
  return {host, fmt::format("{} {}", host, rate_limit_key(url))};
}

}  // namespace

// Allows twice the route's last head wait, up to kLongestHeadTimeout, and never less than `base`.
// With a base of 10 s, a last wait of 8 s gives 16 s (if the cap allows it) and one of 3 s leaves
// 10 s. A route not asked yet borrows the slowest wait of its host.
std::chrono::milliseconds route_head_limit(ApiContext& ctx, std::string_view url, std::chrono::milliseconds base) {
  const auto [host, route] = route_keys(url);
  std::chrono::milliseconds pace{0};
  {
    std::lock_guard lock(ctx.route_heads.mutex);
    const auto& last = ctx.route_heads.last;
    if (auto it = last.find(route); it != last.end()) {
      pace = it->second;
    } else {
      // The host's routes as they stand: keys "{host} {route}".
      const std::string prefix = host + " ";
      // The keys are sorted, so one host's routes lie together from lower_bound on. The blank
      // ending the prefix keeps "host:80" from matching "host:8080".
      for (auto h = last.lower_bound(prefix); h != last.end() && h->first.starts_with(prefix); ++h)
        pace = std::max(pace, h->second);
    }
  }
  const std::chrono::milliseconds paced = std::min(2 * pace, kLongestHeadTimeout);
  // The cap binds only the learned pace: a base already above it stays as it is.
  return std::max(base, paced);
}

// Tells the limits a request would get without sending it, by the same steps as a real one. The
// quota is judged from the route alone; `known_free` plays no part here.
HeadLimits request_head_limits(ApiContext& ctx, std::string_view url) {
  TransferLimits limits{ctx.client.options().max_body_bytes};
  limits.quota = spends_quota(rate_limit_key(url));
  HeadLimits out;
  out.base = http::head_limit(limits_policy(ctx.client, limits));
  out.now = route_head_limit(ctx, url, out.base);
  return out;
}

void note_route_head(ApiContext& ctx, std::string_view url, std::chrono::milliseconds waited) {
  const auto [host, route] = route_keys(url);
  std::lock_guard lock(ctx.route_heads.mutex);
  // Replaces the old value rather than keeping the largest, so one quick answer brings the limit
  // down again. After a head limit of 30 s ran out, the next ask may wait 60 s, within the cap.
  ctx.route_heads.last.insert_or_assign(route, std::max(waited, std::chrono::milliseconds(0)));
}

std::string describe_transfer_failure(TransferFailure f, std::string_view url) {
  std::string_view kind = "error sending request";
  switch (f) {
    case TransferFailure::Builder: kind = "builder error"; break;
    case TransferFailure::Redirect: kind = "error following redirect"; break;
    case TransferFailure::Body: kind = "request or response body error"; break;
    case TransferFailure::Timeout: kind = "operation timed out"; break;
    case TransferFailure::Cut: kind = "connection cut before the answer was complete"; break;
    case TransferFailure::Tls: kind = "TLS handshake failed"; break;
    case TransferFailure::Send:
    case TransferFailure::None: break;
  }
  return fmt::format("{} for url ({})", kind, url);
}

// Reads whole seconds only and caps them at 5: "7" gives 5, "+3" gives 3, "0" gives no wait.
// Whatever does not parse whole, such as "1.5", a date, "-1" or a number too large for 64 bits,
// gives the fallback of 1 s.
std::chrono::seconds retry_after_wait(std::optional<std::string_view> header) {
  constexpr std::chrono::seconds kFallback{1};
  if (!header) return kFallback;
  std::string_view v = *header;
  for (char c : v) {
    const auto u = static_cast<unsigned char>(c);
    if (!(u == '\t' || (u >= 32 && u <= 126))) return kFallback;
  }
  // std::from_chars takes no plus sign, so a single one is removed first; a second one makes the
  // parse fail.
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return kFallback;
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size()) return kFallback;
  return std::chrono::seconds(std::min<uint64_t>(n, 5));
}

// Doubles from 500 ms with each attempt, then spreads by a factor of 0.5 to 1.5: attempt 1 waits
// 250 to 750 ms, attempt 2 500 to 1500 ms. The clamp stops the doubling at attempt 8, which keeps
// the shift in range.
std::chrono::milliseconds retry_backoff(int attempt, double unit) {
  constexpr std::chrono::milliseconds kFirst{500};
  const int doublings = std::clamp(attempt, 1, 8) - 1;
  const double spread = 0.5 + std::clamp(unit, 0.0, 1.0);
  return std::chrono::milliseconds(static_cast<int64_t>(static_cast<double>(kFirst.count() << doublings) * spread));
}

double retry_jitter(ApiContext& ctx) {
  if (ctx.random_unit) return ctx.random_unit();
  // One engine per thread, so drawing a number needs no lock.
  thread_local std::minstd_rand engine{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

bool is_passing_status(long status) { return status == 500 || status == 502 || status == 503 || status == 504; }

namespace {

// The request's path, without its query.
std::string route_of(std::string_view url) {
  // Falls back to cutting at the '?' when the URL does not parse, so a failure still names a
  // route.
  if (auto parsed = parse_url(url)) return parsed->path;
  return std::string(url.substr(0, url.find('?')));
}

}  // namespace

ServiceFailure json_decode_failure(std::string_view url, std::string_view body, std::string_view error) {
  // Judged by the reader that decodes the answers, so the two never disagree.
  const bool well_formed = json::parse_json_value(body).has_value();
  ServiceFailure f;
  f.kind = well_formed ? FailureKind::Unreadable : FailureKind::Malformed;
  // The caller has only the body by now: get_body_with_retries returns it for any 2xx without the
  // exact status.
  f.status = 200;
  f.request_sent = true;
  f.answered = true;
  f.route = route_of(url);
  f.technical = fmt::format("JSON decode failed ({}): {}: {}", url,
                            well_formed ? "error decoding response body" : "malformed response body", error);
  // Written here because this failure does not pass through failed(), which does the same for
  // those of the retry loop.
  log_api_failure(f.technical);
  return f;
}

namespace {

// A 429 asking for at most this long is waited out and asked again (the per-second limits).
constexpr uint64_t kShortRateLimitSecs = 2;

// The start of a bulk metadata request: the next free slot of the route's spacing.
asio::awaitable<void> wait_for_spacing(ApiContext& ctx, RequestSpacing& spacing, std::chrono::milliseconds gap) {
  std::chrono::milliseconds wait{0};
  {
    std::lock_guard lock(spacing.mutex);
    const auto now = ctx.cooldown.now();
    const auto start = spacing.next_start && *spacing.next_start > now ? *spacing.next_start : now;
    // The slot is reserved under the lock before any waiting, so asks arriving together get
    // different ones: with a gap of 1 s, three at once start after 0, 1 and 2 s.
    spacing.next_start = start + gap;
    wait = std::chrono::duration_cast<std::chrono::milliseconds>(start - now);
  }
  // Waits after the lock's scope has closed; holding the mutex across a suspension would block the
  // other asks and might unlock it on another thread.
  if (wait.count() > 0) co_await ctx.wait(wait);
}

// The failure written to standard error, a named wait's end set on the cooldown's clock.
ServiceResult<std::string> failed(ApiContext& ctx, ServiceFailure failure) {
  // service_failure neither logs nor sets wait_until, so the retry loop returns each failure
  // through here, once.
  if (failure.wait) failure.wait_until = ctx.cooldown.now() + *failure.wait;
  log_api_failure(failure.technical);
  return fail(std::move(failure));
}

}  // namespace

void log_api_failure(std::string_view text) { fmt::print(stderr, "Community API: {}\n", text); }

ServiceFailure empty_answer_failure(std::string_view url, std::string_view then) {
  ServiceFailure f;
  f.kind = FailureKind::Empty;
  f.status = 200;
  f.request_sent = f.answered = true;
  f.route = route_of(url);
  f.technical = fmt::format("Empty list from {}: {}", url, then);
  log_api_failure(f.technical);
  return f;
}

std::string rate_limited_text(std::string_view url, std::string_view body, uint64_t wait_secs) {
  return fmt::format("HTTP 429 Too Many Requests from {}: {} (wait: {} s)", url, utf8_lossy_prefix(body, 180),
                     wait_secs);
}

namespace {

// One line, as every text of this layer: line breaks and tabs become blanks.
std::string one_line(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return text;
}

std::string connection_failure_text(std::string_view url, const TransferOutcome& got) {
  std::string text = fmt::format("HTTP request failed ({}): {}", url, describe_transfer_failure(got.failure, url));
  // Only these three kinds carry the transfer's own detail; the others are told by the fixed text
  // alone.
  const bool named = got.failure == TransferFailure::Timeout || got.failure == TransferFailure::Cut ||
                     got.failure == TransferFailure::Tls;
  if (named && !got.detail.empty()) text += fmt::format(": {}", one_line(got.detail));
  return text;
}

std::string web_page_text(std::string_view url, const TransferOutcome& got) {
  const std::string head = one_line(utf8_lossy_prefix(trim_white_space(got.body), 180));
  return fmt::format("Web page instead of data ({}): HTTP {}, {}: {}", url,
                     http_status_text(static_cast<unsigned>(got.status)),
                     got.content_type.empty() ? std::string_view("no content type") : std::string_view(got.content_type),
                     head);
}

// No answer, or one that stopped short: the connection's fault, never the body's.
bool connection_failed(const TransferOutcome& got) {
  // A cut or a timeout counts even when a 200 head had come. A body failure after a head does not:
  // that is left to the status branches.
  return got.failure != TransferFailure::None &&
         (got.status == 0 || got.failure == TransferFailure::Cut || got.failure == TransferFailure::Timeout);
}

// A redirect refused for leading to another host: what a network that wants a sign-in does.
bool redirected_away(std::string_view url, const TransferOutcome& got) {
  if (got.failure != TransferFailure::Redirect || got.redirect_to.empty()) return false;
  const auto from = parse_url(url);
  const auto to = parse_url(got.redirect_to);
  // Only hosts are compared: a refused redirect to another port or path of the same host is not
  // taken for a sign-in page.
  return from && to && from->host != to->host;
}

FailureKind connection_kind(TransferFailure f) {
  switch (f) {
    case TransferFailure::Timeout: return FailureKind::TimedOut;
    case TransferFailure::Cut: return FailureKind::Cut;
    case TransferFailure::Tls: return FailureKind::Tls;
    case TransferFailure::Send: return FailureKind::Unreachable;
    case TransferFailure::Body: return FailureKind::TooLarge;
    case TransferFailure::Builder:
    case TransferFailure::Redirect:
    case TransferFailure::None: break;
  }
  return FailureKind::Other;
}

std::optional<std::string_view> retry_after_of(const TransferOutcome& got) {
  // The view points into `got` and must not outlive it.
  return got.retry_after ? std::optional<std::string_view>(*got.retry_after) : std::nullopt;
}

}  // namespace

// Builds the failure from the outcome, and the order of the tests matters: each branch assumes the
// earlier ones did not match. It does not log; that is left to the caller.
ServiceFailure service_failure(std::string_view url, const TransferOutcome& got) {
  ServiceFailure f;
  f.route = route_of(url);
  f.request_sent = got.request_sent || got.status != 0;
  f.answered = got.status != 0;
  f.status = static_cast<uint16_t>(std::clamp<long>(got.status, 0, 999));
  // Comes before the connection test, which would claim a refused redirect without a status and
  // report it as Other.
  if (redirected_away(url, got)) {
    f.kind = FailureKind::SignIn;
    f.technical = fmt::format("Redirected away from the service ({}): to {}", url, one_line(got.redirect_to));
    return f;
  }
  if (connection_failed(got)) {
    f.kind = connection_kind(got.failure);
    f.technical = connection_failure_text(url, got);
    // Set only when the head limit ran out, not for a stall in the body. Rounded up, so 29.2 s is
    // told as 30 s.
    if (f.kind == FailureKind::TimedOut && got.limit == http::TimeLimit::Head && got.head_waited.count() > 0)
      f.gave_up_after = std::chrono::ceil<std::chrono::seconds>(got.head_waited);
    return f;
  }
  if (got.status >= 200 && got.status <= 299) {
    // The answer came but its body did not arrive whole (too large, or its reading failed).
    f.kind = got.failure == TransferFailure::Body ? FailureKind::TooLarge : FailureKind::Other;
    f.technical = fmt::format("JSON decode failed ({}): {}", url, describe_transfer_failure(got.failure, url));
    return f;
  }
  const std::string body = got.failure == TransferFailure::None ? got.body : std::string();  // unread counts as empty
  // A 429 stays a rate limit even when its body is a web page, so its wait is not lost behind a
  // sign-in message.
  if (got.status != 429 && http::is_web_page(got.content_type, body)) {
    f.kind = FailureKind::SignIn;
    f.technical = web_page_text(url, got);
    return f;
  }
  f.kind = FailureKind::Status;
  f.said = one_line(utf8_lossy_prefix(api_error_said(body), 180));
  if (auto secs = retry_after_seconds(retry_after_of(got)))
    f.wait = std::chrono::seconds(static_cast<int64_t>(std::min<uint64_t>(*secs, kApiCooldownCeilingSecs)));
  f.technical = fmt::format("HTTP {} from {}: {}", http_status_text(static_cast<unsigned>(got.status)), url,
                            utf8_lossy_prefix(body, 180));
  return f;
}

ServiceFailure service_failure(std::string_view url, http::TransferResult&& got) {
  return service_failure(url, outcome_of(std::move(got)));
}

// Asks up to three times and returns the body, or the failure already logged. `known_free` says
// this ask spends no quota, which gives it the ordinary time limits and lets it be repeated like
// any other.
asio::awaitable<ServiceResult<std::string>> get_body_with_retries(ApiContext& ctx, std::string url, bool known_free) {
  constexpr int kMaxAttempts = 3;
  const std::string limit = rate_limit_key(url);
  const bool quota = spends_quota(limit) && !known_free;
  TransferLimits limits{ctx.client.options().max_body_bytes};
  limits.quota = quota;
  // Each `continue` below requires an attempt under the maximum, so the third one always returns.
  for (int attempt = 1;; ++attempt) {
    // A held limit is not asked again: every request counts against it, answered or not.
    if (auto held = rate_limit_held(ctx.cooldown, limit)) {
      ServiceFailure f;
      f.kind = FailureKind::Status;
      f.status = held->status;
      f.wait = std::chrono::seconds(static_cast<int64_t>(held->seconds));
      f.route = route_of(url);
      f.technical = held->status == 429
                        ? rate_limited_text(url, "not sent while the API's wait runs", held->seconds)
                        : fmt::format("HTTP {} from {}: not sent while the service's wait runs (wait: {} s)",
                                      http_status_text(held->status), url, held->seconds);
      co_return failed(ctx, std::move(f));
    }
    // Inside the loop, so a repeated ask takes a fresh slot too; after the held check, so an ask
    // that is not sent uses none.
    if (limit == "/v1/matches/metadata") co_await wait_for_spacing(ctx, ctx.bulk_metadata_spacing, kBulkMetadataSpacing);
    TransferOutcome got = co_await transfer_get(ctx, url, limits);
    const bool more = attempt < kMaxAttempts;
    if (connection_failed(got)) {
      // A quota request that went out may have been counted although its answer was lost, so it is
      // repeated only when it failed before being sent.
      if (got.retryable && more && !(quota && got.request_sent)) {
        co_await ctx.wait(retry_backoff(attempt, retry_jitter(ctx)));
        continue;
      }
      co_return failed(ctx, service_failure(url, got));
    }
    if (got.status >= 200 && got.status <= 299 && got.failure == TransferFailure::None) {
      if (http::is_web_page(got.content_type, got.body)) {
        // service_failure takes any 2xx for a body that did not arrive, so the kind and the text
        // are replaced here; route, status and flags are kept.
        ServiceFailure f = service_failure(url, got);
        f.kind = FailureKind::SignIn;
        f.technical = web_page_text(url, got);
        co_return failed(ctx, std::move(f));
      }
      co_return std::move(got.body);
    }
    if (got.failure != TransferFailure::None) got.body.clear();  // an unreadable body counts as empty
    if (is_passing_status(got.status)) {
      // A wait longer than a moment is the service's to name: the route rests for all of it.
      const std::optional<uint64_t> named = retry_after_seconds(retry_after_of(got));
      if (named && *named > static_cast<uint64_t>(kShortRetryAfter.count())) {
        // Holding the limit makes later asks for this route stop at the check on top of the loop
        // instead of reaching the service.
        hold_rate_limit(ctx.cooldown, limit, *named, static_cast<uint16_t>(got.status));
        co_return failed(ctx, service_failure(url, got));
      }
      // Past this point the service has answered, so a quota request is not repeated and falls
      // through to the plain status failure.
      if (more && !quota) {
        const auto wait = got.retry_after
                              ? std::chrono::duration_cast<std::chrono::milliseconds>(retry_after_wait(retry_after_of(got)))
                              : retry_backoff(attempt, retry_jitter(ctx));
        if (wait.count() > 0) co_await ctx.wait(wait);
        continue;
      }
    }
    if (got.status == 429) {
      // The wait may be named by the header or by the body; the default applies when neither does.
      const uint64_t wait = rate_limit_wait(retry_after_of(got), got.body).value_or(kApiCooldownDefaultSecs);
      // With attempts left, a named 0 waits 1 s and a 2 waits 2 s before asking again, while a 3
      // holds the route at once. On the last attempt even a short wait is held.
      if (wait <= kShortRateLimitSecs && more) {
        co_await ctx.wait(std::chrono::seconds(std::max<uint64_t>(wait, 1)));
        continue;
      }
      hold_rate_limit(ctx.cooldown, limit, wait);
      ServiceFailure f = service_failure(url, got);
      // Replaces the wait service_failure read from the header alone, since this one may come from
      // the body or the default. It is capped for the player, while the technical text keeps the
      // uncapped number.
      f.wait = std::chrono::seconds(static_cast<int64_t>(std::min<uint64_t>(wait, kApiCooldownCeilingSecs)));
      f.technical = rate_limited_text(url, got.body, wait);
      co_return failed(ctx, std::move(f));
    }
    co_return failed(ctx, service_failure(url, got));
  }
}

// Shares one fetch per path: the first caller asks, those held back at the gate then find its
// answer, and later ones return at once. The body is a shared constant string, so callers do not
// copy it.
asio::awaitable<ServiceResult<std::shared_ptr<const std::string>>> asset_list_body(ApiContext& ctx, std::string path) {
  AssetListAnswers& lists = ctx.asset_lists;
  AssetListAnswers::Entry* entry = nullptr;
  {
    std::lock_guard lock(lists.mutex);
    auto& slot = lists.by_path[path];
    // Held by pointer so the entry keeps its address while other paths are added to the map.
    if (!slot) slot = std::make_unique<AssetListAnswers::Entry>();
    entry = slot.get();  // entries live as long as the context
  }
  // The permit lasts until the coroutine ends, so it covers the fetch and the storing of the
  // answer. The mutex is held only for the short looks at the map and is free during the fetch.
  Result<SemaphorePermit> turn = co_await entry->gate.acquire();  // the gate is never closed
  {
    std::lock_guard lock(lists.mutex);
    if (entry->answer) co_return *entry->answer;
  }
  const std::string url = ctx.endpoints.assets_api + path;
  ServiceResult<std::string> got = co_await get_body_with_retries(ctx, url);
  ServiceResult<std::shared_ptr<const std::string>> answer =
      got ? ServiceResult<std::shared_ptr<const std::string>>(std::make_shared<const std::string>(std::move(*got)))
          : std::unexpected(std::move(got.error()));
  std::lock_guard lock(lists.mutex);
  // A failure is stored as well and is handed to later callers without a new request, until
  // forget_asset_list_answer clears it.
  entry->answer = answer;
  co_return answer;
}

// Clears the answer but keeps the entry, since an asset_list_body under way may hold a pointer to
// it. A fetch still running stores its answer afterwards all the same.
void forget_asset_list_answer(ApiContext& ctx, std::string_view path) {
  std::lock_guard lock(ctx.asset_lists.mutex);
  if (const auto it = ctx.asset_lists.by_path.find(path); it != ctx.asset_lists.by_path.end() && it->second)
    it->second->answer.reset();
}

// Drops the stored bodies and keeps the failures, which hold no body. A caller that already has a
// shared body keeps it; the next ask for that path fetches again.
void release_asset_list_bodies(ApiContext& ctx) {
  std::lock_guard lock(ctx.asset_lists.mutex);
  for (auto& [path, entry] : ctx.asset_lists.by_path)
    if (entry->answer && entry->answer->has_value()) entry->answer.reset();
}

}  // namespace vv
