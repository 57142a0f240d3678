#pragma once
// The one HTTP transfer path of the program, over libcurl. Every outgoing request goes through
// `transfer`: TLS verification always on, http and https only, one connection, DNS and TLS
// session cache shared by the whole process, and a policy given per call (time limits, body
// caps, redirects, accepted encodings, user agent, headers to return). A failure is a kind
// plus libcurl's text, so callers decide on the kind and never read the text.
// Four time limits hold at once: the connection (its TLS handshake included) must be made
// within `connect_timeout`; once the request is out, the answer's first byte may take as long
// as a busy service takes, up to `head_timeout` (the whole limit unless set); once the answer
// has begun, a stall of `stall_timeout` with no byte received ends the transfer; and the whole
// exchange must end within `timeout`, unless that is kNoTimeLimit. A slow download that keeps
// moving never stalls.
// Every request runs on the calling thread; any number of threads may transfer at once.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/core/result.h"
#include "src/core/version.h"
#include "src/net/url.h"

namespace vv::http {

inline constexpr std::string_view kUserAgent = kAppUserAgent;
inline constexpr uint64_t kDefaultMaxBodyBytes = 64ull * 1024 * 1024;
inline constexpr uint64_t kDefaultErrorBodyBytes = 64ull * 1024;

enum class Redirects : uint8_t {
  Off,     // a 3xx answer is returned as an HttpStatus failure
  Follow,  // up to `max_redirects`, each target checked by `redirect_allowed`
};

inline constexpr std::chrono::milliseconds kDefaultConnectTimeout{5'000};
// The shortest stall limit a policy derives from its whole limit.
inline constexpr std::chrono::milliseconds kMinDerivedStallTimeout{8'000};
// A whole limit that never runs out: the transfer lasts as long as bytes keep moving.
inline constexpr std::chrono::milliseconds kNoTimeLimit = std::chrono::milliseconds::max();
// What a policy without a whole limit derives: the wait for the head, and the stall limit.
inline constexpr std::chrono::milliseconds kUnlimitedHeadTimeout{60'000};
inline constexpr std::chrono::milliseconds kUnlimitedStallTimeout{30'000};

struct Response;

struct Policy {
  // The whole transfer, redirects included; kNoTimeLimit: none.
  std::chrono::milliseconds timeout{30'000};
  // Making the connection, TLS handshake included (of each hop).
  std::chrono::milliseconds connect_timeout = kDefaultConnectTimeout;
  // No byte received for this long, once the answer has begun, ends the transfer (kind
  // TimedOut). 0: an eighth of `timeout`, at least kMinDerivedStallTimeout (a long download
  // stalls later); kUnlimitedStallTimeout without a whole limit.
  std::chrono::milliseconds stall_timeout{0};
  // From the request going out to the answer's first byte (kind TimedOut). 0: only the whole
  // limit bounds it; kUnlimitedHeadTimeout without a whole limit.
  std::chrono::milliseconds head_timeout{0};
  uint64_t max_body_bytes = kDefaultMaxBodyBytes;  // of a 2xx body; more is BodyTooLarge
  // Bytes kept of any other answer's body; the rest is not read and is no failure.
  uint64_t max_error_body_bytes = kDefaultErrorBodyBytes;
  Redirects redirects = Redirects::Follow;
  long max_redirects = 10;
  // A redirect is followed only to a target this accepts (the first URL is the caller's to
  // check); unset: only those of endpoints::same_host_redirect. A refused one fails with kind
  // Redirect.
  std::function<bool(const ParsedUrl&)> redirect_allowed;
  // The Accept-Encoding offer: "" every encoding libcurl decodes; none: no offer, the body as sent.
  std::optional<std::string> accept_encoding = std::string();
  std::string user_agent = std::string(kUserAgent);  // none sent when empty
  // Header names (any case) whose last value in the final answer is returned.
  std::vector<std::string> wanted_headers;
  // When set, a 2xx body goes here piece by piece instead of into Response::body (still capped
  // by max_body_bytes); returning false ends the transfer with kind Other, "body sink refused".
  std::function<bool(std::string_view)> body_sink;
  // With a body sink: told once, before the first piece, the length the 2xx answer declares
  // (Content-Length, as sent), none when it declares none.
  std::function<void(std::optional<uint64_t>)> body_length;
  // With a body sink: shown the 2xx answer's status, type and wanted headers once, before the
  // first piece; returning false ends the transfer with kind Other, "answer refused".
  std::function<bool(const Response& head)> head_check;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // name, value
  std::string body;                                          // sent when not empty, or for POST
};

struct Response {
  long status = 0;
  std::string body;
  std::string content_type;
  std::string effective_url;                                 // after redirects
  std::vector<std::pair<std::string, std::string>> headers;  // the wanted ones that came, names in lower case
  // From the request going out to the answer's first byte (of the last hop); for a head that
  // did not come in time, how long it was waited for. 0 when neither is known.
  std::chrono::milliseconds head_wait{0};

  // The value of a wanted header, when the answer had it.
  std::optional<std::string_view> header(std::string_view name) const;
};

enum class ErrorKind : uint8_t {
  Offline,       // no connection: the name did not resolve, or the connection was refused or unreachable
  TimedOut,      // a time limit ran out: the connection's, a stall's or the whole transfer's
  Cut,           // the connection ended before the answer was whole: closed or reset with no answer
                 // (head_received false), or the body cut short or its reading failed (true)
  BodyTooLarge,  // a 2xx body went over the cap
  HttpStatus,    // the answer's status is not 2xx; the answer is kept
  Tls,           // the TLS handshake or the certificate check failed
  BadUrl,        // the URL does not parse or names a protocol other than http and https
  Redirect,      // a redirect the policy refuses, to another protocol, or one too many
  Other,         // anything else
};

// Which time limit ended a transfer of kind TimedOut.
enum class TimeLimit : uint8_t {
  None,     // not a time-out
  Connect,  // no connection was made in time
  Head,     // the request went out and no answer began in time
  Stall,    // the answer began and then stopped moving
  Whole,    // the whole limit ran out
};

struct TransferError {
  ErrorKind kind = ErrorKind::Other;
  TimeLimit limit = TimeLimit::None;  // TimedOut only
  std::string text;  // libcurl's description; for HttpStatus "404 Not Found"
  // The answer as far as it came: status 0 when no head arrived; for HttpStatus its status,
  // the kept head of its body and the wanted headers.
  Response answer;
  // The connection was made and the request went out (of the last hop): the server may have
  // seen it. False when it never left (no name, no connection, a failed TLS handshake).
  bool request_sent = false;
  // Redirect: the target the policy refused (empty for one redirect too many or another protocol).
  std::string redirect_to;

  bool head_received() const { return answer.status != 0; }
};

using TransferResult = ResultOf<Response, TransferError>;

// The stall limit `policy` works with: its own, or the one derived from its whole limit.
std::chrono::milliseconds stall_limit(const Policy& policy);
// The wait for the answer's head `policy` works with: its own when set, else the whole limit,
// else (no whole limit) kUnlimitedHeadTimeout.
std::chrono::milliseconds head_limit(const Policy& policy);

// A web page where data or a picture was expected: a Content-Type of text/html (any case,
// parameters aside), or a body that opens, after white space, with "<!DOCTYPE html" or "<html".
bool is_web_page(std::string_view content_type, std::string_view body);

// Readies libcurl once for the process; fails with its description when it cannot, or when
// it lacks http and https.
Status ready();

// One request under `policy`. A 2xx answer is the response; everything else is a TransferError.
TransferResult transfer(const Request& request, const Policy& policy);

// The defaults of a group of requests (the community-API client's, for example), checked once.
struct ClientOptions {
  std::string user_agent = std::string(kUserAgent);
  std::chrono::milliseconds total_timeout{30'000};
  std::chrono::milliseconds connect_timeout = kDefaultConnectTimeout;
  std::chrono::milliseconds stall_timeout{0};  // as Policy::stall_timeout
  std::chrono::milliseconds head_timeout{0};   // as Policy::head_timeout
  long max_redirects = 10;
  uint64_t max_body_bytes = kDefaultMaxBodyBytes;
};

class HttpClient {
 public:
  // Fails with libcurl's description when it cannot be readied.
  static Result<HttpClient> build(ClientOptions options = {});

  const ClientOptions& options() const { return options_; }
  // The options as a policy, for `transfer`.
  Policy policy() const;

 private:
  explicit HttpClient(ClientOptions options) : options_(std::move(options)) {}
  ClientOptions options_;
};

}  // namespace vv::http
