/*
 * Carries out HTTP requests through libcurl and turns each outcome into a Response or a
 * TransferError. transfer() loops once per hop: it takes an easy handle from the process-wide
 * cache, sets it up, performs it, then returns or goes on to a checked redirect target with the
 * time that is left. Meanwhile libcurl calls on_connected(), on_header(), on_body() and
 * on_progress(), which share one Exchange per hop. A callback that aborts leaves a flag there, and
 * transfer() reads the flags first to tell its own aborts from libcurl's failures. readiness() has
 * to succeed before the other libcurl calls are used.
 */
#include "src/net/http_client.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include "src/core/text.h"
#include "src/net/curl_calls.h"
#include "src/net/endpoints.h"
#include "src/net/http_status.h"

namespace vv::http {

namespace {

// The library's calls; each use below comes after readiness() found them.
const CurlCalls& curl() { return *curl_calls(); }

// The connection, DNS and TLS session cache of the whole process. DNS answers and TLS
// sessions live in a locked share; open connections live in the idle easy handles, each used
// by one thread at a time (this libcurl's shared connection cache is not safe across threads).
// It is never freed: a transfer may still run on a detached thread while the process ends.
struct SharedCache {
  // Limits what is kept, not how many transfers run: with none idle, take() makes a new handle,
  // and the surplus is closed when handed back.
  static constexpr size_t kMaxIdleHandles = 16;

  CURLSH* share = nullptr;
  // One lock per kind of shared data.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  // Guards `idle` alone and is released before libcurl is called, so a slow call does not hold up
  // other threads.
  std::mutex idle_mutex;
  std::vector<CURL*> idle;  // the most recently used last

  // `data` picks the mutex, so a thread using the DNS cache does not wait for one using TLS
  // sessions. The access kind is ignored: readers exclude each other as well.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<SharedCache*>(user)->locks[static_cast<size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<SharedCache*>(user)->locks[static_cast<size_t>(data)].unlock();
  }

  // An easy handle with no options set, keeping the connections of its last use.
  CURL* take() {
    CURL* h = nullptr;
    {
      std::lock_guard guard(idle_mutex);
      if (!idle.empty()) {
        // The handle used last is the likeliest to have connections the server has not closed yet.
        h = idle.back();
        idle.pop_back();
      }
    }
    // easy_init() can return null; transfer() checks for it.
    if (!h) return curl().easy_init();
    // The reset drops the options of the previous transfer, among them pointers to an Exchange and
    // an error buffer that are gone by now. Open connections survive it.
    curl().easy_reset(h);
    return h;
  }
  void give_back(CURL* h) {
    {
      std::lock_guard guard(idle_mutex);
      if (idle.size() < kMaxIdleHandles) {
        idle.push_back(h);
        return;
      }
    }
    // Closing a handle closes its connections too, which is why it waits until the lock is
    // released.
    curl().easy_cleanup(h);
  }
};

// Exactly one of the two is set once make_ready() returns: a reason, or a cache whose share is not
// null.
struct Readiness {
  std::string error;  // empty when ready
  SharedCache* cache = nullptr;
};

Readiness make_ready() {
  Readiness r;
  // This test has to come first, because curl() dereferences the pointer unchecked.
  if (!curl_calls()) {
    r.error = curl_open_error();
    return r;
  }
  if (const CURLcode code = curl().global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    r.error = curl().easy_strerror(code);
    return r;
  }
  // Refuse now, not at the first request, when libcurl lacks what every request needs.
  const curl_version_info_data* info = curl().version_info(CURLVERSION_NOW);
  bool http = false, https = false;
  // The protocol list ends with a null pointer. Without version data both flags stay false and
  // libcurl is refused.
  for (const char* const* p = info ? info->protocols : nullptr; p && *p; ++p) {
    http = http || std::string_view(*p) == "http";
    https = https || std::string_view(*p) == "https";
  }
  if (!http || !https) {
    r.error = "https is not supported by this libcurl";
    return r;
  }
  auto* cache = new SharedCache;
  cache->share = curl().share_init();
  if (!cache->share) {
    delete cache;
    r.error = "curl_share_init failed";
    return r;
  }
  // The share is set up completely before a handle is attached to it, since libcurl refuses to
  // change a share in use. The lock functions come before the kinds of data they protect.
  curl().share_setopt(cache->share, CURLSHOPT_LOCKFUNC, &SharedCache::lock);
  curl().share_setopt(cache->share, CURLSHOPT_UNLOCKFUNC, &SharedCache::unlock);
  curl().share_setopt(cache->share, CURLSHOPT_USERDATA, cache);
  curl().share_setopt(cache->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl().share_setopt(cache->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  r.cache = cache;
  return r;
}

// The static is initialised once even when several threads arrive together. A failure is
// remembered as well, so a later call reports it again without another try.
const Readiness& readiness() {
  static const Readiness r = make_ready();
  return r;
}

using Clock = std::chrono::steady_clock;

// What one request-and-answer exchange left behind.
struct Exchange {
  const Policy* policy = nullptr;
  CURL* handle = nullptr;
  Response answer;
  // over_cap, error_body_full, sink_refused and head_refused are set by on_body() just before it
  // stops the transfer; libcurl itself would report the same write error for all four.
  bool over_cap = false;
  bool error_body_full = false;
  bool sink_refused = false;
  bool head_refused = false;
  // Set at the first 2xx chunk when there is a sink, so that body_length and head_check run at
  // most once per exchange.
  bool length_told = false;
  uint64_t sunk = 0;  // 2xx bytes handed to the policy's body sink

  // The watches: the wait for the head starts once the request is out (or from the start when
  // this libcurl cannot say when that is); the stall watch once the answer has begun, fed by
  // every byte received.
  std::chrono::milliseconds stall{0};
  std::chrono::milliseconds head{0};
  bool watch_head = false;  // the head's own limit is shorter than what is left of the whole
  bool request_sent = false;
  bool watching = false;
  bool head_started = false;
  bool stalled = false;
  bool head_late = false;
  Clock::time_point sent_at{};
  Clock::time_point head_at{};  // the first byte of the answer, or the head's limit running out
  Clock::time_point last_activity{};
  // The download count at the last on_progress() call that saw it change.
  curl_off_t seen_down = 0;

  void moved() { last_activity = Clock::now(); }
  // A byte of the answer came: it has begun, and it moves.
  void heard() {
    // Fixed by the first byte; later bytes move last_activity but not this.
    if (!head_started) head_at = Clock::now();
    head_started = true;
    moved();
  }
  // How long the head took, or was waited for; 0 when the request was never seen to go out.
  std::chrono::milliseconds head_wait() const {
    if (!watching || (!head_started && !head_late)) return std::chrono::milliseconds(0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(head_at - sent_at);
  }
};

// libcurl calls this once the connection is ready, TLS included, and just before it sends the
// request. From here on a failure counts as one after sending, and the head's wait is measured
// from this moment.
int on_connected(void* user, char*, char*, int, int) {
  auto* ex = static_cast<Exchange*>(user);
  ex->request_sent = true;
  ex->watching = true;
  ex->sent_at = Clock::now();
  return CURL_PREREQFUNC_OK;
}

// libcurl calls this often while data flows but only about once a second when nothing moves, so a
// limit may be noticed up to about a second late. A return value other than 0 ends the transfer.
int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t) {
  auto* ex = static_cast<Exchange*>(user);
  // Until the connection is made, libcurl's own connect and total timeouts do the watching.
  if (!ex->watching) return 0;
  const auto now = Clock::now();
  if (!ex->head_started) {
    // A busy service may take its time to begin: only the head's own limit, if any.
    if (!ex->watch_head || now - ex->sent_at < ex->head) return 0;
    ex->head_late = true;
    // With no first byte to go by, this moment lets head_wait() tell how long the wait was.
    ex->head_at = now;
    return 1;  // aborts the transfer
  }
  // A changed count is a sign of life in addition to the calls of heard() from on_header() and
  // on_body().
  if (down != ex->seen_down) {
    ex->seen_down = down;
    ex->moved();
    return 0;
  }
  if (now - ex->last_activity < ex->stall) return 0;
  ex->stalled = true;
  return 1;  // aborts the transfer
}

// The code stays 0 while no status line has come.
long current_status(CURL* h) {
  long code = 0;
  curl().easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

// A return value that differs from n makes libcurl stop with CURLE_WRITE_ERROR, so each early exit
// sets its flag first. A 2xx body goes to the sink or into answer.body up to max_body_bytes; the
// body of another status is cut at max_error_body_bytes.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t n = size * count;
  ex->heard();
  const long status = current_status(ex->handle);
  std::string& body = ex->answer.body;
  if (status >= 200 && status <= 299) {
    if (ex->policy->body_sink && !ex->length_told) {
      ex->length_told = true;
      if (ex->policy->body_length) {
        curl_off_t declared = -1;
        curl().easy_getinfo(ex->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
        // libcurl gives -1 for a length it does not know. The hook gets nullopt then, which keeps
        // it apart from a declared length of 0.
        ex->policy->body_length(declared >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(declared)) : std::nullopt);
      }
      if (ex->policy->head_check) {
        // Filled in early for head_check, which otherwise sees the wanted headers. effective_url
        // and head_wait are set after the transfer and are still unset here.
        ex->answer.status = status;
        const char* ct = nullptr;
        if (curl().easy_getinfo(ex->handle, CURLINFO_CONTENT_TYPE, &ct) == CURLE_OK && ct) ex->answer.content_type = ct;
        if (!ex->policy->head_check(ex->answer)) {
          ex->head_refused = true;
          return 0;  // aborts the transfer
        }
      }
    }
    // With a sink answer.body stays empty, so the bytes handed over are counted in `sunk` instead.
    const uint64_t had = ex->policy->body_sink ? ex->sunk : body.size();
    // Tested before anything is stored: with a limit of 1000 and 900 bytes in, a chunk of 100
    // still fits, while one of 200 is refused whole.
    if (had + n > ex->policy->max_body_bytes) {
      ex->over_cap = true;
      return 0;  // aborts the transfer
    }
    if (ex->policy->body_sink) {
      ex->sunk += n;
      if (!ex->policy->body_sink(std::string_view(data, n))) {
        ex->sink_refused = true;
        return 0;
      }
      return n;
    }
    body.append(data, n);
    return n;
  }
  // Other answers: keep the head of the body and stop reading once it is full.
  const uint64_t cap = ex->policy->max_error_body_bytes;
  // With a cap of 4096 and 4000 bytes held, a chunk of 300 adds 96 and the transfer stops. The
  // comparison keeps the unsigned subtraction from wrapping.
  const size_t room = body.size() < cap ? static_cast<size_t>(cap - body.size()) : 0;
  body.append(data, std::min(room, n));
  if (body.size() >= cap) {
    ex->error_body_full = true;
    return 0;
  }
  return n;
}

std::string_view trim_header_value(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// libcurl passes one complete header line per call, including the status line and the blank line
// that ends the head.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  ex->heard();
  const size_t n = size * count;
  const std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new answer (after an interim status): forget what the previous one said.
    ex->answer.headers.clear();
    ex->answer.body.clear();
    return n;
  }
  const size_t colon = line.find(':');
  // The blank line has no colon and leaves here.
  if (colon == std::string_view::npos || ex->policy->wanted_headers.empty()) return n;
  // Names are stored in lower case, which Response::header() relies on.
  const std::string name = ascii_lower(line.substr(0, colon));
  for (const auto& wanted : ex->policy->wanted_headers) {
    if (ascii_lower(wanted) != name) continue;
    const std::string value(trim_header_value(line.substr(colon + 1)));
    auto& headers = ex->answer.headers;
    // A repeated header keeps its last value: "x: 1" followed by "x: 2" leaves one entry with "2".
    auto it = std::find_if(headers.begin(), headers.end(), [&](const auto& h) { return h.first == name; });
    if (it == headers.end())
      headers.emplace_back(name, value);
    else
      it->second = value;
    break;
  }
  return n;
}

// Sorts libcurl's codes into the kinds callers act on. transfer() refines the result: Cut becomes
// Offline when the request had not gone out.
ErrorKind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return ErrorKind::Offline;
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorKind::TimedOut;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      return ErrorKind::Cut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
      return ErrorKind::Tls;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return ErrorKind::BadUrl;
    case CURLE_TOO_MANY_REDIRECTS:
      return ErrorKind::Redirect;
    // Aborts by the callbacks would end up here, but transfer() checks their flags before it asks
    // for a kind.
    default:
      return ErrorKind::Other;
  }
}

// redirect_to is left empty; transfer() fills it for a refused redirect.
TransferError failure(ErrorKind kind, std::string text, Response answer = {}, bool request_sent = false,
                      TimeLimit limit = TimeLimit::None) {
  return TransferError{kind, limit, std::move(text), std::move(answer), request_sent, {}};
}

std::string_view trim_leading_space(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n' ||
                        s.front() == '\f' || s.front() == '\v'))
    s.remove_prefix(1);
  return s;
}

// `lower_prefix` must already be in lower case. Just that many characters of `s` are converted, so
// a large body costs no more than a small one.
bool starts_with_ascii_lower(std::string_view s, std::string_view lower_prefix) {
  return s.size() >= lower_prefix.size() && ascii_lower(s.substr(0, lower_prefix.size())) == lower_prefix;
}

bool is_web(const ParsedUrl& u) { return u.scheme == "http" || u.scheme == "https"; }

// The redirect statuses libcurl would follow.
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// A set stall timeout wins. Otherwise it is an eighth of the whole limit, though not less than the
// minimum: 120 seconds give 15 seconds unless the minimum is longer.
std::chrono::milliseconds stall_limit(const Policy& policy) {
  if (policy.stall_timeout.count() > 0) return policy.stall_timeout;
  if (policy.timeout == kNoTimeLimit) return kUnlimitedStallTimeout;
  return std::max(kMinDerivedStallTimeout, policy.timeout / 8);
}

// Falling back to the whole limit in effect switches the head watch off, since transfer() watches
// the head only when its limit is shorter than the time left.
std::chrono::milliseconds head_limit(const Policy& policy) {
  if (policy.head_timeout.count() > 0) return policy.head_timeout;
  if (policy.timeout == kNoTimeLimit) return kUnlimitedHeadTimeout;
  return policy.timeout;
}

bool is_web_page(std::string_view content_type, std::string_view body) {
  // Parameters are cut off first: "Text/HTML ; charset=utf-8" is compared as "text/html". With no
  // semicolon, find() gives npos and the whole value is kept.
  std::string_view type = trim_leading_space(content_type.substr(0, content_type.find(';')));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  if (ascii_lower(type) == "text/html") return true;
  // A UTF-8 byte order mark may come first.
  body = trim_leading_space(body.starts_with("\xEF\xBB\xBF") ? body.substr(3) : body);
  // The body is examined as well, so a page sent under another content type is still recognised.
  return starts_with_ascii_lower(body, "<!doctype html") || starts_with_ascii_lower(body, "<html");
}

// `name` may be in any letter case. The view points into this Response and is valid only while its
// headers stay unchanged.
std::optional<std::string_view> Response::header(std::string_view name) const {
  const std::string lower = ascii_lower(name);
  for (const auto& [n, v] : headers)
    if (n == lower) return std::string_view(v);
  return std::nullopt;
}

Status ready() {
  const Readiness& r = readiness();
  if (!r.error.empty()) return fail(r.error);
  return {};
}

// Blocks until the answer is complete or something fails. One deadline covers all hops; a 2xx
// answer is the only success, and any other status comes back as a TransferError that carries the
// answer or the reason the redirect was not followed.
TransferResult transfer(const Request& request, const Policy& policy) {
  const Readiness& ready_state = readiness();
  if (!ready_state.error.empty()) return std::unexpected(failure(ErrorKind::Other, ready_state.error));

  const bool whole_limit = policy.timeout != kNoTimeLimit;
  const auto deadline = whole_limit ? Clock::now() + policy.timeout : Clock::time_point::max();
  const std::chrono::milliseconds stall = stall_limit(policy);
  const std::chrono::milliseconds head = head_limit(policy);
  std::string url = request.url;
  std::string method = request.method;
  std::string body = request.body;
  // A POST with an empty body still needs the body options, because setting CURLOPT_POSTFIELDS is
  // what makes libcurl send a POST.
  bool send_body = method == "POST" || !body.empty();
  long redirects_followed = 0;

  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers)
    headers = curl().slist_append(headers, fmt::format("{}: {}", name, value).c_str());
  // libcurl uses the list without copying it, so it has to outlive all hops; the guard frees it on
  // every return.
  std::unique_ptr<curl_slist, decltype(curl().slist_free_all)> header_guard(headers, curl().slist_free_all);

  const std::optional<ParsedUrl> first = parse_url(url);
  for (;;) {
    const auto target = parse_url(url);
    if (!target) return std::unexpected(failure(ErrorKind::BadUrl, curl().easy_strerror(CURLE_URL_MALFORMAT)));
    if (!is_web(*target)) return std::unexpected(failure(ErrorKind::BadUrl, curl().easy_strerror(CURLE_UNSUPPORTED_PROTOCOL)));
    const auto left = whole_limit ? std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                                  : kNoTimeLimit;
    // Zero must not reach libcurl, which takes a timeout of 0 as no limit. With 30 seconds in all
    // and 12 spent on the first hop, the second gets 18.
    if (left.count() <= 0)
      return std::unexpected(failure(ErrorKind::TimedOut,
                                     fmt::format("{}: redirect after {} milliseconds",
                                                 curl().easy_strerror(CURLE_OPERATION_TIMEDOUT), policy.timeout.count()),
                                     {}, true, TimeLimit::Whole));

    SharedCache* cache = ready_state.cache;
    auto give_back = [cache](CURL* handle) { cache->give_back(handle); };
    // The handle goes back to the cache at the end of each hop, also on `continue`, so the next
    // hop can pick it up with its connection still open.
    std::unique_ptr<CURL, decltype(give_back)> easy(cache->take(), give_back);
    if (!easy) return std::unexpected(failure(ErrorKind::Other, "libcurl could not make a transfer handle"));
    CURL* h = easy.get();
    Exchange ex{&policy, h, {}};
    ex.stall = stall;
    ex.head = head;
    // Without a head timeout of its own, a 30-second policy has a head limit of 30 seconds and at
    // most 30 left, so this is false and libcurl's total timeout decides.
    ex.watch_head = head < left;
    std::array<char, CURL_ERROR_SIZE> errbuf{};
    curl().easy_setopt(h, CURLOPT_URL, url.c_str());
    curl().easy_setopt(h, CURLOPT_SHARE, ready_state.cache->share);
    // Keeps libcurl from using signals for its timeouts, which a process with several threads
    // needs.
    curl().easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl().easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf.data());
    if (!policy.user_agent.empty()) curl().easy_setopt(h, CURLOPT_USERAGENT, policy.user_agent.c_str());
    curl().easy_setopt(h, CURLOPT_TIMEOUT_MS, whole_limit ? static_cast<long>(left.count()) : 0L);
    // At least 1, because 0 would select libcurl's own default connect timeout.
    curl().easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                       static_cast<long>(std::max<int64_t>(1, std::min(left, policy.connect_timeout).count())));
    // The stall watch starts once the connection is made; a libcurl without the hook (before
    // 7.80) watches from the start, and every failure but a refused one counts as sent.
    const bool knows_connection =
        curl().easy_setopt(h, CURLOPT_PREREQFUNCTION, &on_connected) == CURLE_OK &&
        curl().easy_setopt(h, CURLOPT_PREREQDATA, &ex) == CURLE_OK;
    if (!knows_connection) {
      ex.watching = true;
      ex.sent_at = Clock::now();
    }
    // Progress calls are off by default; without this on_progress() would not run and neither
    // watch would work.
    curl().easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl().easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl().easy_setopt(h, CURLOPT_XFERINFODATA, &ex);
    if (policy.accept_encoding) curl().easy_setopt(h, CURLOPT_ACCEPT_ENCODING, policy.accept_encoding->c_str());
    curl().easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl().easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);  // followed below, each target checked
    curl().easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 asks that the certificate match the host name; the option above checks the chain
    // it is signed by.
    curl().easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl().easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl().easy_setopt(h, CURLOPT_WRITEDATA, &ex);
    curl().easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
    curl().easy_setopt(h, CURLOPT_HEADERDATA, &ex);
    if (headers) curl().easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    if (send_body) {
      // libcurl keeps the pointer rather than a copy, so `body` must not change before
      // easy_perform() returns. The explicit size lets the body hold zero bytes.
      curl().easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
      curl().easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    // A GET without a body is libcurl's default and POST follows from the body options, so other
    // methods are named here.
    if (method != "GET" && method != "POST") curl().easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());

    const CURLcode code = curl().easy_perform(h);
    ex.answer.status = current_status(h);
    ex.answer.head_wait = ex.head_wait();
    ex.answer.effective_url = url;
    const char* ct = nullptr;
    if (curl().easy_getinfo(h, CURLINFO_CONTENT_TYPE, &ct) == CURLE_OK && ct) ex.answer.content_type = ct;

    // A write error caused by a full error body is a planned stop: the answer has its status and
    // the start of its body, and is handled below like a complete one.
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && ex.error_body_full)) {
      if (!knows_connection) ex.request_sent = kind_of(code) != ErrorKind::Offline && kind_of(code) != ErrorKind::BadUrl;
      const bool sent = ex.request_sent;
      // These flags come before libcurl's code, which would say no more than that a write failed
      // or a callback aborted.
      if (ex.over_cap)
        return std::unexpected(failure(ErrorKind::BodyTooLarge,
                                       fmt::format("response body exceeds the limit of {} bytes", policy.max_body_bytes),
                                       std::move(ex.answer), sent));
      if (ex.sink_refused)
        return std::unexpected(failure(ErrorKind::Other, "body sink refused", std::move(ex.answer), sent));
      if (ex.head_refused)
        return std::unexpected(failure(ErrorKind::Other, "answer refused", std::move(ex.answer), sent));
      if (ex.stalled)
        return std::unexpected(failure(ErrorKind::TimedOut,
                                       fmt::format("{}: no data for {} milliseconds",
                                                   curl().easy_strerror(CURLE_OPERATION_TIMEDOUT), stall.count()),
                                       std::move(ex.answer), sent, TimeLimit::Stall));
      if (ex.head_late)
        return std::unexpected(failure(ErrorKind::TimedOut,
                                       fmt::format("{}: no answer for {} milliseconds",
                                                   curl().easy_strerror(CURLE_OPERATION_TIMEDOUT), head.count()),
                                       std::move(ex.answer), sent, TimeLimit::Head));
      std::string text = errbuf[0] != '\0' ? fmt::format("{}: {}", curl().easy_strerror(code), errbuf.data())
                                           : std::string(curl().easy_strerror(code));
      ErrorKind kind = kind_of(code);
      // A connection that broke before the request went out was never made.
      if (kind == ErrorKind::Cut && !sent) kind = ErrorKind::Offline;
      TimeLimit limit = TimeLimit::None;
      // A timeout before the request went out is put down to connecting, even if it was the whole
      // limit that ran out during that phase.
      if (kind == ErrorKind::TimedOut) limit = sent ? TimeLimit::Whole : TimeLimit::Connect;
      return std::unexpected(failure(kind, std::move(text), std::move(ex.answer), sent, limit));
    }

    const long status = ex.answer.status;
    if (status >= 200 && status <= 299) return std::move(ex.answer);

    const char* location = nullptr;
    // libcurl gives the full address it would have gone to, with a relative Location already
    // resolved, or null when there is none.
    curl().easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
    if (policy.redirects == Redirects::Follow && is_redirect(status) && location) {
      // With a maximum of 5 the sixth redirect fails; with 0 the first one does.
      if (redirects_followed >= policy.max_redirects)
        return std::unexpected(failure(ErrorKind::Redirect,
                                       fmt::format("Maximum ({}) redirects followed", policy.max_redirects), {}, true));
      // Copied because `location` belongs to the handle, which is given back before the next hop
      // uses the address.
      const std::string next(location);
      const auto parsed = parse_url(next);
      if (!parsed || !is_web(*parsed))
        return std::unexpected(failure(ErrorKind::Redirect, "redirect to a URL that is not http or https", {}, true));
      // A rule in the policy replaces the default one. The default compares with the first URL,
      // not the previous hop, so a chain of redirects cannot drift to another host step by step.
      const bool allowed = policy.redirect_allowed ? policy.redirect_allowed(*parsed)
                                                   : first && endpoints::same_host_redirect(*first, *parsed);
      if (!allowed) {
        TransferError refused = failure(ErrorKind::Redirect, fmt::format("redirect to {} refused", parsed->host), {}, true);
        // Tells the caller which address was refused.
        refused.redirect_to = next;
        return std::unexpected(std::move(refused));
      }
      ++redirects_followed;
      // As browsers and libcurl do: 303 turns every method but HEAD into GET, 301 and 302 a POST.
      if ((status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
        // The body goes with the method. A 307 or 308 changes neither, so the same request is sent
        // again.
        method = "GET";
        body.clear();
        send_body = false;
      }
      url = next;
      continue;
    }
    // A redirect also ends here when the policy does not follow redirects or the answer names no
    // target.
    std::string text = http_status_text(static_cast<unsigned>(status));
    return std::unexpected(failure(ErrorKind::HttpStatus, std::move(text), std::move(ex.answer), true));
  }
}

// Loads and checks libcurl up front. As the outcome is remembered, a client that was built will
// not fail later for want of the library.
Result<HttpClient> HttpClient::build(ClientOptions options) {
  if (auto r = ready(); !r) return fail(r.error());
  return HttpClient(std::move(options));
}

// Copies the client's limits into a fresh Policy. Redirect rules, wanted headers and the body
// hooks keep the Policy defaults, for the caller to set per request.
Policy HttpClient::policy() const {
  Policy p;
  p.user_agent = options_.user_agent;
  p.timeout = options_.total_timeout;
  p.connect_timeout = options_.connect_timeout;
  p.stall_timeout = options_.stall_timeout;
  p.head_timeout = options_.head_timeout;
  p.max_redirects = options_.max_redirects;
  p.max_body_bytes = options_.max_body_bytes;
  return p;
}

}  // namespace vv::http
