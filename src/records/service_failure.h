#pragma once
// Why an outside service (the community API, its assets service, a picture host, Valve's replay
// servers) gave no answer, as a value: what happened, the status of the answer that came, the
// wait the service named and whether the request left. The request layer makes it from the
// HTTP client's failure; whoever decides (ask again now, later, or not at all) reads these
// fields, and the words shown to the player are made from them, never the other way round.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "src/core/result.h"

namespace vv {

enum class FailureKind : uint8_t {
  Unreachable,  // no connection could be made: no name, refused, unreachable
  TimedOut,     // no answer in time, or one that stopped moving
  Cut,          // the connection ended before the answer was whole
  Tls,          // no secure connection could be made
  SignIn,       // a web page came instead of data, or a redirect to another host: a network that
                // asks to sign in
  Status,       // an answer whose status is no success (`status`); also a request not sent
                // while the wait such an answer named still runs (`wait`, request_sent false)
  Malformed,    // the answer is not what was asked for at all (no JSON, no picture)
  Unreadable,   // well-formed JSON of a shape this version cannot read
  TooLarge,     // the answer was larger than the program takes
  Empty,        // a list answered with nothing where the program holds rows (kept, not replaced)
  Other,
};

struct ServiceFailure {
  FailureKind kind = FailureKind::Other;
  uint16_t status = 0;  // of the answer that came, 0 when none did
  // The wait the service named (HTTP 429 and 503 Retry-After, or what is left of a held one),
  // and the instant it ends on the monotonic clock (a view counts down to it).
  std::optional<std::chrono::seconds> wait;
  std::optional<std::chrono::steady_clock::time_point> wait_until;
  bool request_sent = false;  // the service may have seen the request
  bool answered = false;      // an answer began (its head came), however it ended
  // TimedOut with the request out and no answer begun: how long it was waited for. The line
  // carried the request, so the service itself is slow.
  std::chrono::seconds gave_up_after{0};
  std::string route;          // the request's path, "/v1/matches/5/metadata"
  std::string said;           // the answer's own words: its "error" text, or the head of its body
  std::string technical;      // one line for standard error and a tooltip
  bool operator==(const ServiceFailure&) const = default;
};

template <class T>
using ServiceResult = ResultOf<T, ServiceFailure>;

inline std::unexpected<ServiceFailure> fail(ServiceFailure failure) {
  return std::unexpected<ServiceFailure>(std::move(failure));
}

// The one schedule on which whatever failed is asked again by itself (the profile, the asset
// lists, the builds catalog, the history rows, the pictures): 15 s after the first failure, then
// 30 s, 1, 2 and 4 min, then every 5 min; never before a wait the service named.
inline constexpr std::array<std::chrono::seconds, 6> kReAskDelays{
    std::chrono::seconds(15), std::chrono::seconds(30),  std::chrono::seconds(60),
    std::chrono::seconds(120), std::chrono::seconds(240), std::chrono::seconds(300)};
// The wait after `failures` failures in a row (at least one).
std::chrono::seconds re_ask_delay(uint32_t failures);

// An answer of status 404: what the service says of something it does not hold (yet).
bool is_not_found(const ServiceFailure& failure);

// `longest` becomes `wait` when that is longer (or `longest` is none).
void keep_longest_wait(std::optional<std::chrono::seconds>& longest, const std::optional<std::chrono::seconds>& wait);

// The line did not carry the request to the service: no connection, no secure one, or a
// network that asks to sign in. Asking again soon costs the service nothing, and is how the
// program hears that the line is back.
bool line_failed(const ServiceFailure& failure);

// The host itself did not answer (no connection, no secure one, no answer in time, or a
// passing 5xx), as opposed to an answer of this one request that was wrong: another request to
// the same host that succeeds says the host is back.
bool host_failed(const ServiceFailure& failure);

}  // namespace vv
