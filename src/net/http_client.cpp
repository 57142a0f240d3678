#include "src/net/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <array>
#include <mutex>

namespace vv::http {

namespace {

Status global_init() {
  static std::once_flag once;
  static CURLcode code = CURLE_OK;
  std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (code != CURLE_OK) return fail(curl_easy_strerror(code));
  return {};
}

struct WriteState {
  std::string* body;
  uint64_t cap;
  bool over_cap = false;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* st = static_cast<WriteState*>(user);
  const size_t n = size * count;
  if (st->body->size() + n > st->cap) {
    st->over_cap = true;
    return 0;  // aborts the transfer
  }
  st->body->append(data, n);
  return n;
}

}  // namespace

struct HttpClient::Shared {
  ClientOptions options;
  CURLSH* share = nullptr;
  // One lock per kind of shared data (DNS, TLS sessions, connections).
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  ~Shared() {
    if (share) curl_share_cleanup(share);
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[static_cast<size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Shared*>(user)->locks[static_cast<size_t>(data)].unlock();
  }
};

Result<HttpClient> HttpClient::build(ClientOptions options) {
  if (auto r = global_init(); !r) return fail(r.error());
  auto shared = std::make_shared<Shared>();
  shared->options = std::move(options);
  shared->share = curl_share_init();
  if (!shared->share) return fail("curl_share_init failed");
  curl_share_setopt(shared->share, CURLSHOPT_LOCKFUNC, &Shared::lock);
  curl_share_setopt(shared->share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
  curl_share_setopt(shared->share, CURLSHOPT_USERDATA, shared.get());
  curl_share_setopt(shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  curl_share_setopt(shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  // Refuse now, not at the first request, when libcurl lacks what every request sets.
  CURL* probe = curl_easy_init();
  if (!probe) return fail("curl_easy_init failed");
  const CURLcode pc = curl_easy_setopt(probe, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_cleanup(probe);
  if (pc != CURLE_OK) return fail(fmt::format("https is not supported: {}", curl_easy_strerror(pc)));
  return HttpClient(std::move(shared));
}

const ClientOptions& HttpClient::options() const { return shared_->options; }

Result<Response> HttpClient::get(std::string_view url) const {
  Request r;
  r.url = std::string(url);
  return send(r);
}

Result<Response> HttpClient::post(std::string_view url, std::string body, std::string_view content_type) const {
  Request r;
  r.method = "POST";
  r.url = std::string(url);
  r.body = std::move(body);
  r.headers.emplace_back("Content-Type", std::string(content_type));
  return send(r);
}

Result<Response> HttpClient::send(const Request& request) const {
  auto r = transfer(request);
  if (!r) return fail(fmt::format("error sending request for url ({}): {}", request.url, r.error().detail));
  return std::move(*r);
}

std::expected<Response, TransferError> HttpClient::transfer(const Request& request) const {
  const ClientOptions& o = shared_->options;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
  if (!easy) return std::unexpected(TransferError{"curl_easy_init failed", false});
  CURL* h = easy.get();

  Response response;
  WriteState ws{&response.body, request.max_body_bytes.value_or(o.max_body_bytes)};
  std::array<char, CURL_ERROR_SIZE> errbuf{};
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers)
    headers = curl_slist_append(headers, fmt::format("{}: {}", name, value).c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_guard(headers, &curl_slist_free_all);

  const long timeout_ms = static_cast<long>(request.timeout.value_or(o.total_timeout).count());
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_SHARE, shared_->share);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf.data());
  curl_easy_setopt(h, CURLOPT_USERAGENT, o.user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // every encoding libcurl decodes
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, o.max_redirects);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &write_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &ws);
  if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  if (request.method == "POST" || !request.body.empty()) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  if (request.method != "GET" && request.method != "POST")
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());

  const CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) {
    std::string detail;
    if (ws.over_cap)
      detail = fmt::format("response body exceeds the limit of {} bytes", ws.cap);
    else if (errbuf[0] != '\0')
      detail = fmt::format("{}: {}", curl_easy_strerror(code), errbuf.data());
    else
      detail = curl_easy_strerror(code);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return std::unexpected(TransferError{std::move(detail), status != 0});
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  const char* ct = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &ct) == CURLE_OK && ct) response.content_type = ct;
  const char* eff = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &eff) == CURLE_OK && eff) response.effective_url = eff;
  return response;
}

}  // namespace vv::http
