#include "src/api/api_request.h"

#include <charconv>
#include <memory>

#include "src/api/api_cooldown.h"
#include "src/core/player_message.h"
#include "src/core/text.h"

namespace vv {
namespace {

// The community API's view of a failed transfer: which of its texts describes it, and
// whether trying again may help.
void classify(const http::TransferError& e, TransferOutcome& out) {
  switch (e.kind) {
    case http::ErrorKind::BadUrl:
      out.failure = TransferFailure::Builder;
      break;
    case http::ErrorKind::Redirect:
      out.failure = TransferFailure::Redirect;
      break;
    case http::ErrorKind::Offline:
    case http::ErrorKind::TimedOut:
      out.failure = TransferFailure::Send;
      out.retryable = true;
      break;
    case http::ErrorKind::Tls:
      out.failure = TransferFailure::Send;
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
  if (got.error().kind == http::ErrorKind::HttpStatus || out.failure == TransferFailure::Body)
    take_answer(std::move(got.error().answer), out);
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

asio::awaitable<Result<std::string>> get_body_with_retries(ApiContext& ctx, std::string url) {
  constexpr int kMaxAttempts = 3;
  constexpr std::chrono::milliseconds kConnectRetryWait{500};
  const TransferLimits limits{ctx.client.options().max_body_bytes};
  const std::string limit = rate_limit_key(url);
  for (int attempt = 1;; ++attempt) {
    // A held limit is not asked again: every request counts against it, answered or not.
    if (auto left = rate_limit_held(ctx.cooldown, limit))
      co_return failed(rate_limited_text(url, "not sent while the API's wait runs", *left));
    if (limit == "/v1/matches/metadata") co_await wait_for_spacing(ctx, ctx.bulk_metadata_spacing, kBulkMetadataSpacing);
    TransferOutcome got = co_await transfer_get(ctx, url, limits);
    if (got.failure != TransferFailure::None && got.status == 0) {
      if (got.retryable && attempt < kMaxAttempts) {
        co_await ctx.wait(kConnectRetryWait);
        continue;
      }
      co_return failed(fmt::format("HTTP request failed ({}): {}", url, describe_transfer_failure(got.failure, url)));
    }
    if (got.status >= 200 && got.status <= 299) {
      if (got.failure != TransferFailure::None)
        co_return failed(fmt::format("JSON decode failed ({}): {}", url, describe_transfer_failure(got.failure, url)));
      co_return std::move(got.body);
    }
    if (got.status == 503 && attempt < kMaxAttempts) {
      const auto wait = retry_after_wait(got.retry_after ? std::optional<std::string_view>(*got.retry_after)
                                                         : std::nullopt);
      if (wait.count() > 0) co_await ctx.wait(std::chrono::duration_cast<std::chrono::milliseconds>(wait));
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
