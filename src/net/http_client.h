#pragma once
// A small blocking HTTP client over libcurl: TLS verification on, compressed answers,
// http and https only (redirects too), a total time limit and a body cap per request.
// One client is shared by many threads; every request runs on the calling thread.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/core/result.h"
#include "src/core/version.h"

namespace vv::http {

inline constexpr std::string_view kUserAgent = kAppUserAgent;
inline constexpr uint64_t kDefaultMaxBodyBytes = 64ull * 1024 * 1024;

struct ClientOptions {
  std::string user_agent = std::string(kUserAgent);
  std::chrono::milliseconds total_timeout{30'000};
  long max_redirects = 10;
  uint64_t max_body_bytes = kDefaultMaxBodyBytes;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // name, value
  std::string body;                                          // sent when not empty, or for POST
  std::optional<uint64_t> max_body_bytes;                    // the client's cap when absent
  std::optional<std::chrono::milliseconds> timeout;          // the client's limit when absent
};

struct Response {
  long status = 0;
  std::string body;
  std::string content_type;
  std::string effective_url;  // after redirects
};

// A transfer that did not complete: libcurl's description and whether the answer's head
// (status line and headers) had arrived before it failed.
struct TransferError {
  std::string detail;
  bool head_received = false;
};

class HttpClient {
 public:
  // Fails with libcurl's description when it cannot be set up.
  static Result<HttpClient> build(ClientOptions options = {});

  // Any HTTP status is a response; transport faults, refused protocols, too many redirects,
  // time-outs and bodies over the cap are errors.
  Result<Response> send(const Request& request) const;
  // The same, telling a failure before the answer's head from one while reading the body.
  std::expected<Response, TransferError> transfer(const Request& request) const;
  Result<Response> get(std::string_view url) const;
  Result<Response> post(std::string_view url, std::string body, std::string_view content_type) const;

  const ClientOptions& options() const;

 private:
  struct Shared;
  explicit HttpClient(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

}  // namespace vv::http
