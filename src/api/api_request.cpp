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
  out.request_sent = e.request_sent;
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
      out.failure = e.head_received() ? TransferFailure::Body : TransferFailure::Send;
      break;
    case http::ErrorKind::HttpStatus:
      break;  // an answer, not a failure
  }
}

void take_answer(http::Response&& answer, TransferOutcome& out) {
  out.status = answer.status;
  if (auto v = answer.header("retry-after")) out.retry_after = std::string(*v);
  out.content_type = std::move(answer.content_type);
  out.body = std::move(answer.body);
}

http::Policy api_policy(const http::HttpClient& client, const TransferLimits& limits) {
  http::Policy policy = client.policy();
  policy.max_body_bytes = limits.success_body_cap;
  policy.max_error_body_bytes = limits.error_body_cap;
  policy.redirect_allowed = limits.redirect_allowed;
  policy.redirects = limits.redirects;
  policy.wanted_headers = {"retry-after"};
  return policy;
}

TransferOutcome outcome_of(http::TransferResult got) {
  TransferOutcome out;
  if (got) {
    take_answer(std::move(*got), out);
    return out;
  }
  classify(got.error(), out);
  out.detail = got.error().text;
  // The head of an answer that came, however far its body did.
  if (got.error().head_received()) take_answer(std::move(got.error().answer), out);
  return out;
}

}  // namespace

TransferFailure transfer_failure_of(const http::TransferError& e) {
  TransferOutcome out;
  classify(e, out);
  return out.failure;
}

asio::awaitable<http::TransferResult> transfer_on_pool(ApiContext& ctx, http::Request request, http::Policy policy) {
  std::shared_ptr<BlockingPool> pool = ctx.blocking;
  return asio::async_initiate<decltype(asio::use_awaitable), void(http::TransferResult)>(
      [pool](auto handler, http::Request req, http::Policy pol) {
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
  request.url = std::move(url);
  http::TransferResult got = co_await transfer_on_pool(ctx, std::move(request), api_policy(ctx.client, limits));
  co_return outcome_of(std::move(got));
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

std::chrono::seconds retry_after_wait(std::optional<std::string_view> header) {
  constexpr std::chrono::seconds kFallback{1};
  if (!header) return kFallback;
  std::string_view v = *header;
  for (char c : v) {
    const auto u = static_cast<unsigned char>(c);
    if (!(u == '\t' || (u >= 32 && u <= 126))) return kFallback;
  }
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return kFallback;
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size()) return kFallback;
  return std::chrono::seconds(std::min<uint64_t>(n, 5));
}

std::chrono::milliseconds retry_backoff(int attempt, double unit) {
  constexpr std::chrono::milliseconds kFirst{500};
  const int doublings = std::clamp(attempt, 1, 8) - 1;
  const double spread = 0.5 + std::clamp(unit, 0.0, 1.0);
  return std::chrono::milliseconds(static_cast<int64_t>(static_cast<double>(kFirst.count() << doublings) * spread));
}

double retry_jitter(ApiContext& ctx) {
  if (ctx.random_unit) return ctx.random_unit();
  thread_local std::minstd_rand engine{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

bool is_passing_status(long status) { return status == 500 || status == 502 || status == 503 || status == 504; }

std::string json_decode_failure(std::string_view url, std::string_view body, std::string_view error) {
  // Judged by the reader that decodes the answers, so the two never disagree.
  const bool well_formed = json::parse_json_value(body).has_value();
  std::string text = fmt::format("JSON decode failed ({}): {}: {}", url,
                                 well_formed ? "error decoding response body" : "malformed response body", error);
  log_api_failure(text);
  return text;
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
    spacing.next_start = start + gap;
    wait = std::chrono::duration_cast<std::chrono::milliseconds>(start - now);
  }
  if (wait.count() > 0) co_await ctx.wait(wait);
}

Result<std::string> failed(std::string text) {
  log_api_failure(text);
  return fail(std::move(text));
}

}  // namespace

void log_api_failure(std::string_view text) { fmt::print(stderr, "Community API: {}\n", text); }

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

std::string connection_failure_text(const std::string& url, const TransferOutcome& got) {
  std::string text = fmt::format("HTTP request failed ({}): {}", url, describe_transfer_failure(got.failure, url));
  const bool named = got.failure == TransferFailure::Timeout || got.failure == TransferFailure::Cut ||
                     got.failure == TransferFailure::Tls;
  if (named && !got.detail.empty()) text += fmt::format(": {}", one_line(got.detail));
  return text;
}

std::string web_page_text(const std::string& url, const TransferOutcome& got) {
  const std::string head = one_line(utf8_lossy_prefix(trim_white_space(got.body), 180));
  return fmt::format("Web page instead of data ({}): HTTP {}, {}: {}", url,
                     http_status_text(static_cast<unsigned>(got.status)),
                     got.content_type.empty() ? std::string_view("no content type") : std::string_view(got.content_type),
                     head);
}

}  // namespace

bool never_reached_server(std::string_view text) {
  constexpr std::string_view kHead = "HTTP request failed (";
  if (!text.starts_with(kHead)) return false;
  const size_t at = text.find("): ");
  if (at == std::string_view::npos) return false;
  const std::string_view what = text.substr(at + 3);
  return what.starts_with("error sending request for url") || what.starts_with("TLS handshake failed for url") ||
         what.starts_with("builder error for url");
}

asio::awaitable<Result<std::string>> get_body_with_retries(ApiContext& ctx, std::string url) {
  constexpr int kMaxAttempts = 3;
  const TransferLimits limits{ctx.client.options().max_body_bytes};
  const std::string limit = rate_limit_key(url);
  const bool quota = spends_quota(limit);
  for (int attempt = 1;; ++attempt) {
    // A held limit is not asked again: every request counts against it, answered or not.
    if (auto left = rate_limit_held(ctx.cooldown, limit))
      co_return failed(rate_limited_text(url, "not sent while the API's wait runs", *left));
    if (limit == "/v1/matches/metadata") co_await wait_for_spacing(ctx, ctx.bulk_metadata_spacing, kBulkMetadataSpacing);
    TransferOutcome got = co_await transfer_get(ctx, url, limits);
    const bool more = attempt < kMaxAttempts;
    // No answer, or one that stopped short: the connection's fault, never the body's.
    const bool connection_failed = got.failure != TransferFailure::None &&
                                   (got.status == 0 || got.failure == TransferFailure::Cut ||
                                    got.failure == TransferFailure::Timeout);
    if (connection_failed) {
      if (got.retryable && more && !(quota && got.request_sent)) {
        co_await ctx.wait(retry_backoff(attempt, retry_jitter(ctx)));
        continue;
      }
      co_return failed(connection_failure_text(url, got));
    }
    if (got.status >= 200 && got.status <= 299) {
      if (got.failure != TransferFailure::None)
        co_return failed(fmt::format("JSON decode failed ({}): {}", url, describe_transfer_failure(got.failure, url)));
      if (http::is_web_page(got.content_type, got.body)) co_return failed(web_page_text(url, got));
      co_return std::move(got.body);
    }
    if (is_passing_status(got.status) && more && !quota) {
      const auto wait = got.retry_after ? std::chrono::duration_cast<std::chrono::milliseconds>(
                                              retry_after_wait(std::string_view(*got.retry_after)))
                                        : retry_backoff(attempt, retry_jitter(ctx));
      if (wait.count() > 0) co_await ctx.wait(wait);
      continue;
    }
    if (got.failure != TransferFailure::None) got.body.clear();  // an unreadable body counts as empty
    if (got.status == 429) {
      const auto header = got.retry_after ? std::optional<std::string_view>(*got.retry_after) : std::nullopt;
      const uint64_t wait = rate_limit_wait(header, got.body).value_or(kApiCooldownDefaultSecs);
      if (wait <= kShortRateLimitSecs && attempt < kMaxAttempts) {
        co_await ctx.wait(std::chrono::seconds(std::max<uint64_t>(wait, 1)));
        continue;
      }
      hold_rate_limit(ctx.cooldown, limit, wait);
      co_return failed(rate_limited_text(url, got.body, wait));
    }
    if (http::is_web_page(got.content_type, got.body)) co_return failed(web_page_text(url, got));
    co_return failed(fmt::format("HTTP {} from {}: {}", http_status_text(static_cast<unsigned>(got.status)), url,
                                 utf8_lossy_prefix(got.body, 180)));
  }
}

asio::awaitable<Result<std::shared_ptr<const std::string>>> asset_list_body(ApiContext& ctx, std::string path) {
  AssetListAnswers& lists = ctx.asset_lists;
  AssetListAnswers::Entry* entry = nullptr;
  {
    std::lock_guard lock(lists.mutex);
    auto& slot = lists.by_path[path];
    if (!slot) slot = std::make_unique<AssetListAnswers::Entry>();
    entry = slot.get();  // entries live as long as the context
  }
  Result<SemaphorePermit> turn = co_await entry->gate.acquire();  // the gate is never closed
  {
    std::lock_guard lock(lists.mutex);
    if (entry->answer) co_return *entry->answer;
  }
  const std::string url = ctx.endpoints.assets_api + path;
  Result<std::string> got = co_await get_body_with_retries(ctx, url);
  Result<std::shared_ptr<const std::string>> answer =
      got ? Result<std::shared_ptr<const std::string>>(std::make_shared<const std::string>(std::move(*got)))
          : std::unexpected(std::move(got.error()));
  std::lock_guard lock(lists.mutex);
  entry->answer = answer;
  co_return answer;
}

void release_asset_list_bodies(ApiContext& ctx) {
  std::lock_guard lock(ctx.asset_lists.mutex);
  for (auto& [path, entry] : ctx.asset_lists.by_path)
    if (entry->answer && entry->answer->has_value()) entry->answer.reset();
}

}  // namespace vv
