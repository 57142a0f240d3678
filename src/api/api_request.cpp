#include "src/api/api_request.h"

#include <curl/curl.h>

#include <array>
#include <cctype>
#include <charconv>
#include <memory>

#include "src/core/text.h"

namespace vv {
namespace {

struct TransferState {
  CURL* handle = nullptr;
  const TransferLimits* limits = nullptr;
  TransferOutcome* out = nullptr;
  bool over_cap = false;
  bool error_body_full = false;
};

long current_status(CURL* h) {
  long code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* st = static_cast<TransferState*>(user);
  const size_t n = size * count;
  const long status = current_status(st->handle);
  std::string& body = st->out->body;
  if (status >= 200 && status <= 299) {
    if (body.size() + n > st->limits->success_body_cap) {
      st->over_cap = true;
      return 0;
    }
    body.append(data, n);
    return n;
  }
  // Other answers: keep the head of the body and stop reading once it is full.
  const uint64_t cap = st->limits->error_body_cap;
  const size_t room = body.size() < cap ? static_cast<size_t>(cap - body.size()) : 0;
  body.append(data, std::min(room, n));
  if (body.size() >= cap) {
    st->error_body_full = true;
    return 0;
  }
  return n;
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* st = static_cast<TransferState*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new answer (after a redirect or an interim status): forget the previous headers.
    st->out->retry_after.reset();
    st->out->body.clear();
    return n;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string_view name = line.substr(0, colon);
  constexpr std::string_view kRetryAfter = "retry-after";
  if (name.size() == kRetryAfter.size()) {
    bool same = true;
    for (size_t i = 0; i < name.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(name[i])) != kRetryAfter[i]) same = false;
    if (same) st->out->retry_after = std::string(trim_ows(line.substr(colon + 1)));
  }
  return n;
}

void classify(CURLcode code, TransferOutcome& out) {
  switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      out.failure = TransferFailure::Builder;
      break;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      out.failure = TransferFailure::Send;
      out.retryable = true;
      break;
    case CURLE_TOO_MANY_REDIRECTS:
      out.failure = TransferFailure::Redirect;
      break;
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_WRITE_ERROR:
      out.failure = TransferFailure::Body;
      break;
    default:
      out.failure = TransferFailure::Send;
      break;
  }
}

}  // namespace

TransferOutcome perform_get(const http::HttpClient& client, const std::string& url, const TransferLimits& limits) {
  TransferOutcome out;
  const http::ClientOptions& o = client.options();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
  if (!easy) {
    out.failure = TransferFailure::Send;
    return out;
  }
  CURL* h = easy.get();
  TransferState st{h, &limits, &out};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, o.user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(o.total_timeout.count()));
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, o.max_redirects);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &st);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &st);

  const CURLcode code = curl_easy_perform(h);
  out.status = current_status(h);
  if (code == CURLE_OK) return out;
  if (code == CURLE_WRITE_ERROR && st.error_body_full) return out;  // the kept head is enough
  classify(code, out);
  if (out.failure != TransferFailure::Body) out.status = 0;
  return out;
}

asio::awaitable<TransferOutcome> transfer_get(ApiContext& ctx, std::string url, TransferLimits limits) {
  std::shared_ptr<BlockingPool> pool = ctx.blocking;
  const http::HttpClient* client = &ctx.client;
  return asio::async_initiate<decltype(asio::use_awaitable), void(TransferOutcome)>(
      [pool, client](auto handler, std::string u, TransferLimits lim) {
        auto ex = asio::get_associated_executor(handler);
        pool->submit([ex, client, u = std::move(u), lim, handler = std::move(handler)]() mutable {
          TransferOutcome out = perform_get(*client, u, lim);
          asio::post(ex, [handler = std::move(handler), out = std::move(out)]() mutable {
            std::move(handler)(std::move(out));
          });
        });
      },
      asio::use_awaitable, std::move(url), limits);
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

asio::awaitable<Result<std::string>> get_body_with_retries(ApiContext& ctx, std::string url) {
  constexpr int kMaxAttempts = 3;
  constexpr std::chrono::milliseconds kConnectRetryWait{500};
  const TransferLimits limits{ctx.client.options().max_body_bytes};
  for (int attempt = 1;; ++attempt) {
    TransferOutcome got = co_await transfer_get(ctx, url, limits);
    if (got.failure != TransferFailure::None && got.status == 0) {
      if (got.retryable && attempt < kMaxAttempts) {
        co_await ctx.wait(kConnectRetryWait);
        continue;
      }
      co_return fail(fmt::format("HTTP request failed ({}): {}", url, describe_transfer_failure(got.failure, url)));
    }
    if (got.status >= 200 && got.status <= 299) {
      if (got.failure != TransferFailure::None)
        co_return fail(fmt::format("JSON decode failed ({}): {}", url, describe_transfer_failure(got.failure, url)));
      co_return std::move(got.body);
    }
    if (got.status == 503 && attempt < kMaxAttempts) {
      const auto wait = retry_after_wait(got.retry_after ? std::optional<std::string_view>(*got.retry_after)
                                                         : std::nullopt);
      if (wait.count() > 0) co_await ctx.wait(std::chrono::duration_cast<std::chrono::milliseconds>(wait));
      continue;
    }
    if (got.failure != TransferFailure::None) got.body.clear();  // an unreadable body counts as empty
    co_return fail(fmt::format("HTTP {} from {}: {}", http_status_text(static_cast<unsigned>(got.status)), url,
                               utf8_lossy_prefix(got.body, 180)));
  }
}

std::optional<uint16_t> api_error_status(std::string_view text) {
  constexpr std::string_view kLead = "HTTP ";
  if (!text.starts_with(kLead) || text.size() < kLead.size() + 4) return std::nullopt;
  const std::string_view digits = text.substr(kLead.size(), 3);
  uint16_t status = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    status = static_cast<uint16_t>(status * 10 + (c - '0'));
  }
  if (text[kLead.size() + 3] != ' ') return std::nullopt;
  return status;
}

}  // namespace vv
